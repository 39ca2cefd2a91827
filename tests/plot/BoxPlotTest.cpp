#include <gtest/gtest.h>
#include <unistd.h>

#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <filesystem>
#include <iterator>

#include "platform/Exception.h"
#include "plot/BoxPlot.h"
#include "plot/RatioPlot.h"

namespace {

namespace fs = std::filesystem;

// Fonts need a QGuiApplication; one for the whole test program.
QGuiApplication& App()
{
    static int argc = 1;
    static char name[] = "plot_tests";
    static char* argv[] = {name, nullptr};
    static QGuiApplication app(argc, argv);
    return app;
}

TBoxPlotData TwoImplementations()
{
    return {QStringLiteral("Run times"),
            QStringLiteral("milliseconds"),
            {{QStringLiteral("ScaleDownJVXPas10"), {10, 11, 12, 13, 14}, QStringLiteral("baseline")},
             {QStringLiteral("ScaleDownJVXPas1"), {30, 31, 32, 33, 60}, QStringLiteral("2.67x slower [2.58, 2.75]")}}};
}

class BoxPlotFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        App();
        Folder = fs::temp_directory_path() / ("plot-tests-" + std::to_string(::getpid()));
        fs::create_directories(Folder);
    }
    void TearDown() override { fs::remove_all(Folder); }
    std::string PathOf(const char* Name) const { return (Folder / Name).string(); }
    fs::path Folder;
};

// The columns in a band of rows where the median's colour shows.
std::vector<int> MedianColumns(const QImage& Image, int Top, int Bottom)
{
    std::vector<int> columns;
    for (int x = 0; x < Image.width(); ++x)
        for (int y = Top; y < Bottom; ++y) {
            const QColor pixel = Image.pixelColor(x, y);
            if (pixel.red() > 150 && pixel.green() < 70 && pixel.blue() < 70) {
                columns.push_back(x);
                break;
            }
        }
    return columns;
}

TEST_F(BoxPlotFiles, PngHoldsTheBoxesInValueOrderAtThePreferredSize)
{
    const TBoxPlotData data = TwoImplementations();
    SaveBoxPlot(data, PathOf("runs.PNG"));
    const QImage image(QString::fromStdString(PathOf("runs.PNG")));
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.size(), PreferredBoxPlotSize(data));

    // Row one (median 12) draws its median left of row two's (median 32), and both lie in the
    // left part of an axis that runs to 60.
    const int half = image.height() / 2;
    const auto first = MedianColumns(image, 0, half);
    const auto second = MedianColumns(image, half, image.height());
    ASSERT_FALSE(first.empty());
    ASSERT_FALSE(second.empty());
    EXPECT_LT(first.back(), second.front());
    EXPECT_LT(second.back(), image.width() * 2 / 3);
}

TEST_F(BoxPlotFiles, SvgNamesEveryImplementationAndItsRatio)
{
    SaveBoxPlot(TwoImplementations(), PathOf("runs.svg"));
    QFile file(QString::fromStdString(PathOf("runs.svg")));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString svg = QString::fromUtf8(file.readAll());
    EXPECT_TRUE(svg.contains(QStringLiteral("<svg")));
    EXPECT_TRUE(svg.contains(QStringLiteral("ScaleDownJVXPas10")));
    EXPECT_TRUE(svg.contains(QStringLiteral("2.67x slower [2.58, 2.75]")));
    EXPECT_TRUE(svg.contains(QStringLiteral("milliseconds")));
    // Ten runs, ten points: each drawn as an ellipse.
    EXPECT_GE(svg.count(QStringLiteral("<ellipse")) + svg.count(QStringLiteral("<circle")), 10) << svg.toStdString();
}

// Names are bytes: one that is not UTF-8 is written as given, not with U+FFFD in its place.
TEST_F(BoxPlotFiles, ANameThatIsNotUtf8IsWrittenAsGiven)
{
    const std::string path = PathOf("runs\xff.svg");
    EXPECT_TRUE(IsBoxPlotFileName(path));
    EXPECT_NO_THROW(CheckBoxPlotTarget(path));
    SaveBoxPlot(TwoImplementations(), path);
    EXPECT_TRUE(fs::is_regular_file(path));
    EXPECT_EQ(std::distance(fs::directory_iterator(Folder), fs::directory_iterator()), 1);
}

