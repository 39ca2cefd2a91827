#pragma once

// The picture control of the image window (TImage): shows its bitmap from the top-left corner at
// one screen pixel per bitmap pixel, cut at the control's size, never stretched or centred.

#include <QImage>
#include <QWidget>
#include <memory>

#include "platform/Bitmap.h"

// An overlay picture, when set, is shown instead of the bitmap without replacing it.
class TImage : public QWidget {
public:
    explicit TImage(QWidget* Parent = nullptr);

    // The bitmap the control holds (a new, empty one until it is given another); owned by it.
    const TBitmap& Picture() const { return *picture_; }
    // Takes ownership of Bitmap and shows it; drops the overlay.
    void SetPicture(std::unique_ptr<TBitmap> Bitmap);
    // Holds and shows a copy of Bitmap; drops the overlay.
    void AssignPicture(const TBitmap& Bitmap);

    // What is drawn in place of the bitmap until the next SetOverlay or picture change; a null
    // image goes back to the bitmap.
    void SetOverlay(const QImage& Overlay);
    bool HasOverlay() const { return !overlay_.isNull(); }
    // The image as it is drawn now (overlay or bitmap), for tests and grabs.
    const QImage& ShownImage() const { return HasOverlay() ? overlay_ : shown_; }

protected:
    void paintEvent(QPaintEvent* Event) override;

private:
    void PictureChanged();

    std::unique_ptr<TBitmap> picture_;
    QImage shown_;
    QImage overlay_;
};
