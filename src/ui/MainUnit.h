#pragma once

#include <QMainWindow>

// Placeholder until the main window is written.
class TMainForm : public QMainWindow {
    Q_OBJECT
public:
    explicit TMainForm(QWidget* Parent = nullptr);
};
