#pragma once

#include <QWidget>

// Placeholder until the image window is written.
class TImageForm : public QWidget {
    Q_OBJECT
public:
    explicit TImageForm(QWidget* Parent = nullptr);
};
