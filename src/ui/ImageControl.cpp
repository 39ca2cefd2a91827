#include "ui/ImageControl.h"

#include <QPainter>
#include <utility>

#include "imageio/ImageIO.h"

TImage::TImage(QWidget* Parent) : QWidget(Parent), picture_(std::make_unique<TBitmap>()) {}

void TImage::SetPicture(std::unique_ptr<TBitmap> Bitmap)
{
    picture_ = Bitmap ? std::move(Bitmap) : std::make_unique<TBitmap>();
    PictureChanged();
}

void TImage::AssignPicture(const TBitmap& Bitmap)
{
    auto copy = std::make_unique<TBitmap>();
    copy->Assign(Bitmap);
    SetPicture(std::move(copy));
}

void TImage::SetOverlay(const QImage& Overlay)
{
    overlay_ = Overlay;
    update();
}

void TImage::PictureChanged()
{
    shown_ = BitmapToImage(*picture_);
    overlay_ = QImage();
    update();
}

void TImage::paintEvent(QPaintEvent*)
{
    // One screen pixel per bitmap pixel from the top-left corner; the painter clips the rest.
    QPainter painter(this);
    painter.drawImage(QPoint(0, 0), ShownImage());
}
