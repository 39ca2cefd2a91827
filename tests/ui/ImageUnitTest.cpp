#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QCompleter>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QFontMetrics>
#include <QImage>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QWheelEvent>
#include <array>
#include <cstring>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "imageio/ImageIO.h"
#include "platform/Bitmap.h"
#include "platform/Convert.h"
#include "platform/Exception.h"
#include "scaledown/Registry.h"
#include "scaledown/ScaleDown.h"
#include "support/AddressSpaceHeadroom.h"
#include "ui/ImageUnit.h"

namespace {

constexpr int kReference = 1;  // ScaleDownJVXPas1

// A picture whose every pixel differs from its neighbours, so a wrong row, column, channel or
// implementation shows.
QImage PatternImage(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, qRgb((x * 7 + y) % 256, (y * 13) % 256, (x + y) * 3 % 256));
    return image;
}

QImage UniformImage(int width, int height, QRgb color)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(color);
    return image;
}

bool SameBGR(const TBitmap& a, const TBitmap& b)
{
    if (a.Width() != b.Width() || a.Height() != b.Height())
        return false;
    for (int y = 0; y < a.Height(); ++y)
        for (int x = 0; x < a.Width(); ++x) {
            const std::uint8_t* pa = a.ScanLine(y) + x * a.BytesPerPixel();
            const std::uint8_t* pb = b.ScanLine(y) + x * b.BytesPerPixel();
            if (pa[0] != pb[0] || pa[1] != pb[1] || pa[2] != pb[2])
                return false;
        }
    return true;
}

// What calling implementation Index directly gives: a bitmap or the message it raises.
struct TDirectOutcome {
    std::unique_ptr<TBitmap> Result;
    std::string Message;
};

TDirectOutcome CallDirectly(int index, const TBitmap& source, float factor)
{
    TDirectOutcome outcome;
    try {
        outcome.Result = ScaleDownFunctions()[std::size_t(index)].Function(source, factor);
    } catch (const std::exception& e) {
        outcome.Message = e.what();
    }
    return outcome;
}

class ImageFormTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder_.isValid());
        savedSeparator_ = convert::DecimalSeparator();
        convert::SetDecimalSeparator('.');
        NewForm();
    }

    // A fresh window whose file choice and error box are this fixture's.
    void NewForm()
    {
        errors_.clear();
        form_ = std::make_unique<TImageForm>();
        form_->ChoosePictureFile = [this] { return nextPath_; };
        form_->ShowError = [this](const std::string& message) { errors_.push_back(message); };
    }

    void TearDown() override { convert::SetDecimalSeparator(savedSeparator_); }

    QString Save(const QString& name, const QImage& image)
    {
        const QString path = folder_.filePath(name);
        EXPECT_TRUE(image.save(path)) << path.toStdString();
        return path;
    }

    QString WriteBytes(const QString& name, const QByteArray& bytes)
    {
        const QString path = folder_.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }

    void Load(const QString& path)
    {
        nextPath_ = path;
        form_->SpeedButton1->click();
    }

    // Chooses an item without the scale-down a change of item runs.
    void PreselectItem(int index)
    {
        const QSignalBlocker blocker(form_->RadioGroup1Items);
        form_->RadioGroup1Items->button(index)->setChecked(true);
    }

    void LoadAndScaleWithReference(const QImage& image, const char* factor)
    {
        PreselectItem(kReference);
        Load(Save("picture.png", image));
        form_->ScaleEdit->setText(factor);
        form_->ScaleDownButton->click();
        ASSERT_TRUE(errors_.empty()) << errors_.front();
    }

    std::vector<QString> EditTexts() const
    {
        return {form_->Edit1->text(), form_->Edit2->text(), form_->Edit3->text(), form_->Edit4->text()};
    }

    QTemporaryDir folder_;
    char savedSeparator_ = '.';
    std::unique_ptr<TImageForm> form_;
    QString nextPath_;
    std::vector<std::string> errors_;
};

}  // namespace

TEST_F(ImageFormTest, StartsHiddenWithItsSettingsAndDisabledScaling)
{
    TImageForm& form = *form_;
    EXPECT_TRUE(form.isHidden());
    EXPECT_EQ(form.windowTitle(), "ImageForm");
    EXPECT_EQ(form.size(), QSize(TImageForm::kClientWidth, TImageForm::kClientHeight));
    EXPECT_EQ(form.pos(), QPoint(51, 89));
    EXPECT_LE(form.font().pixelSize(), 11);

    EXPECT_EQ(form.ScaleEdit->text(), "3");
    EXPECT_EQ(EditTexts(), (std::vector<QString>{"Edit1", "Edit2", "Edit3", "Edit4"}));
    EXPECT_FALSE(form.ScaleDownButton->isEnabled());
    EXPECT_FALSE(form.RadioGroup1->isEnabled());
    EXPECT_FALSE(form.TrackBar1->isEnabled());
    EXPECT_TRUE(form.SpeedButton1->isEnabled());

    EXPECT_EQ(form.TrackBar1->orientation(), Qt::Horizontal);
    EXPECT_EQ(form.TrackBar1->minimum(), 10);
    EXPECT_EQ(form.TrackBar1->maximum(), 100);
    EXPECT_EQ(form.TrackBar1->value(), 10);
    EXPECT_EQ(form.TrackBar1->tickInterval(), 1);
    EXPECT_EQ(form.TrackBar1->tickPosition(), QSlider::TicksBelow);

    EXPECT_EQ(form.RadioGroup1->title(), "RadioGroup1");
    EXPECT_EQ(form.RadioGroup1ItemIndex(), 0);
    const auto functions = ScaleDownFunctions();
    ASSERT_EQ(form.RadioGroup1Items->buttons().size(), qsizetype(functions.size()));
    for (int i = 0; i < int(functions.size()); ++i)
        EXPECT_EQ(form.RadioGroup1Items->button(i)->text().toStdString(), functions[std::size_t(i)].Name);

    EXPECT_FALSE(form.DifferenceCheckBox->isChecked());
    EXPECT_EQ(form.Image1->Picture().Width(), 0);
    EXPECT_EQ(form.Image2->Picture().Width(), 0);
}

