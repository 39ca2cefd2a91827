#include <gtest/gtest.h>

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <algorithm>
#include <vector>

#include "plot/BoxPlot.h"
#include "plot/CostCurvePlot.h"

namespace {

QGuiApplication& App()
{
    static int argc = 1;
    static char name[] = "plot_tests";
    static char* argv[] = {name, nullptr};
    static QGuiApplication app(argc, argv);
    return app;
}

bool IsColour(const QColor& Pixel, const QColor& Colour)
{
    return std::abs(Pixel.red() - Colour.red()) < 24 && std::abs(Pixel.green() - Colour.green()) < 24 &&
           std::abs(Pixel.blue() - Colour.blue()) < 24;
}

struct TPoint {
    int X;
    int Y;
};

// Every pixel of Colour left of Right.
std::vector<TPoint> PixelsOf(const QImage& Image, const QColor& Colour, int Right)
{
    std::vector<TPoint> points;
    for (int y = 0; y < Image.height(); ++y)
        for (int x = 0; x < Right; ++x)
            if (IsColour(Image.pixelColor(x, y), Colour))
                points.push_back({x, y});
    return points;
}

TEST(CostCurvePlot, DrawsAHigherCostHigherAndARefusedFactorOnTheFactorAxis)
{
    App();
    // One implementation at 1 ns per pixel at factor 1, 4 at factor 2, refused at 3; the read
    // limit dashed under it.
    TCostCurveData data;
    data.Title = QStringLiteral("Cost per source pixel");
    data.FactorAxis = QStringLiteral("scale factor");
    data.ValueAxis = QStringLiteral("ns per source pixel");
    TCurveSeries curve{QStringLiteral("A"),
                       {{1, 1.0, 0.9, 1.1, false}, {2, 4.0, 3.8, 4.2, false}, {3, {}, 0, 0, true}}};
    TCurveSeries limit{
        QStringLiteral("read limit"), {{1, 0.2, 0, 0, false}, {2, 0.2, 0, 0, false}, {3, 0.2, 0, 0, false}}, true};
    data.Series = {curve, limit};
    const QSize size = PreferredCostCurveSize(data);
    QImage image(size, QImage::Format_ARGB32);
    {
        QPainter painter(&image);
        DrawCostCurvePlot(painter, QRectF(QPointF(0, 0), QSizeF(size)), data);
    }
    // Left of the legend, which shows the colour too: the plot ends 40 pixels and the margin
    // before the longest label.
    const double legend = QFontMetricsF(PlotFont(12)).horizontalAdvance(QStringLiteral("read limit"));
    const std::vector<TPoint> points = PixelsOf(image, CurveColour(0), int(size.width() - 12 - legend - 40 + 6));
    ASSERT_FALSE(points.empty());
    const auto [leftmost, rightmost] =
        std::minmax_element(points.begin(), points.end(), [](TPoint A, TPoint B) { return A.X < B.X; });
    const TPoint top = *std::min_element(points.begin(), points.end(), [](TPoint A, TPoint B) { return A.Y < B.Y; });
    // The highest of its pixels is the cost of 4 (the top of its interval), right of the cost of 1.
    EXPECT_GT(top.X, leftmost->X + 20);
    // The refused factor: a cross of its colour far right of the last cost it gave, low on the plot.
    EXPECT_GT(rightmost->X, top.X + 20);
    EXPECT_GT(rightmost->Y, size.height() * 2 / 3);
}

TEST(CostCurvePlot, SaysSoWhenNothingWasMeasured)
{
    App();
    TCostCurveData data;
    data.Title = QStringLiteral("empty");
    data.Series = {{QStringLiteral("A"), {{1, {}, 0, 0, true}}}};
    QImage image(PreferredCostCurveSize(data), QImage::Format_ARGB32);
    image.fill(Qt::black);
    {
        QPainter painter(&image);
        DrawCostCurvePlot(painter, QRectF(QPointF(0, 0), QSizeF(image.size())), data);
    }
    EXPECT_EQ(image.pixelColor(image.width() - 2, image.height() - 2), QColor(Qt::white)) << "the panel is white";
}

}  // namespace
