#include "ui/ImageControl.h"

#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "imageio/ImageIO.h"

namespace {

// One wheel notch, as mice and Qt count it.
constexpr int kWheelNotch = 120;

// The power of two nearest Scale from below (Steps < 0) or above (Steps > 0), then Steps - 1
// more, within the zoom range.
double SteppedZoom(double Scale, int Steps)
{
    const double exponent = std::log2(Scale);
    double level = Steps > 0 ? std::floor(exponent + 1e-9) : std::ceil(exponent - 1e-9);
    level += Steps;
    return std::clamp(std::exp2(level), TImage::kMinZoom, TImage::kMaxZoom);
}

}  // namespace

TImage::TImage(QWidget* Parent) : QAbstractScrollArea(Parent), picture_(std::make_unique<TBitmap>())
{
    // As the designer's control: no frame, the window's background around the picture.
    setFrameShape(QFrame::NoFrame);
    viewport()->setAutoFillBackground(false);
    viewport()->setBackgroundRole(QPalette::Window);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Arrow keys scroll once the control is clicked; it stays out of the window's tab order.
    setFocusPolicy(Qt::ClickFocus);
    connect(horizontalScrollBar(), &QScrollBar::valueChanged, this, [this] {
        if (!settingView_)
            emit ViewChanged();
    });
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this] {
        if (!settingView_)
            emit ViewChanged();
    });
}

void TImage::SetPicture(std::unique_ptr<TBitmap> Bitmap, QImage Shown)
{
    picture_ = Bitmap ? std::move(Bitmap) : std::make_unique<TBitmap>();
    shown_ = Shown.isNull() ? BitmapToImage(*picture_) : std::move(Shown);
    PictureChanged();
}

void TImage::AssignPicture(const TBitmap& Bitmap)
{
    auto copy = std::make_unique<TBitmap>();
    copy->Assign(Bitmap);
    SetPicture(std::move(copy));
}

namespace {

// The sampler reads 32-bit pixels.
QImage As32Bit(QImage Image)
{
    if (Image.isNull() || Image.format() == QImage::Format_RGB32 || Image.format() == QImage::Format_ARGB32 ||
        Image.format() == QImage::Format_ARGB32_Premultiplied)
        return Image;
    return Image.convertToFormat(QImage::Format_ARGB32);
}

}  // namespace

void TImage::SetOverlay(const QImage& Overlay)
{
    const TView view = View();
    overlay_ = As32Bit(Overlay);
    UpdateScrollBars(QPointF(view.CentreX, view.CentreY));
    viewport()->update();
}

void TImage::PictureChanged()
{
    const TView view = View();
    shown_ = As32Bit(std::move(shown_));
    overlay_ = QImage();
    UpdateScrollBars(QPointF(view.CentreX, view.CentreY));
    viewport()->update();
}

QSizeF TImage::ShownSize() const
{
    const QImage& image = ShownImage();
    return QSizeF(image.width(), image.height()) * Scale();
}

double TImage::FitScale() const
{
    const QImage& image = ShownImage();
    if (image.isNull() || image.width() == 0 || image.height() == 0)
        return 1;
    // The whole control: the fit view needs no scroll bars.
    const QSize area = size();
    return std::min(double(area.width()) / image.width(), double(area.height()) / image.height());
}

double TImage::Scale() const
{
    return fit_ ? FitScale() : zoom_;
}

TImage::TView TImage::View() const
{
    TView view;
    view.Fit = fit_;
    view.Zoom = zoom_;
    const QSizeF shown = ShownSize();
    const QSize area = viewport()->size();
    if (shown.width() > 0)
        view.CentreX = (horizontalScrollBar()->value() + area.width() / 2.0) / shown.width();
    if (shown.height() > 0)
        view.CentreY = (verticalScrollBar()->value() + area.height() / 2.0) / shown.height();
    return view;
}

void TImage::SetView(const TView& View)
{
    fit_ = View.Fit;
    zoom_ = std::clamp(View.Zoom, kMinZoom, kMaxZoom);
    UpdateScrollBars(QPointF(View.CentreX, View.CentreY));
    viewport()->update();
}

void TImage::UpdateScrollBars(std::optional<QPointF> Centre)
{
    const bool wasSetting = std::exchange(settingView_, true);
    const Qt::ScrollBarPolicy policy = fit_ ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded;
    setHorizontalScrollBarPolicy(policy);
    setVerticalScrollBarPolicy(policy);
    // Which bars show depends on the room the other leaves: decided on the whole control first.
    const QSize whole = size();
    const QSizeF shown = ShownSize();
    const int bar = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
    bool horizontal = !fit_ && shown.width() > whole.width();
    bool vertical = !fit_ && shown.height() > whole.height();
    horizontal = horizontal || (vertical && shown.width() > whole.width() - bar);
    vertical = vertical || (horizontal && shown.height() > whole.height() - bar);
    const QSize area(whole.width() - (vertical ? bar : 0), whole.height() - (horizontal ? bar : 0));
    const auto setBar = [](QScrollBar* Bar, double Content, int Page, std::optional<double> Fraction) {
        const int maximum = std::max(0, int(std::ceil(Content)) - Page);
        Bar->setRange(0, maximum);
        Bar->setPageStep(std::max(1, Page));
        Bar->setSingleStep(std::max(1, Page / 20));
        const double value = Fraction ? *Fraction * Content - Page / 2.0 : 0;
        Bar->setValue(std::clamp(int(std::lround(value)), 0, maximum));
    };
    setBar(horizontalScrollBar(), shown.width(), area.width(), Centre ? std::optional(Centre->x()) : std::nullopt);
    setBar(verticalScrollBar(), shown.height(), area.height(), Centre ? std::optional(Centre->y()) : std::nullopt);
    settingView_ = wasSetting;
}