TEST_F(ImageFormTest, EveryControlOfTheLayoutIsInPlaceAndItsCaptionFits)
{
    struct Row {
        const char* Name;
        QRect Geometry;
        QString Caption;
    };
    const std::array rows{
        Row{"Panel1", {0, 0, 1049, 41}, {}},
        Row{"SpeedButton1", {16, 8, 23, 22}, {}},
        Row{"Image1", {8, 56, 513, 369}, {}},
        Row{"Image2", {528, 56, 513, 369}, {}},
        Row{"TrackBar1", {248, 432, 529, 45}, {}},
        Row{"Label1", {472, 440, 27, 13}, "Scale"},
        Row{"Edit1", {72, 464, 121, 21}, {}},
        Row{"Edit2", {72, 504, 121, 21}, {}},
        Row{"Edit3", {72, 544, 121, 21}, {}},
        Row{"Edit4", {72, 584, 121, 21}, {}},
        Row{"RadioGroup1", {256, 480, 185, 185}, "RadioGroup1"},
        Row{"ScaleEdit", {456, 488, 121, 21}, {}},
        Row{"ScaleDownButton", {472, 520, 81, 49}, "Scale Down"},
        Row{"BitBtn1", {912, 616, 75, 25}, "&Close"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.Name);
        const QWidget* widget = form_->findChild<QWidget*>(row.Name);
        ASSERT_NE(widget, nullptr);
        EXPECT_EQ(widget->geometry(), row.Geometry);
        const QFontMetrics metrics(widget->font());
        if (const auto* label = qobject_cast<const QLabel*>(widget)) {
            EXPECT_EQ(label->text(), row.Caption);
            EXPECT_LE(metrics.horizontalAdvance(label->text()), label->width());
        } else if (const auto* button = qobject_cast<const QPushButton*>(widget)) {
            EXPECT_EQ(button->text(), row.Caption);
            EXPECT_LE(metrics.horizontalAdvance(QString(button->text()).remove('&')), button->width() - 16);
        }
    }
    EXPECT_EQ(form_->SpeedButton1->parentWidget(), form_->Panel1);
    EXPECT_FALSE(form_->SpeedButton1->icon().isNull());
    EXPECT_FALSE(form_->BitBtn1->icon().isNull());
    for (QAbstractButton* item : form_->RadioGroup1Items->buttons()) {
        SCOPED_TRACE(item->text().toStdString());
        EXPECT_LT(QFontMetrics(item->font()).horizontalAdvance(item->text()) + 20, item->width());
        const QRect inside = form_->RadioGroup1->rect().adjusted(2, 2, -2, -2);
        EXPECT_TRUE(inside.contains(item->geometry()));
        EXPECT_GE(item->y(), QFontMetrics(form_->RadioGroup1->font()).height());  // below the caption
    }
    // The additions sit in free space: they overlap no control of the layout.
    for (const QWidget* added :
         {static_cast<QWidget*>(form_->DifferenceCheckBox), static_cast<QWidget*>(form_->DifferenceLabel)})
        for (const Row& row : rows) {
            SCOPED_TRACE(added->objectName().toStdString() + " against " + row.Name);
            if (std::strcmp(row.Name, "Panel1") != 0 && std::strcmp(row.Name, "SpeedButton1") != 0) {
                EXPECT_FALSE(added->geometry().intersects(row.Geometry));
            }
        }

    // Only the panel follows the window's width.
    form_->show();
    form_->resize(1200, TImageForm::kClientHeight);
    EXPECT_EQ(form_->Panel1->width(), 1200);
    EXPECT_EQ(form_->BitBtn1->geometry(), QRect(912, 616, 75, 25));
    form_->hide();
}

TEST_F(ImageFormTest, TabVisitsTheControlsInTheirOrder)
{
    Load(Save("tab.png", PatternImage(12, 9)));
    form_->RadioGroup1Items->button(kReference)->click();
    ASSERT_TRUE(errors_.empty());
    std::vector<QString> visited;
    QWidget* widget = form_->BitBtn1;
    for (int step = 0; step < 40 && visited.size() < 10; ++step) {
        if ((widget->focusPolicy() & Qt::TabFocus) && widget->isEnabled() && widget->window() == form_.get())
            visited.push_back(widget->objectName());
        widget = widget->nextInFocusChain();
    }
    // RadioGroup1's one stop is its checked item.
    EXPECT_EQ(visited, (std::vector<QString>{"BitBtn1", "ScaleDownButton", "Edit1", "Edit2", "Edit3", "Edit4",
                                             "ScaleDownJVXPas1", "ScaleEdit", "TrackBar1", "DifferenceCheckBox"}));
}

TEST_F(ImageFormTest, LoadingEnablesScalingAndLeavesResultAndSizesAlone)
{
    struct Case {
        const char* File;
    };
    for (const Case& c : {Case{"picture.png"}, Case{"picture.bmp"}}) {
        SCOPED_TRACE(c.File);
        NewForm();
        const QImage image = PatternImage(40, 30);
        Load(Save(c.File, image));
        ASSERT_TRUE(errors_.empty()) << errors_.front();
        const TBitmap& picture = form_->Image1->Picture();
        EXPECT_EQ(picture.PixelFormat(), pf32bit);
        EXPECT_TRUE(SameBGR(picture, *ImageToBitmap(image)));
        EXPECT_TRUE(form_->ScaleDownButton->isEnabled());
        EXPECT_TRUE(form_->RadioGroup1->isEnabled());
        EXPECT_TRUE(form_->TrackBar1->isEnabled());
        EXPECT_EQ(form_->Image2->Picture().Width(), 0);
        EXPECT_EQ(EditTexts(), (std::vector<QString>{"Edit1", "Edit2", "Edit3", "Edit4"}));
    }
}

