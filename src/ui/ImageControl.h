#pragma once

// The picture control of the image window (TImage). It opens in the 1:1 view: one screen pixel
// per bitmap pixel from the top-left corner, never stretched or centred, as the designer's
// control shows it; a picture larger than the control gets scroll bars instead of being cut off.
// The fit view shows the whole picture scaled to the control, and zooming (the wheel, about the
// pointer) shows it at powers of two from 1/32 to 32. Scaled views sample the nearest pixel, so
// that what is shown is the picture's own pixels and not a second scale-down of it.

#include <QAbstractScrollArea>
#include <QImage>
#include <QPoint>
#include <memory>
#include <optional>

#include "platform/Bitmap.h"

// An overlay picture, when set, is shown instead of the bitmap without replacing it.
class TImage : public QAbstractScrollArea {
    Q_OBJECT
public:
    explicit TImage(QWidget* Parent = nullptr);

    // The bitmap the control holds (a new, empty one until it is given another); owned by it.
    const TBitmap& Picture() const { return *picture_; }
    // Takes ownership of Bitmap and shows it; drops the overlay. Shown, when given, is Bitmap as
    // an image already (made on a worker for a large picture); otherwise it is made here.
    void SetPicture(std::unique_ptr<TBitmap> Bitmap, QImage Shown = {});
    // Holds and shows a copy of Bitmap; drops the overlay.
    void AssignPicture(const TBitmap& Bitmap);

    // What is drawn in place of the bitmap until the next SetOverlay or picture change; a null
    // image goes back to the bitmap.
    void SetOverlay(const QImage& Overlay);
    bool HasOverlay() const { return !overlay_.isNull(); }
    // The image as it is drawn now (overlay or bitmap), for tests and grabs.
    const QImage& ShownImage() const { return HasOverlay() ? overlay_ : shown_; }

    // How the picture is shown: fitted to the control, or at Zoom screen pixels per picture
    // pixel (1 is the 1:1 view), scrolled so that the point at the fractions CentreX and CentreY
    // of its width and height lies in the middle of the control (as near as the scroll bars
    // reach). Views of pictures of different sizes that share these show the same part of the
    // scene, which is how the image window's views follow each other; a view at an end of its
    // picture keeps the smaller picture's view at the same end.
    struct TView {
        bool Fit = false;
        double Zoom = 1;
        double CentreX = 0;
        double CentreY = 0;
    };
    TView View() const;
    // Shows View; emits nothing.
    void SetView(const TView& View);
    // Screen pixels per picture pixel as shown now.
    double Scale() const;

    void ShowFitted();
    void ShowActualSize();
    // Steps powers of two in (positive) or out, keeping the picture point at Anchor (viewport
    // coordinates) in place; from the fit view it starts at the nearest power of two.
    void ZoomBy(int Steps, QPointF Anchor);
    void ZoomBy(int Steps) { ZoomBy(Steps, QPointF(viewport()->width() / 2.0, viewport()->height() / 2.0)); }

    static constexpr double kMinZoom = 1.0 / 32;
    static constexpr double kMaxZoom = 32;

signals:
    // The user changed the view of this control: zoom, fit, scrolling.
    void ViewChanged();

protected:
    void paintEvent(QPaintEvent* Event) override;
    void resizeEvent(QResizeEvent* Event) override;
    void scrollContentsBy(int Dx, int Dy) override;
    void wheelEvent(QWheelEvent* Event) override;
    void mousePressEvent(QMouseEvent* Event) override;
    void mouseMoveEvent(QMouseEvent* Event) override;
    void mouseReleaseEvent(QMouseEvent* Event) override;

private:
    void PictureChanged();
    // The scroll bars' ranges for the picture at the current scale, with the point at the
    // fractions CentreX and CentreY of the picture in the middle; none keeps the top-left corner.
    void UpdateScrollBars(std::optional<QPointF> Centre);
    // The picture's pixels in view, each screen pixel taking the nearest one.
    QImage SampledView(const QImage& Image, double Scale, QPoint Scroll, QSize Area) const;
    double FitScale() const;
    QSizeF ShownSize() const;

    std::unique_ptr<TBitmap> picture_;
    QImage shown_;
    QImage overlay_;
    bool fit_ = false;
    double zoom_ = 1;
    bool settingView_ = false;
    bool dragging_ = false;
    QPoint dragFrom_;
    int wheelPending_ = 0;  // a touchpad's part of a notch, until it adds up to one
};