TEST_F(BoxPlotFiles, RefusesOtherNamesAndReportsWhatCannotBeWritten)
{
    EXPECT_FALSE(IsBoxPlotFileName("runs.jpg"));
    EXPECT_TRUE(IsBoxPlotFileName("runs.Svg"));
    try {
        SaveBoxPlot(TwoImplementations(), PathOf("runs.jpg"));
        FAIL() << "a .jpg plot was accepted";
    } catch (const Exception& error) {
        EXPECT_NE(error.Message().find("runs.jpg needs a name ending in .svg or .png"), std::string::npos);
    }
    EXPECT_THROW(SaveBoxPlot(TwoImplementations(), PathOf("missing/runs.svg")), EInOutError);
    fs::create_symlink("/dev/full", Folder / "full.png");
    EXPECT_THROW(SaveBoxPlot(TwoImplementations(), PathOf("full.png")), EInOutError);
    fs::create_symlink("/dev/full", Folder / "full.svg");
    EXPECT_THROW(SaveBoxPlot(TwoImplementations(), PathOf("full.svg")), EInOutError);
}

TEST(BoxPlot, WithoutValuesShowsTheEmptyTextAndNoBox)
{
    App();
    const TBoxPlotData data{QStringLiteral("Scores"), QStringLiteral("score"), {{QStringLiteral("A"), {}, {}}}};
    QImage image(400, 200, QImage::Format_ARGB32_Premultiplied);
    {
        QPainter painter(&image);
        DrawBoxPlot(painter, QRectF(0, 0, 400, 200), data, QStringLiteral("no scores yet"));
    }
    EXPECT_TRUE(MedianColumns(image, 0, 200).empty());
    // Some dark text in the middle band: the empty text.
    bool dark = false;
    for (int x = 100; x < 300 && !dark; ++x)
        for (int y = 80; y < 120 && !dark; ++y) dark = QColor(image.pixel(x, y)).value() < 160;
    EXPECT_TRUE(dark);
}

// On a log axis equal ratios take equal room: 10 to 20 as wide as 20 to 40, so that a three times
// slower implementation no longer squashes two close ones together.
TEST(ValueAxis, LogarithmicPositionsAndTicks)
{
    const TValueAxis axis = AxisOfValues({10, 20, 40}, true);
    ASSERT_TRUE(axis.Log);
    EXPECT_NEAR(axis.Position(20) - axis.Position(10), axis.Position(40) - axis.Position(20), 1e-12);
    EXPECT_GT(axis.Position(10), 0);
    EXPECT_LT(axis.Position(40), 1);
    // Over less than a decade the 1-2-5 ticks would be two: evenly spaced ones read better.
    EXPECT_EQ(axis.Ticks(), (std::vector<double>{10, 20, 30, 40}));
    EXPECT_EQ(AxisOfValues({1.5, 70}, true).Ticks(), (std::vector<double>{2, 5, 10, 20, 50}));
    // A value of 0 has no place on a log axis: linear then.
    EXPECT_FALSE(AxisOfValues({0, 20}, true).Log);
    const TValueAxis linear = AxisOfValues({10, 20, 40}, false);
    EXPECT_NEAR(linear.Position(25), 0.5, 1e-12);
}

TEST_F(BoxPlotFiles, TimesAndPairedRatiosInOneFile)
{
    TBoxPlotData times = TwoImplementations();
    times.LogScale = true;
    TRatioPlotData ratios{QStringLiteral("Paired ratios to ScaleDownJVXPas10"), QStringLiteral("ratio"), {}};
    ratios.Rows.push_back({QStringLiteral("ScaleDownJVXPas10"), {}, std::nullopt, true, {}});
    ratios.Rows.push_back({QStringLiteral("ScaleDownJVXPas1"),
                           {{2.6, 2.7, 2.65}, {2.5, 2.55}, {2.8}},
                           TRatioRow::TInterval{2.65, 2.5, 2.8},
                           false,
                           QStringLiteral("2.65x slower [2.50, 2.80]")});
    const std::string path = PathOf("both.svg");
    SaveTimingPlots(times, ratios, path);
    QFile file(QString::fromStdString(path));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString svg = QString::fromUtf8(file.readAll());
    EXPECT_TRUE(svg.contains(QStringLiteral("Run times")));
    EXPECT_TRUE(svg.contains(QStringLiteral("Paired ratios to ScaleDownJVXPas10")));
    EXPECT_TRUE(svg.contains(QStringLiteral("process 3")));
    EXPECT_FALSE(svg.contains(QStringLiteral("process 4")));
    // Each process in a colour of its own.
    for (std::size_t p = 0; p < 3; ++p) EXPECT_TRUE(svg.contains(ProcessColour(p).name(), Qt::CaseInsensitive)) << p;
}

}  // namespace