TEST_F(ImageFormTest, CancellingTheChoiceChangesNothing)
{
    Load(QString());
    EXPECT_TRUE(errors_.empty());
    EXPECT_FALSE(form_->ScaleDownButton->isEnabled());
    EXPECT_EQ(form_->Image1->Picture().Width(), 0);
}

TEST_F(ImageFormTest, ScaleDownUsesTheTypedFactorWhileTheTrackBarStandsAtOne)
{
    PreselectItem(kReference);
    const QImage image = PatternImage(30, 24);
    Load(Save("picture.png", image));
    form_->ScaleDownButton->click();
    ASSERT_TRUE(errors_.empty()) << errors_.front();

    EXPECT_EQ(form_->TrackBar1->value(), 10);
    EXPECT_EQ(EditTexts(), (std::vector<QString>{"24", "30", "8", "10"}));
    const auto expected = ScaleDownFunctions()[kReference].Function(*ImageToBitmap(image), 3.0f);
    EXPECT_TRUE(SameBGR(form_->Image2->Picture(), *expected));
    EXPECT_TRUE(form_->ScaleDownButton->isEnabled());
    EXPECT_TRUE(form_->RadioGroup1->isEnabled());
}

TEST_F(ImageFormTest, TheKeyboardKeepsItsPlaceOnTheButtonAcrossARun)
{
    PreselectItem(kReference);
    Load(Save("keys.png", PatternImage(30, 24)));
    form_->show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form_.get()));
    form_->ScaleDownButton->setFocus();
    QTest::keyClick(form_->ScaleDownButton, Qt::Key_Space);
    EXPECT_TRUE(errors_.empty());
    EXPECT_EQ(form_->Edit4->text(), "10");
    EXPECT_TRUE(form_->ScaleDownButton->hasFocus());
    form_->hide();
}

TEST_F(ImageFormTest, TrackBarWritesItsFactorInTheUsersFormatAndRescales)
{
    struct Case {
        int Position;
        char Separator;
        const char* Text;
        float Factor;
    };
    const std::array cases{Case{25, '.', "2.5", 2.5f}, Case{25, ',', "2,5", 2.5f}, Case{11, '.', "1.1", 1.1f},
                           Case{100, '.', "10", 10.0f}, Case{37, '.', "3.7", 3.7f}};
    const QImage image = PatternImage(60, 48);
    const auto source = ImageToBitmap(image);
    PreselectItem(kReference);
    Load(Save("picture.png", image));
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("position ") + std::to_string(c.Position) + " separator " + c.Separator);
        convert::SetDecimalSeparator(c.Separator);
        form_->TrackBar1->setValue(10);  // a different position first, so the next one is a change
        form_->TrackBar1->setValue(c.Position);
        ASSERT_TRUE(errors_.empty()) << errors_.front();
        EXPECT_EQ(form_->ScaleEdit->text(), c.Text);
        const auto expected = ScaleDownFunctions()[kReference].Function(*source, c.Factor);
        EXPECT_TRUE(SameBGR(form_->Image2->Picture(), *expected));
        EXPECT_EQ(form_->Edit3->text(), QString::number(expected->Height()));
        EXPECT_EQ(form_->Edit4->text(), QString::number(expected->Width()));
    }
}

TEST_F(ImageFormTest, ChoosingAnItemScalesAtOnceWithThatImplementation)
{
    // Whatever each implementation does with this picture and factor, the window shows the same:
    // its result, or its message with the previous result kept.
    const QImage image = PatternImage(33, 27);
    const auto source = ImageToBitmap(image);
    PreselectItem(kReference);
    Load(Save("picture.png", image));
    form_->ScaleEdit->setText("2.5");
    const auto functions = ScaleDownFunctions();
    // Every item once, the reference last, so that each one's click is a change of selection.
    std::vector<int> order;
    for (int index = 0; index < kScaleDownFunctionCount; ++index)
        if (index != kReference)
            order.push_back(index);
    order.push_back(kReference);
    for (int index : order) {
        SCOPED_TRACE(std::string(functions[std::size_t(index)].Name));
        errors_.clear();
        form_->Edit3->setText("before");
        form_->RadioGroup1Items->button(index)->click();
        EXPECT_EQ(form_->RadioGroup1ItemIndex(), index);
        const TDirectOutcome direct = CallDirectly(index, *source, 2.5f);
        if (direct.Result) {
            EXPECT_TRUE(errors_.empty()) << errors_.front();
            EXPECT_TRUE(SameBGR(form_->Image2->Picture(), *direct.Result));
            EXPECT_EQ(form_->Edit3->text(), QString::number(direct.Result->Height()));
        } else {
            EXPECT_EQ(errors_, std::vector<std::string>{direct.Message});
            EXPECT_EQ(form_->Edit3->text(), "before");
        }
        EXPECT_TRUE(form_->ScaleDownButton->isEnabled());
        EXPECT_TRUE(form_->RadioGroup1->isEnabled());
    }
}

TEST_F(ImageFormTest, SizesShowHeightFirst)
{
    LoadAndScaleWithReference(UniformImage(1000, 800, qRgb(90, 60, 30)), "4");
    EXPECT_EQ(EditTexts(), (std::vector<QString>{"800", "1000", "200", "250"}));
}