void TImage::ShowFitted()
{
    fit_ = true;
    UpdateScrollBars(std::nullopt);
    viewport()->update();
    emit ViewChanged();
}

void TImage::ShowActualSize()
{
    // From the fit view back to the top-left corner, as the window opens; from a zoom, about
    // the middle of what is in view.
    const TView view = View();
    const bool wasFitted = fit_;
    fit_ = false;
    zoom_ = 1;
    UpdateScrollBars(wasFitted ? std::nullopt : std::optional(QPointF(view.CentreX, view.CentreY)));
    viewport()->update();
    emit ViewChanged();
}

void TImage::ZoomBy(int Steps, QPointF Anchor)
{
    if (Steps == 0)
        return;
    const double oldScale = Scale();
    const double newScale = SteppedZoom(oldScale, Steps);
    // The picture point under the anchor, in picture pixels, stays under it.
    const QPointF point((horizontalScrollBar()->value() + Anchor.x()) / oldScale,
                        (verticalScrollBar()->value() + Anchor.y()) / oldScale);
    fit_ = false;
    zoom_ = newScale;
    UpdateScrollBars(std::nullopt);
    {
        const bool wasSetting = std::exchange(settingView_, true);
        horizontalScrollBar()->setValue(int(std::lround(point.x() * newScale - Anchor.x())));
        verticalScrollBar()->setValue(int(std::lround(point.y() * newScale - Anchor.y())));
        settingView_ = wasSetting;
    }
    viewport()->update();
    emit ViewChanged();
}

void TImage::paintEvent(QPaintEvent*)
{
    const QImage& image = ShownImage();
    if (image.isNull())
        return;
    QPainter painter(viewport());
    const QPoint scroll(horizontalScrollBar()->value(), verticalScrollBar()->value());
    const double scale = Scale();
    if (scale == 1) {
        // One screen pixel per bitmap pixel; the painter clips the rest.
        painter.drawImage(-scroll, image);
        return;
    }
    painter.drawImage(QPoint(0, 0), SampledView(image, scale, scroll, viewport()->size()));
}

QImage TImage::SampledView(const QImage& Image, double Scale, QPoint Scroll, QSize Area) const
{
    // Sampled here rather than by the painter's scaling, which blends neighbours on some paths
    // whatever its hints say; only the pixels in view are read, so a fitted 9000 x 7000 picture
    // costs no more than a small one.
    const QSizeF shown = QSizeF(Image.width(), Image.height()) * Scale;
    const int width = std::clamp(int(std::ceil(shown.width())) - Scroll.x(), 0, Area.width());
    const int height = std::clamp(int(std::ceil(shown.height())) - Scroll.y(), 0, Area.height());
    QImage view(width, height, Image.format());
    if (view.isNull())
        return view;
    std::vector<int> columns(static_cast<std::size_t>(width));
    for (int x = 0; x < width; ++x)
        columns[std::size_t(x)] = std::min(Image.width() - 1, int((x + Scroll.x() + 0.5) / Scale));
    for (int y = 0; y < height; ++y) {
        const int row = std::min(Image.height() - 1, int((y + Scroll.y() + 0.5) / Scale));
        const auto* source = reinterpret_cast<const QRgb*>(Image.constScanLine(row));
        auto* target = reinterpret_cast<QRgb*>(view.scanLine(y));
        for (int x = 0; x < width; ++x) target[x] = source[columns[std::size_t(x)]];
    }
    return view;
}

void TImage::resizeEvent(QResizeEvent* Event)
{
    const TView view = View();
    QAbstractScrollArea::resizeEvent(Event);
    UpdateScrollBars(QPointF(view.CentreX, view.CentreY));
}

void TImage::scrollContentsBy(int, int)
{
    viewport()->update();
}

void TImage::wheelEvent(QWheelEvent* Event)
{
    // One power of two per notch; a touchpad's small steps add up to one.
    wheelPending_ += Event->angleDelta().y();
    const int steps = wheelPending_ / kWheelNotch;
    wheelPending_ -= steps * kWheelNotch;
    if (steps != 0)
        ZoomBy(steps, Event->position());
    Event->accept();
}

void TImage::mousePressEvent(QMouseEvent* Event)
{
    // Dragging with the left button moves the picture, as far as the scroll bars reach.
    if (Event->button() == Qt::LeftButton) {
        dragging_ = true;
        dragFrom_ = Event->position().toPoint();
        viewport()->setCursor(Qt::ClosedHandCursor);
    }
    QAbstractScrollArea::mousePressEvent(Event);
}

void TImage::mouseMoveEvent(QMouseEvent* Event)
{
    if (dragging_) {
        const QPoint now = Event->position().toPoint();
        const QPoint moved = now - dragFrom_;
        dragFrom_ = now;
        horizontalScrollBar()->setValue(horizontalScrollBar()->value() - moved.x());
        verticalScrollBar()->setValue(verticalScrollBar()->value() - moved.y());
    }
    QAbstractScrollArea::mouseMoveEvent(Event);
}

void TImage::mouseReleaseEvent(QMouseEvent* Event)
{
    if (Event->button() == Qt::LeftButton && dragging_) {
        dragging_ = false;
        viewport()->unsetCursor();
    }
    QAbstractScrollArea::mouseReleaseEvent(Event);
}