TEST_F(ImageFormTest, FailedScaleDownShowsTheMessageAndTheControlsComeBack)
{
    struct Case {
        const char* Name;
        const char* Factor;
        const char* Message;
        bool SizesOfSourceShown;  // the factor converted, so the source's size was written
    };
    const std::array cases{
        Case{"factor below one", "0.5", "ScaleFactor must be bigger than 1", true},
        Case{"not a number", "abc", "'abc' is not a valid floating point value", false},
        Case{"empty factor", "", "'' is not a valid floating point value", false},
        Case{"box beyond the source", "6", "SrcRow out of range", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        NewForm();
        // 9 rows: at 6.0 the reference's box passes the last row.
        LoadAndScaleWithReference(PatternImage(60, 9), "1");
        const auto previous = std::make_unique<TBitmap>();
        previous->Assign(form_->Image2->Picture());
        form_->Edit1->setText("x");
        form_->Edit2->setText("y");

        form_->ScaleEdit->setText(c.Factor);
        form_->ScaleDownButton->click();
        EXPECT_EQ(errors_, std::vector<std::string>{c.Message});
        EXPECT_TRUE(form_->ScaleDownButton->isEnabled());
        EXPECT_TRUE(form_->RadioGroup1->isEnabled());
        EXPECT_TRUE(form_->TrackBar1->isEnabled());
        EXPECT_EQ(form_->Edit1->text(), c.SizesOfSourceShown ? "9" : "x");
        EXPECT_EQ(form_->Edit2->text(), c.SizesOfSourceShown ? "60" : "y");
        EXPECT_EQ(form_->Edit3->text(), "9");
        EXPECT_EQ(form_->Edit4->text(), "60");
        EXPECT_TRUE(SameBGR(form_->Image2->Picture(), *previous));
    }
}

TEST_F(ImageFormTest, KeysAndClicksMadeWhileAScaleDownRunsAreDiscarded)
{
    Load(Save("keys.png", PatternImage(40, 30)));
    form_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form_.get()));
    form_->ScaleEdit->setText("2");
    // Queued before the run starts, so they wait for its first repaint point, as input made
    // while it runs does.
    for (const int key : {Qt::Key_Backspace, Qt::Key_5}) {
        QCoreApplication::postEvent(form_->ScaleEdit,
                                    new QKeyEvent(QEvent::KeyPress, key, Qt::NoModifier, key == Qt::Key_5 ? "5" : ""));
    }
    QCoreApplication::postEvent(form_->TrackBar1, new QKeyEvent(QEvent::KeyPress, Qt::Key_End, Qt::NoModifier));
    QAbstractButton* item = form_->RadioGroup1Items->button(4);
    for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
        const QPointF inside(4, item->height() / 2.0);
        QCoreApplication::postEvent(
            item, new QMouseEvent(type, inside, item->mapToGlobal(inside), Qt::LeftButton,
                                  type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier));
    }

    form_->ScaleDownButtonClick();
    QCoreApplication::processEvents();

    EXPECT_EQ(form_->ScaleEdit->text(), "2");
    EXPECT_EQ(form_->TrackBar1->value(), 10);
    EXPECT_EQ(form_->RadioGroup1ItemIndex(), 0);
    EXPECT_EQ(form_->Edit3->text(), "15");
    EXPECT_TRUE(errors_.empty());
}

TEST_F(ImageFormTest, ErrorBoxShowsTheMessageWithAFullStop)
{
    TImageForm form;  // its own error box
    form.ChoosePictureFile = [&] { return Save("box.png", PatternImage(10, 10)); };
    form.SpeedButton1->click();
    form.ScaleEdit->setText("0.5");
    QString shownText;
    QMessageBox::Icon shownIcon = QMessageBox::NoIcon;
    // Polled: timers also fire at the scale-down's repaint points, before the box is up.
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box)
            return;
        poll.stop();
        shownText = box->text();
        shownIcon = box->icon();
        box->accept();
    });
    poll.start(0);
    form.ScaleDownButton->click();
    poll.stop();
    EXPECT_EQ(shownText, "ScaleFactor must be bigger than 1.");
    EXPECT_EQ(shownIcon, QMessageBox::Critical);
    EXPECT_TRUE(form.ScaleDownButton->isEnabled());
}

TEST_F(ImageFormTest, UnreadableFileKeepsThePreviousPictureAndSaysWhy)
{
    QByteArray damaged = QByteArray("\x89PNG\r\n\x1a\n", 8) + QByteArray(64, '\x17');
    struct Case {
        const char* Name;
        QString Path;
        const char* Wanted;
    };
    const std::array cases{
        Case{"damaged", WriteBytes("damaged.png", damaged), "Cannot load the picture"},
        Case{"missing", folder_.filePath("absent.png"), "there is no such file"},
        Case{"not a picture", WriteBytes("notes.txt", "some words"), "not a picture"},
        // Opening it for reading would wait for a writer, and the window would freeze.
        Case{"FIFO", folder_.filePath("fifo.png"), "is not a regular file but a FIFO"},
    };
    ASSERT_EQ(::mkfifo(cases.back().Path.toLocal8Bit().constData(), 0600), 0);
    const QImage good = PatternImage(20, 10);
    Load(Save("good.png", good));
    ASSERT_TRUE(errors_.empty());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        errors_.clear();
        Load(c.Path);
        ASSERT_EQ(errors_.size(), 1u);
        EXPECT_NE(errors_[0].find(QFileInfo(c.Path).fileName().toStdString()), std::string::npos) << errors_[0];
        EXPECT_NE(errors_[0].find(c.Wanted), std::string::npos) << errors_[0];
        EXPECT_TRUE(SameBGR(form_->Image1->Picture(), *ImageToBitmap(good)));
        EXPECT_TRUE(form_->ScaleDownButton->isEnabled());
    }

    // Before any picture, a failed load enables nothing.
    NewForm();
    Load(cases[0].Path);
    EXPECT_EQ(errors_.size(), 1u);
    EXPECT_FALSE(form_->ScaleDownButton->isEnabled());
    EXPECT_FALSE(form_->RadioGroup1->isEnabled());
    EXPECT_FALSE(form_->TrackBar1->isEnabled());
}

// The window keeps the shown source, the result, its shown copy and the difference view beside
// the picture; a picture that would fit alone but not with those is refused when it is loaded,
// not half-way through a scale-down. The address-space limit stands in for a machine short of
// memory.
TEST_F(ImageFormTest, APictureTheWindowCannotHoldIsRefusedWhenLoaded)
{
    const QString path = Save("large.png", QImage(4000, 4000, QImage::Format_RGB32));  // 64 MB as a bitmap
    {
        const TAddressSpaceHeadroom headroom(320u << 20);
        ASSERT_TRUE(headroom.Applied());
        Load(path);
    }

    ASSERT_EQ(errors_.size(), 1u);
    EXPECT_NE(errors_[0].find("there is not enough memory: a picture of 4000 x 4000 pixels needs about"),
              std::string::npos)
        << errors_[0];
    EXPECT_FALSE(form_->ScaleDownButton->isEnabled());
}

TEST_F(ImageFormTest, NeverTouchesTheSelectedImplementation)
{
    const TScaleDownFunction before = ScaleDownFunctions()[7].Function;
    SelectedScaleDown = before;
    LoadAndScaleWithReference(PatternImage(30, 20), "2");
    form_->TrackBar1->setValue(15);
    form_->RadioGroup1Items->button(3)->click();
    form_->RadioGroup1Items->button(kReference)->click();
    form_->DifferenceCheckBox->click();
    form_->ScaleEdit->setText("0.2");
    form_->ScaleDownButton->click();
    EXPECT_EQ(SelectedScaleDown, before);
    SelectedScaleDown = nullptr;
}

TEST_F(ImageFormTest, ClosingOnlyHidesAndKeepsTheContent)
{
    LoadAndScaleWithReference(PatternImage(30, 20), "2");
    form_->TrackBar1->setValue(20);
    form_->show();
    ASSERT_TRUE(form_->isVisible());
    const std::vector<QString> texts = EditTexts();

    form_->BitBtn1->click();
    EXPECT_FALSE(form_->isVisible());
    form_->show();
    form_->close();  // the close box takes the same way
    EXPECT_FALSE(form_->isVisible());

    form_->show();
    EXPECT_EQ(EditTexts(), texts);
    EXPECT_EQ(form_->ScaleEdit->text(), "2");
    EXPECT_EQ(form_->TrackBar1->value(), 20);
    EXPECT_EQ(form_->RadioGroup1ItemIndex(), kReference);
    EXPECT_EQ(form_->Image1->Picture().Width(), 30);
    EXPECT_EQ(form_->Image2->Picture().Width(), 15);
    form_->hide();
}

// The part of a picture control's viewport the picture is drawn in, as the screen shows it.
QImage ShownPart(TImage* Image)
{
    return Image->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

TEST_F(ImageFormTest, PicturesOpenOnePixelPerPixelFromTheTopLeftWithScrollBarsToTheRest)
{
    const QImage image = PatternImage(600, 400);
    PreselectItem(kReference);
    Load(Save("wide.png", image));
    // A result of about 522 x 348: wider than its panel, and lower even with the horizontal bar.
    form_->ScaleEdit->setText("1.15");
    form_->ScaleDownButton->click();
    ASSERT_TRUE(errors_.empty()) << errors_.front();
    form_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form_.get()));

    TImage* source = form_->Image1;
    EXPECT_EQ(source->geometry(), QRect(8, 56, 513, 369));
    EXPECT_FALSE(source->View().Fit);
    EXPECT_EQ(source->Scale(), 1);
    // Both bars, since the picture is larger than the panel both ways; the viewport shows the
    // picture's own pixels from its top-left corner.
    ASSERT_TRUE(source->horizontalScrollBar()->isVisible());
    ASSERT_TRUE(source->verticalScrollBar()->isVisible());
    const QSize area = source->viewport()->size();
    EXPECT_EQ(source->horizontalScrollBar()->maximum(), 600 - area.width());
    EXPECT_EQ(source->verticalScrollBar()->maximum(), 400 - area.height());
    QImage shown = ShownPart(source);
    for (const QPoint p : {QPoint(0, 0), QPoint(area.width() - 1, area.height() - 1), QPoint(200, 100)})
        EXPECT_EQ(shown.pixel(p), image.pixel(p)) << p.x() << ", " << p.y();
    // Scrolled to the end, the picture's bottom-right pixel is in the corner: nothing is cut off.
    source->horizontalScrollBar()->setValue(source->horizontalScrollBar()->maximum());
    source->verticalScrollBar()->setValue(source->verticalScrollBar()->maximum());
    shown = ShownPart(source);
    EXPECT_EQ(shown.pixel(area.width() - 1, area.height() - 1), image.pixel(599, 399));

    // The result is wider than its panel but not taller: only a horizontal bar, and it follows
    // the source to the same part of the scene (its right end).
    TImage* result = form_->Image2;
    EXPECT_TRUE(result->horizontalScrollBar()->isVisible());
    EXPECT_FALSE(result->verticalScrollBar()->isVisible());
    EXPECT_EQ(result->horizontalScrollBar()->value(), result->horizontalScrollBar()->maximum());
    const QImage resultImage = BitmapToImage(result->Picture());
    const QImage shownResult = ShownPart(result);
    EXPECT_EQ(shownResult.size(), result->viewport()->size());
    const int last = resultImage.height() - 1;
    EXPECT_EQ(result->horizontalScrollBar()->maximum(), resultImage.width() - shownResult.width());
    EXPECT_EQ(shownResult.pixel(shownResult.width() - 1, last), resultImage.pixel(resultImage.width() - 1, last));
}

TEST_F(ImageFormTest, TheFitViewShowsTheWholePictureByItsNearestPixelsAndBothViewsFollow)
{
    // Columns of two colours by turns, 1500 wide: scaled to the panel, each shown pixel is one of
    // the picture's colours (and of the result's), never a blend of neighbours.
    QImage image(1500, 900, QImage::Format_RGB32);
    for (int x = 0; x < image.width(); ++x)
        for (int y = 0; y < image.height(); ++y) image.setPixel(x, y, x % 2 ? qRgb(255, 0, 0) : qRgb(0, 0, 255));
    LoadAndScaleWithReference(image, "3");
    form_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form_.get()));

    QTest::keyClick(form_.get(), Qt::Key_F);
    for (TImage* view : {form_->Image1, form_->Image2}) {
        SCOPED_TRACE(view->objectName().toStdString());
        std::set<QRgb> colours;
        const QImage picture = view->ShownImage().convertToFormat(QImage::Format_RGB32);
        for (int y = 0; y < 20; ++y)
            for (int x = 0; x < picture.width(); ++x) colours.insert(picture.pixel(x, y));
        EXPECT_TRUE(view->View().Fit);
        EXPECT_FALSE(view->horizontalScrollBar()->isVisible());
        EXPECT_FALSE(view->verticalScrollBar()->isVisible());
        const QImage shown = ShownPart(view);
        // The whole width fits the panel: 513 / 1500 for the source, 513 / 500 for the result.
        const int width = int(view->ShownImage().width() * view->Scale());
        EXPECT_EQ(width, 513);
        for (int x = 0; x < width; ++x) {
            ASSERT_TRUE(colours.count(shown.pixel(x, 10))) << x << ": " << std::hex << shown.pixel(x, 10);
        }
    }
    EXPECT_TRUE(form_->FitViewButton->isChecked());
    EXPECT_TRUE(form_->ViewLabel->text().startsWith("Fit to the panels")) << form_->ViewLabel->text().toStdString();

    // 1 goes back to one screen pixel per pixel, from the top-left.
    QTest::keyClick(form_.get(), Qt::Key_1);
    for (TImage* view : {form_->Image1, form_->Image2}) {
        EXPECT_FALSE(view->View().Fit);
        EXPECT_EQ(view->Scale(), 1);
        EXPECT_EQ(view->horizontalScrollBar()->value(), 0);
    }
    EXPECT_FALSE(form_->FitViewButton->isChecked());
    // The button does what F does.
    form_->FitViewButton->click();
    EXPECT_TRUE(form_->Image2->View().Fit);
    form_->FitViewButton->click();
    EXPECT_FALSE(form_->Image2->View().Fit);
}

TEST_F(ImageFormTest, TheWheelAndThePlusAndMinusKeysZoomBothViewsAboutThePointer)
{
    const QImage image = PatternImage(800, 800);
    LoadAndScaleWithReference(image, "1.25");
    form_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form_.get()));
    TImage* source = form_->Image1;

    // One notch up at the picture point (100, 50): 2 screen pixels per pixel, that point kept
    // under the pointer, and the 640 x 640 result zoomed and scrolled to the same part of the
    // scene.
    const QPoint pointer(100, 50);
    QWheelEvent notch(pointer, source->viewport()->mapToGlobal(pointer), QPoint(), QPoint(0, 120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(source->viewport(), &notch);
    EXPECT_EQ(source->Scale(), 2);
    EXPECT_EQ(source->horizontalScrollBar()->value(), 100);
    EXPECT_EQ(source->verticalScrollBar()->value(), 50);
    EXPECT_EQ(ShownPart(source).pixel(pointer), image.pixel(100, 50));
    EXPECT_EQ(form_->Image2->Scale(), 2);
    EXPECT_NEAR(form_->Image2->View().CentreX, source->View().CentreX, 0.01);
    EXPECT_NEAR(form_->Image2->View().CentreY, source->View().CentreY, 0.01);
    EXPECT_EQ(form_->ViewLabel->text().left(10), "Zoom 200 %");

    QTest::keyClick(form_.get(), Qt::Key_Plus);
    EXPECT_EQ(form_->Image2->Scale(), 4);
    QTest::keyClick(form_.get(), Qt::Key_Minus);
    QTest::keyClick(form_.get(), Qt::Key_Minus);
    QTest::keyClick(form_.get(), Qt::Key_Minus);
    EXPECT_EQ(source->Scale(), 0.5);
    EXPECT_EQ(form_->Image2->Scale(), 0.5);
    // Zooming stops at its limits.
    for (int i = 0; i < 12; ++i) QTest::keyClick(form_.get(), Qt::Key_Minus);
    EXPECT_EQ(source->Scale(), TImage::kMinZoom);

    // Typed into the factor box, the keys are text, not zoom.
    form_->ScaleEdit->setFocus();
    form_->ScaleEdit->clear();
    QTest::keyClicks(form_->ScaleEdit, "1-");
    EXPECT_EQ(form_->ScaleEdit->text(), "1-");
    EXPECT_EQ(source->Scale(), TImage::kMinZoom);
}

TEST_F(ImageFormTest, TheDifferenceViewScrollsAndZoomsWithTheSource)
{
    LoadAndScaleWithReference(PatternImage(1200, 900), "1.5");
    form_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form_.get()));
    form_->DifferenceCheckBox->click();
    ASSERT_TRUE(form_->Image2->HasOverlay());
    form_->Image1->verticalScrollBar()->setValue(form_->Image1->verticalScrollBar()->maximum());
    EXPECT_EQ(form_->Image2->verticalScrollBar()->value(), form_->Image2->verticalScrollBar()->maximum());
    QTest::keyClick(form_.get(), Qt::Key_F);
    EXPECT_TRUE(form_->Image2->View().Fit);
    EXPECT_TRUE(form_->Image2->HasOverlay());
}

TEST_F(ImageFormTest, DifferenceViewCountsWhereTheResultLeavesTheReference)
{
    struct Case {
        const char* Name;
        int Index;
        QImage Image;
        const char* Factor;
        QString Expected;
    };
    // 20 x 16 at 1.0: 320 pixels. The block average comes out one less in every non-zero byte,
    // so on a uniform non-black picture it differs everywhere; the box variants copy at 1.0.
    const QImage uniform = UniformImage(20, 16, qRgb(30, 20, 10));
    const std::array cases{
        Case{"reference against itself", kReference, PatternImage(20, 16), "2", "0 of 80 pixels differ"},
        Case{"block average on a uniform picture", 0, uniform, "1", "320 of 320 pixels differ"},
        Case{"box variant on a uniform picture", 5, uniform, "1", "0 of 320 pixels differ"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        NewForm();
        PreselectItem(c.Index);
        Load(Save("difference.png", c.Image));
        form_->ScaleEdit->setText(c.Factor);
        form_->DifferenceCheckBox->click();  // checking it scales at once
        ASSERT_TRUE(errors_.empty()) << errors_.front();
        EXPECT_EQ(form_->DifferenceLabel->text(), c.Expected);
        ASSERT_TRUE(form_->Image2->HasOverlay());
        const bool allDiffer = c.Expected.startsWith("320");
        EXPECT_EQ(form_->Image2->ShownImage().pixel(0, 0) == qRgb(255, 0, 255), allDiffer);

        // Off again: the plain result, and Image2 held the result all along.
        form_->DifferenceCheckBox->click();
        EXPECT_FALSE(form_->Image2->HasOverlay());
        EXPECT_TRUE(form_->DifferenceLabel->text().isEmpty());
        EXPECT_EQ(form_->Image2->Picture().Width(), QString(c.Factor) == "1" ? 20 : 10);
    }
}

TEST_F(ImageFormTest, DifferenceViewSaysWhenTheReferenceFails)
{
    // No item chosen gives an empty result; the reference raises on 9 rows at 6.0.
    Load(Save("short.png", PatternImage(60, 9)));
    form_->SetRadioGroup1ItemIndex(-1);
    form_->ScaleEdit->setText("6");
    form_->DifferenceCheckBox->click();
    EXPECT_TRUE(errors_.empty());
    EXPECT_EQ(form_->Edit3->text(), "0");
    EXPECT_EQ(form_->DifferenceLabel->text(),
              "No difference to show: the reference ScaleDownJVXPas1 failed on this picture and factor: "
              "SrcRow out of range");
    EXPECT_FALSE(form_->Image2->HasOverlay());
}

TEST_F(ImageFormTest, TheOpenDialogListsThePictureFormatsPreviewsAndLoads)
{
    const QString path = Save("chosen.png", PatternImage(50, 40));
    const QStringList filters = form_->OpenPictureDialog->nameFilters();
    ASSERT_FALSE(filters.isEmpty());
    EXPECT_TRUE(filters.front().startsWith("All pictures ("));
    for (const char* pattern : {"*.bmp", "*.png", "*.jpg", "*.jpeg", "*.gif", "*.ppm"}) {
        SCOPED_TRACE(pattern);
        EXPECT_TRUE(filters.front().contains(pattern));
        int entries = 0;
        for (qsizetype i = 1; i < filters.size(); ++i)
            entries += filters[i].contains(QString(pattern) + ' ') || filters[i].contains(QString(pattern) + ')');
        EXPECT_EQ(entries, 1);
    }

    emit form_->OpenPictureDialog->currentChanged(path);
    EXPECT_FALSE(form_->OpenPicturePreview->pixmap().isNull());
    EXPECT_EQ(form_->OpenPicturePreview->pixmap().size(), QSize(50, 40));

    // The real dialog, driven as a user would: type the name, accept.
    TImageForm form;
    form.ShowError = [this](const std::string& message) { errors_.push_back(message); };
    bool sawDialog = false;
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        sawDialog = dialog == form.OpenPictureDialog;
        auto* nameEdit = dialog->findChild<QLineEdit*>("fileNameEdit");
        ASSERT_NE(nameEdit, nullptr);
        nameEdit->setText(path);
        static_cast<QDialog*>(dialog)->accept();  // as the Open button does
    });
    form.SpeedButton1->click();
    EXPECT_TRUE(sawDialog);
    EXPECT_TRUE(errors_.empty());
    EXPECT_EQ(form.Image1->Picture().Width(), 50);
    EXPECT_TRUE(form.TrackBar1->isEnabled());
}

TEST_F(ImageFormTest, TheOpenDialogPreviewsTheTypedNameAndLeavesNoCompletionBehind)
{
    const QString wide = Save("wide.png", PatternImage(60, 20));
    const QString tall = Save("tall.png", PatternImage(20, 60));
    TImageForm form;
    form.ShowError = [this](const std::string& message) { errors_.push_back(message); };
    form.OpenPictureDialog->setDirectory(folder_.path());
    bool previewClearedForNoFile = false;
    QSize previewAfterTyping;
    QSize previewAfterClick;
    bool completionShown = false;
    QPointer<QWidget> completion;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        poll.stop();
        // Closed on every way out, so that a failed check cannot leave the test waiting.
        const auto close = qScopeGuard([dialog] {
            if (dialog->isVisible())
                dialog->reject();
        });
        auto* nameEdit = dialog->findChild<QLineEdit*>("fileNameEdit");
        ASSERT_NE(nameEdit, nullptr);
        dialog->activateWindow();
        if (!QTest::qWaitForWindowActive(dialog, 30000))
            GTEST_SKIP() << "the dialog cannot be activated here";

        // A click in the list names its file in the name box.
        QAbstractItemView* list = nullptr;
        for (const char* name : {"listView", "treeView"})
            if (auto* view = dialog->findChild<QAbstractItemView*>(name); view && view->isVisible())
                list = view;
        ASSERT_NE(list, nullptr);
        const auto* files = static_cast<QFileSystemModel*>(list->model());
        // The dialog reads the folder on a thread of its own, and under load it can hand the
        // files over in more than one batch: the name completion lists only what has arrived.
        const auto listed = [&](const QString& Path) { return !list->visualRect(files->index(Path)).isEmpty(); };
        ASSERT_TRUE(QTest::qWaitFor([&] { return listed(tall) && listed(wide); }, 30000));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(files->index(tall)).center());
        previewAfterClick = form.OpenPicturePreview->pixmap().size();

        // Then a name typed over it, as a user does: the preview follows what the box names.
        nameEdit->setFocus();
        nameEdit->selectAll();
        QTest::keyClicks(nameEdit, "nothing");
        previewClearedForNoFile = form.OpenPicturePreview->pixmap().isNull();
        nameEdit->selectAll();
        QTest::keyClicks(nameEdit, "wid");
        completion = nameEdit->completer() ? nameEdit->completer()->popup() : nullptr;
        // The list comes up once the completer has matched the prefix, which can take a turn of
        // the event loop on a busy machine.
        const auto completionUp = [&] {
            return QTest::qWaitFor([&] { return completion && completion->isVisible(); }, 30000);
        };
        completionShown = completionUp();
        QTest::keyClicks(nameEdit, "e.png");
        previewAfterTyping = form.OpenPicturePreview->pixmap().size();
        ASSERT_TRUE(completionUp());
        // Confirmed while the completion's list is up, as Enter in the name box does.
        static_cast<QDialog*>(dialog)->accept();
    });
    poll.start(0);
    form.SpeedButton1->click();
    poll.stop();

    EXPECT_TRUE(previewClearedForNoFile);
    EXPECT_EQ(previewAfterTyping, QSize(60, 20));
    EXPECT_EQ(previewAfterClick, QSize(20, 60));
    EXPECT_TRUE(errors_.empty());
    EXPECT_EQ(form.Image1->Picture().Width(), 60);
    ASSERT_TRUE(completionShown) << "the name box showed no completion";
    EXPECT_FALSE(completion->isVisible());
}

TEST_F(ImageFormTest, TheNameCompletionLeavesFilesOfTypeFreeAndCancelCancelsAtTheFirstClick)
{
    Save("wide.png", PatternImage(60, 20));
    Save("wider.png", PatternImage(80, 20));
    TImageForm form;
    form.OpenPictureDialog->setDirectory(folder_.path());
    bool completionShown = false;
    bool typeComboFree = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        poll.stop();
        const auto close = qScopeGuard([dialog] {
            if (dialog->isVisible())
                static_cast<QDialog*>(dialog)->done(QDialog::Accepted + 7);  // neither: a failed check
        });
        auto* nameEdit = dialog->findChild<QLineEdit*>("fileNameEdit");
        auto* typeCombo = dialog->findChild<QWidget*>("fileTypeCombo");
        auto* buttons = dialog->findChild<QDialogButtonBox*>("buttonBox");
        ASSERT_TRUE(nameEdit && typeCombo && buttons);
        QPushButton* cancel = buttons->button(QDialogButtonBox::Cancel);
        ASSERT_NE(cancel, nullptr);
        dialog->activateWindow();
        if (!QTest::qWaitForWindowActive(dialog, 30000))
            GTEST_SKIP() << "the dialog cannot be activated here";
        nameEdit->setFocus();
        QWidget* completion = nameEdit->completer() ? nameEdit->completer()->popup() : nullptr;
        ASSERT_NE(completion, nullptr);
        // The completer matches once the folder is read, on a thread of the dialog's own.
        completionShown = QTest::qWaitFor(
            [&] {
                if (!completion->isVisible()) {
                    nameEdit->clear();
                    QTest::keyClicks(nameEdit, "wid");
                }
                return completion->isVisible();
            },
            30000);
        if (!completionShown)
            return;
        typeComboFree =
            !completion->geometry().intersects(QRect(typeCombo->mapToGlobal(QPoint(0, 0)), typeCombo->size()));
        // The press and the release land on the list, which holds the pointer while it is up, as
        // the window system hands them over.
        const QPoint onCancel = completion->mapFromGlobal(cancel->mapToGlobal(cancel->rect().center()));
        QTest::mousePress(completion, Qt::LeftButton, {}, onCancel);
        QTest::mouseRelease(completion, Qt::LeftButton, {}, onCancel);
        QCoreApplication::processEvents();
    });
    poll.start(0);
    form.SpeedButton1->click();
    poll.stop();
    ASSERT_TRUE(completionShown) << "the name box showed no completion";
    EXPECT_TRUE(typeComboFree);
    EXPECT_EQ(form.OpenPictureDialog->result(), QDialog::Rejected);
    EXPECT_FALSE(form.OpenPictureDialog->isVisible());
    EXPECT_EQ(form.Image1->Picture().Width(), 0);
}

TEST_F(ImageFormTest, APictureIsDecodedOffTheWindowsThreadWhichGoesOnAnswering)
{
    // 4000 x 4000, stored without compression: a hundred milliseconds or so to read and convert,
    // during which a timer of this thread must go on firing (the worker is waited for in steps
    // of 15 ms). Read on this thread, it would fire once at most, when the load is done.
    QImage image(4000, 4000, QImage::Format_RGB32);
    image.fill(qRgb(40, 80, 120));
    const QString path = folder_.filePath("large.png");
    ASSERT_TRUE(image.save(path, "PNG", 100));
    QThread* const windowThread = QThread::currentThread();
    int ticks = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        ticks += QThread::currentThread() == windowThread && form_->Image1->Picture().Width() == 0;
    });
    timer.start(1);
    Load(path);
    timer.stop();
    ASSERT_TRUE(errors_.empty()) << errors_.front();
    EXPECT_EQ(form_->Image1->Picture().Width(), 4000);
    EXPECT_GE(ticks, 2);
    EXPECT_TRUE(form_->ScaleDownButton->isEnabled());
}
