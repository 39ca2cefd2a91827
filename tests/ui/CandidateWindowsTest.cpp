// Both windows with candidates loaded: the lists and the windows grow by one item per candidate,
// the commands run on a candidate from the window's own buttons, and a candidate's fault is told
// in a box while the program goes on.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QKeyEvent>
#include <QRegularExpression>
#include <QSignalBlocker>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ModalBoxes.h"
#include "candidates/CandidateHost.h"
#include "candidates/CandidateLoader.h"
#include "candidates/CandidateSandbox.h"
#include "candidates/HostProcess.h"
#include "commands/Commands.h"
#include "platform/Convert.h"
#include "report/Analysis.h"
#include "scaledown/Registry.h"
#include "ui/FormStyle.h"
#include "ui/FunctionList.h"
#include "ui/ImageUnit.h"
#include "ui/MainUnit.h"

using namespace std::chrono_literals;

namespace {

// The candidates follow the implementations the program is built with in both lists.
constexpr int kFirstCandidate = kScaleDownFunctionCount;

// A key pressed and let go over Widget, delivered where the program next takes events.
void QueueKey(QWidget* Widget, int Key)
{
    // postEvent takes ownership of the event and deletes it after delivery, so it must be made
    // with new. Posting only queues it: a command that never processes events would not see the
    // key while it runs.
    QCoreApplication::postEvent(Widget, new QKeyEvent(QEvent::KeyPress, Key, Qt::NoModifier));
    QCoreApplication::postEvent(Widget, new QKeyEvent(QEvent::KeyRelease, Key, Qt::NoModifier));
}

// The loaded candidates, their time limit, the decimal separator and the selected function are
// state of the whole process, which one test could leave behind for the next. SetUp and TearDown
// frame each test so that it starts without candidates and leaves the selection as it found it.
// The static helpers find items by name or index and keep the tests to what a user would click and
// read.
class CandidateWindowsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        convert::SetDecimalSeparator('.');
        savedSelection_ = SelectedScaleDown;
    }
    // Runs after the test body's windows are destroyed, so no list still shows a candidate when
    // the registry is emptied. A test that shortened the time limit needs it put back, as the Esc
    // test counts on the long one.
    void TearDown() override
    {
        ForgetCandidates();
        SetCandidateTimeLimit(60s);
        SelectedScaleDown = savedSelection_;
    }
    static void LoadAll(std::initializer_list<const char*> Files)
    {
        // A refused file is recorded as a failure, but the loop goes on and so does the test, so
        // one refused file does not hide another.
        for (const char* file : Files)
            if (const auto refusal = LoadCandidate(file))
                ADD_FAILURE() << refusal->Line();
    }
    static QAbstractButton* MainItem(TMainForm& Form, const std::string& Name)
    {
        // A button's id is the function's index in the registry. The name must be registered,
        // because the search result is dereferenced without a check.
        return Form.FunctionSelectionButtons->button(*FindScaleDown(Name));
    }
    // Checks an item of the image window's list without the scale-down a click runs.
    static void PreselectImageItem(TImageForm& Form, int Index)
    {
        // The blocker works on the button group, whose signals announce a change, and ends with
        // this function, so later clicks act as usual.
        const QSignalBlocker blocker(Form.RadioGroup1Items);
        Form.RadioGroup1Items->button(Index)->setChecked(true);
    }
    static std::string LineOf(TMainForm& Form, int Index) { return Form.Commands().Report().Strings(Index); }

private:
    TScaleDownFunction savedSelection_ = nullptr;
};

}  // namespace

TEST_F(CandidateWindowsTest, WithoutCandidatesBothLayoutsAreTheDesignersOwn)
{
    TMainForm main;
    // The sizes below are the starting point that the tests with candidates add their growth to.
    EXPECT_EQ(main.ListGrowth(), 0);
    EXPECT_EQ(main.size(), QSize(TMainForm::kClientWidth, TMainForm::kClientHeight));
    EXPECT_EQ(main.FunctionSelectionRadioGroup->geometry(), QRect(136, 56, 169, 433));
    EXPECT_EQ(main.AlignmentVariantsCheckBox->geometry(), QRect(144, 492, 161, 17));
    EXPECT_EQ(main.DeepValidationCheckBox->geometry(), QRect(144, 510, 161, 17));
    TImageForm image;
    EXPECT_EQ(image.ListGrowth(), 0);
    EXPECT_EQ(image.size(), QSize(TImageForm::kClientWidth, TImageForm::kClientHeight));
    EXPECT_EQ(image.RadioGroup1->geometry(), QRect(256, 480, 185, 185));
}

TEST_F(CandidateWindowsTest, EachCandidateAddsOneItemAndTheListsAndWindowsGrowByIt)
{
    LoadAll({FIXTURE_CORRECT, EXAMPLE_CANDIDATE});
    TMainForm main;
    ASSERT_EQ(main.ItemCount(), kScaleDownFunctionCount + 2);
    EXPECT_EQ(main.ItemText(kFirstCandidate), "FixtureCorrect");
    EXPECT_EQ(main.ItemText(kFirstCandidate + 1), "ScaleDownExampleBox");
    const int pitch = TMainForm::kItemPitch;
    // Pinned as a number because everything below is computed from the constant and would move
    // along with it. Two candidates add 74 pixels, so the list grows from 433 to 507.
    EXPECT_EQ(pitch, 37);
    EXPECT_EQ(main.ListGrowth(), 2 * pitch);
    EXPECT_EQ(main.size(), QSize(TMainForm::kClientWidth, TMainForm::kClientHeight + 2 * pitch));
    EXPECT_EQ(main.FunctionSelectionRadioGroup->geometry(), QRect(136, 56, 169, 433 + 2 * pitch));
    for (int i = 1; i < main.ItemCount(); ++i) {
        SCOPED_TRACE(i);
        const QRect item = main.FunctionSelectionButtons->button(i)->geometry();
        // Comparing each top with the one before covers the step from the last built-in item to
        // the first candidate as well.
        EXPECT_EQ(item.top() - main.FunctionSelectionButtons->button(i - 1)->geometry().top(), pitch);
        EXPECT_LE(item.bottom(), main.FunctionSelectionRadioGroup->height() - 8);
    }
    // The controls that are not the list stay where they were; the status line keeps to the bottom.
    EXPECT_EQ(main.ReportRichEdit->geometry(), QRect(312, 56, 329, 425));
    EXPECT_EQ(main.ValidateAllButton->geometry(), QRect(416, 488, 97, 41));
    // QRect's bottom is top + height - 1, so the last row of the window is height() - 1.
    EXPECT_EQ(main.StatusLine->geometry().bottom(), main.height() - 1);
    // The check boxes stand under the list, so they move down by its growth: 492 becomes 566.
    EXPECT_EQ(main.AlignmentVariantsCheckBox->geometry(), QRect(144, 492 + 2 * pitch, 161, 17));
    EXPECT_EQ(main.DeepValidationCheckBox->geometry(), QRect(144, 510 + 2 * pitch, 161, 17));
    EXPECT_TRUE(main.FunctionSelectionButtons->button(kFirstCandidate + 1)->toolTip().contains(EXAMPLE_CANDIDATE));

    TImageForm image;
    ASSERT_EQ(image.RadioGroup1Items->buttons().size(), kScaleDownFunctionCount + 2);
    // The row height is measured on two built-in items, and the candidates' rows must then match
    // it.
    const int itemHeight = image.RadioGroup1Items->button(1)->y() - image.RadioGroup1Items->button(0)->y();
    EXPECT_EQ(image.ListGrowth(), 2 * itemHeight);
    EXPECT_EQ(image.size(), QSize(TImageForm::kClientWidth, TImageForm::kClientHeight + 2 * itemHeight));
    EXPECT_EQ(image.RadioGroup1->geometry(), QRect(256, 480, 185, 185 + 2 * itemHeight));
    EXPECT_EQ(
        image.RadioGroup1Items->button(kFirstCandidate + 1)->y() - image.RadioGroup1Items->button(kFirstCandidate)->y(),
        itemHeight);
    EXPECT_EQ(image.RadioGroup1Items->button(kFirstCandidate + 1)->text(), "ScaleDownExampleBox");
    // Both lists give a candidate's item the same hint: its name, description and file.
    const QString hint = image.RadioGroup1Items->button(kFirstCandidate + 1)->toolTip();
    EXPECT_EQ(hint, main.FunctionSelectionButtons->button(kFirstCandidate + 1)->toolTip());
    EXPECT_TRUE(hint.startsWith("ScaleDownExampleBox\nExact box average")) << hint.toStdString();
    EXPECT_TRUE(image.RadioGroup1Items->button(0)->toolTip().isEmpty());
}

TEST_F(CandidateWindowsTest, ALongCandidateNameLeavesTheWindowsFontAlone)
{
    // Read before the candidate is registered, to compare with windows built afterwards.
    const QFont mainFont = TMainForm().font();
    const QFont imageFont = TImageForm().font();
    TCandidate wide;  // never called here
    // 63 wide letters cannot fit a list 169 pixels wide, so a window that chose its font to fit
    // its items would show a different one.
    wide.Name = std::string(63, 'W');
    wide.File = "wide.so";
    RegisterCandidate(std::move(wide));
    EXPECT_EQ(TMainForm().font(), mainFont);
    EXPECT_EQ(TImageForm().font(), imageFont);
}

TEST_F(CandidateWindowsTest, ACandidateIsValidatedAndBenchmarkedFromTheWindow)
{
    LoadAll({FIXTURE_CORRECT, EXAMPLE_CANDIDATE});
    TMainForm main;
    MainItem(main, "ScaleDownExampleBox")->click();
    // Clicking the item has set SelectedScaleDown. The tag is asked from it because a candidate's
    // alignment is only known once it is loaded.
    const char tag = AlignmentTag(SelectedScaleDown);
    EXPECT_EQ(tag, AlignmentTag(ScaleDownFunctions()[kFirstCandidate + 1]));
    main.ValidateButton->click();
    ASSERT_EQ(main.Commands().Report().Count(), 1);
    EXPECT_EQ(LineOf(main, 0), std::string("ScaleDownExampleBox\t") + tag + "\tPassed");
    // The button shows Running during the command, so its own caption tells that the command has
    // ended.
    EXPECT_EQ(main.ValidateButton->text(), "Validate");

    // A validation line stops every sort; a fresh report for the timing.
    main.ClearButton->click();
    main.BenchmarkButton->click();
    main.BenchmarkButton->click();
    ASSERT_EQ(main.Commands().Report().Count(), 2);
    // The pattern is anchored at both ends and takes digits only, so a failed run, which ends in
    // Failed and 9999, cannot match.
    for (int i = 0; i < 2; ++i)
        EXPECT_TRUE(QString::fromStdString(LineOf(main, i))
                        .contains(QRegularExpression(QString("^ScaleDownExampleBox\\t%1\\t[0-9]+$").arg(tag))))
            << LineOf(main, i);
    EXPECT_EQ(main.FunctionNameEdit->text(), "ScaleDownExampleBox");
    EXPECT_TRUE(main.NoticeLabel->text().isEmpty()) << "validated by the click, so no validation before timing";
}

TEST_F(CandidateWindowsTest, ACrashOrAHangIsAFailedLineAndABoxSaysWhy)
{
    LoadAll({FIXTURE_CRASH, FIXTURE_HANG, FIXTURE_PAST_END});
    // Keeps the hanging fixture short; the limit also appears in its message as 1.5 s.
    SetCandidateTimeLimit(1500ms);
    TMainForm main;
    const struct {
        const char* Name;
        const char* Box;
    } cases[] = {
        {"FixtureCrash",
         "FixtureCrash: crashed with SIGSEGV in TestSmallRandom while scaling a 2 x 2 bitmap at factor 2.7, rows "
         "bottom-up."},
        {"FixtureHang",
         "FixtureHang: no result after 1.5 s in TestConstantColor while scaling a 2 x 2 bitmap at factor 2, rows "
         "bottom-up."},
        {"FixturePastEnd",
         "FixturePastEnd: wrote past its result in TestUnitScale while scaling a 1 x 1 bitmap at factor 1, rows "
         "bottom-up."},
    };
    // One window serves all three cases, so each later case also shows that the fault before it
    // left the window usable.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        MainItem(main, c.Name)->click();
        main.ClearButton->click();
        TSeenBox seen;
        // click() returns only after the box is closed, so the box has to be answered from within
        // the call. The result counts the boxes that opened.
        EXPECT_EQ(DriveModals([&] { main.ValidateButton->click(); }, {RecordBox(seen)}), 1);
        EXPECT_EQ(seen.Text.toStdString(), c.Box);
        EXPECT_EQ(seen.Icon, QMessageBox::Critical);
        ASSERT_EQ(main.Commands().Report().Count(), 1);
        // The tag is read from the selection, which the click changed, since each candidate can
        // lie at another alignment.
        EXPECT_EQ(LineOf(main, 0), std::string(c.Name) + "\t" + AlignmentTag(SelectedScaleDown) + "\tFailed");
        EXPECT_EQ(main.ValidateButton->text(), "Validate");
    }
}

// One that passes validation and then crashes or exits when timed on a larger bitmap: its line
// fails, a box says what it did on which bitmap, the report's earlier lines stay, and the
// window goes on timing.
TEST_F(CandidateWindowsTest, ACandidateThatCrashesOrExitsWhenBenchmarkedLeavesTheProgramAndItsReport)
{
    LoadAll({FIXTURE_CRASH_TIMED, FIXTURE_EXIT_TIMED});
    TMainForm main;
    const struct {
        const char* Name;
        const char* Box;
    } cases[] = {
        {"FixtureCrashTimed",
         "FixtureCrashTimed: crashed with SIGSEGV while timed on bitmap 5 (1234 x 896 at factor 4)"},
        {"FixtureExitTimed", "FixtureExitTimed: called exit(0) while timed on bitmap 4 (1024 x 768 at factor 3)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        main.ClearButton->click();
        // A built-in function gives the report a line that the candidate's fault must not disturb.
        main.FunctionSelectionButtons->button(kScaleDownFunctionCount - 1)->click();
        main.BenchmarkButton->click();
        ASSERT_EQ(main.Commands().Report().Count(), 1);
        // The line holds a measured score, so it is kept for comparison instead of being spelled
        // out.
        const std::string earlier = LineOf(main, 0);

        MainItem(main, c.Name)->click();
        TSeenBox seen;
        EXPECT_EQ(DriveModals([&] { main.BenchmarkButton->click(); }, {RecordBox(seen)}), 1);
        // rfind with position 0 can match only at the start, so the box may go on after this text.
        EXPECT_EQ(seen.Text.toStdString().rfind(c.Box, 0), 0u) << seen.Text.toStdString();
        EXPECT_EQ(seen.Icon, QMessageBox::Critical);
        ASSERT_EQ(main.Commands().Report().Count(), 2);
        EXPECT_EQ(LineOf(main, 0), earlier);
        // A failed benchmark writes Failed and 9999, where a failed validation writes Failed
        // alone.
        EXPECT_EQ(LineOf(main, 1), std::string(c.Name) + "\t" + AlignmentTag(SelectedScaleDown) + "\tFailed\t9999");
        EXPECT_EQ(main.BenchmarkButton->text(), "Benchmark");

        // The window still times: the last of the eleven once more.
        main.FunctionSelectionButtons->button(kScaleDownFunctionCount - 1)->click();
        main.BenchmarkButton->click();
        EXPECT_EQ(main.Commands().Report().Count(), 3);
    }
}

TEST_F(CandidateWindowsTest, BothWindowsAnswerTheDesktopWhileACandidateIsValidated)
{
    // A hang runs to the time limit in its child process; the windows must not freeze meanwhile.
    // A timer stands for the desktop's events: it fires only where a window processes events,
    // and says whether the command was still running then.
    SetCandidateTimeLimit(1500ms);
    QTemporaryDir folder;
    const QString path = folder.filePath("picture.png");
    QImage picture(16, 12, QImage::Format_RGB32);
    picture.fill(Qt::gray);
    ASSERT_TRUE(picture.save(path));
    const struct {
        const char* Name;
        bool Main;
        void (*Start)(TMainForm&, TImageForm&);
    } cases[] = {
        {"Validate", true, [](TMainForm& Main, TImageForm&) { Main.ValidateButton->click(); }},
        {"Benchmark, which validates first", true, [](TMainForm& Main, TImageForm&) { Main.BenchmarkButton->click(); }},
        {"a scale-down, which validates first", false,
         [](TMainForm&, TImageForm& Image) { Image.ScaleDownButton->click(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // Loading the fixture afresh in each case drops the verdict of the case before, so that
        // the command has to validate it and meets the hang.
        ForgetCandidates();
        LoadAll({FIXTURE_HANG});
        // The service passed in returns 10.0 at once, so nothing here spends time on a real
        // benchmark.
        TMainForm main(TCommandServices{[] { return 10.0; }, {}, {}});
        TImageForm image;
        std::vector<std::string> errors;
        // The image window asks for its picture and reports its errors through these two
        // functions; replacing them keeps it from opening dialogs that nobody would answer.
        image.ChoosePictureFile = [&] { return path; };
        image.ShowError = [&](const std::string& Message) { errors.push_back(Message); };
        image.SpeedButton1->click();
        image.ScaleEdit->setText("2");
        // A real click would already validate the candidate and wait out the hang before the timer
        // is set.
        PreselectImageItem(image, *FindScaleDown("FixtureHang"));
        MainItem(main, "FixtureHang")->click();

        // Empty means that the timer never fired, false that it fired only when the command was no
        // longer running.
        std::optional<bool> runningWhenTheTimerFired;
        // 300 ms lies well inside the 1500 ms limit, so the candidate is still hanging when the
        // timer is due.
        QTimer::singleShot(300, [&] {
            // The main window marks a running command by the button's caption, the image window by
            // disabling its button.
            runningWhenTheTimerFired =
                c.Main ? main.ValidateButton->text() == "Running" || main.BenchmarkButton->text() == "Running"
                       : !image.ScaleDownButton->isEnabled();
        });
        TSeenBox seen;
        // The number of boxes is not checked: the image window's error goes to ShowError and opens
        // none.
        DriveModals([&] { c.Start(main, image); }, {RecordBox(seen)});
        ASSERT_TRUE(runningWhenTheTimerFired.has_value());
        EXPECT_TRUE(*runningWhenTheTimerFired) << "no event was processed while the candidate was validated";
        if (c.Main) {
            EXPECT_TRUE(seen.Text.contains("FixtureHang")) << seen.Text.toStdString();
        } else {
            ASSERT_EQ(errors.size(), 1u);
            EXPECT_NE(errors[0].find("FixtureHang"), std::string::npos) << errors[0];
        }
    }
}

TEST_F(CandidateWindowsTest, ALoopSaysOnceWhyACandidateWasNotTimed)
{
    LoadAll({FIXTURE_CRASH});
    TMainForm main(TCommandServices{[] { return 10.0; }, {}, {}});
    TSeenBox seen;
    // Bench Test comes back to the crashing candidate in its loop, yet only one box may open. A
    // second handler is supplied so that another box would be answered and counted.
    EXPECT_EQ(DriveModals([&] { main.BenchTestButton->click(); }, {RecordBox(seen), RecordBox(seen)}), 1);
    EXPECT_EQ(seen.Text.toStdString(),
              "FixtureCrash: not run: it failed validation (crashed with SIGSEGV in TestSmallRandom while scaling a 2 "
              "x 2 bitmap at factor 2.7, rows bottom-up)");
    const int count = kScaleDownFunctionCount + 1;
    // With eleven functions built in, count is 12 and the report has 12 * 13 = 156 lines: the
    // refused candidate does not shorten the loop.
    EXPECT_EQ(main.Commands().Report().Count(), count * (count + 1));
    EXPECT_EQ(main.BenchTestButton->text(), "Bench Test");
}

TEST_F(CandidateWindowsTest, TheImageWindowScalesWithACandidateOnceItPassedAndRefusesOneThatFails)
{
    LoadAll({EXAMPLE_CANDIDATE, FIXTURE_CRASH});
    QTemporaryDir folder;
    QImage picture(64, 48, QImage::Format_RGB32);
    // The colours change along both axes, and red and green stay within a byte, 63 * 4 = 252 and
    // 47 * 5 = 235, so a pixel taken from the wrong place would show in the difference.
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x) picture.setPixel(x, y, qRgb(x * 4, y * 5, (x * y) % 256));
    const QString path = folder.filePath("picture.png");
    ASSERT_TRUE(picture.save(path));

    TImageForm image;
    std::vector<std::string> errors;
    image.ChoosePictureFile = [&] { return path; };
    image.ShowError = [&](const std::string& Message) { errors.push_back(Message); };
    image.SpeedButton1->click();
    image.ScaleEdit->setText("2");
    image.DifferenceCheckBox->setChecked(true);
    image.RadioGroup1Items->button(*FindScaleDown("ScaleDownExampleBox"))->click();
    ASSERT_TRUE(errors.empty()) << errors.front();
    // Edit3 holds the height and Edit4 the width: 48 / 2 and 64 / 2.
    EXPECT_EQ(image.Edit3->text(), "24");
    EXPECT_EQ(image.Edit4->text(), "32");
    EXPECT_TRUE(image.DifferenceLabel->text().startsWith("0 of 768 pixels differ"))
        << image.DifferenceLabel->text().toStdString();
    // Passing is recorded in the candidate, so later runs need not validate it again.
    EXPECT_TRUE(FindCandidate(std::string_view("ScaleDownExampleBox"))->Validated);

    image.RadioGroup1Items->button(*FindScaleDown("FixtureCrash"))->click();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0],
              "FixtureCrash: not run: it failed validation (crashed with SIGSEGV in TestSmallRandom while scaling a 2 "
              "x 2 bitmap at factor 2.7, rows bottom-up)");
    EXPECT_TRUE(image.ScaleDownButton->isEnabled()) << "the window goes on";
}

TEST_F(CandidateWindowsTest, EscEndsAHungCandidatesValidateOrBenchmarkAtOnceAndTheStatusLineSaysSo)
{
    // The time limit stays a minute: what ends the run is the Esc, whose message says so, not the
    // limit's.
    LoadAll({FIXTURE_HANG});
    const struct {
        const char* Name;
        // A pointer to member, because the window it is applied to is made anew in each case.
        QPushButton* TMainForm::*Button;
        const char* Outcome;
        const char* Progress;
    } cases[] = {
        {"Validate", &TMainForm::ValidateButton, "Failed", "Validate stopped: FixtureHang gave no result"},
        {"Benchmark, in the validation before its timing", &TMainForm::BenchmarkButton, "Failed\t9999",
         "Benchmark stopped: FixtureHang gave no result"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TMainForm main(TCommandServices{[] { return 10.0; }, {}, {}});
        MainItem(main, "FixtureHang")->click();
        QPushButton* button = main.*c.Button;
        // The key can take effect only if the command processes events while the candidate hangs.
        // It is queued to the button that started the run.
        QTimer::singleShot(300, [&] { QueueKey(button, Qt::Key_Escape); });
        EXPECT_EQ(DriveModals([&] { button->click(); }, {}), 0) << "a stop the user asked for needs no box";
        ASSERT_EQ(main.Commands().Report().Count(), 1);
        EXPECT_EQ(LineOf(main, 0), std::string("FixtureHang\t") + AlignmentTag(SelectedScaleDown) + "\t" + c.Outcome);
        EXPECT_EQ(main.ProgressLabel->text().toStdString(), c.Progress);
        // Name is a char pointer, so one side must be a std::string for the comparison to look at
        // the text.
        EXPECT_EQ(button->text(), c.Name == std::string("Validate") ? "Validate" : "Benchmark");
    }
    // A stop is no verdict: the next run validates it again, and runs into the limit now.
    SetCandidateTimeLimit(1500ms);
    TMainForm main;
    MainItem(main, "FixtureHang")->click();
    TSeenBox seen;
    // A box opens this time, since the limit and not the user ended the run.
    EXPECT_EQ(DriveModals([&] { main.ValidateButton->click(); }, {RecordBox(seen)}), 1);
    EXPECT_TRUE(seen.Text.startsWith("FixtureHang: no result after 1.5 s")) << seen.Text.toStdString();
}

// A candidate's library in a folder of its own, rebuilt as a linker writes it: a new file put in
// the old one's place.
class RebuiltCandidate {
public:
    RebuiltCandidate() : file_(std::filesystem::path(folder_.path().toStdString()) / "mine.so") {}
    const std::filesystem::path& File() const { return file_; }
    void Build(const char* Fixture) const
    {
        const std::filesystem::path next = file_.string() + ".new";
        // The copy goes to a second name first. Writing over the library in place would change the
        // file that a loaded candidate may still have mapped, while a rename gives the path a new
        // file and leaves the old one to its users.
        std::filesystem::copy_file(Fixture, next, std::filesystem::copy_options::overwrite_existing);
        std::filesystem::rename(next, file_);
    }

private:
    // Declared before file_, whose initialiser reads the folder's path; members are built in the
    // order of declaration.
    QTemporaryDir folder_;
    std::filesystem::path file_;
};

// A 64 x 48 picture, which the image window scales to 32 x 24 at factor 2.
QImage GreenPicture()
{
    QImage picture(64, 48, QImage::Format_RGB32);
    picture.fill(qRgb(10, 200, 30));
    return picture;
}

// Both windows as a reload meets them: the image window showing Picture at factor 2 with its
// errors collected, the main window on screen.
struct TBothWindows {
    explicit TBothWindows(const QString& Picture)
    {
        // The main window has to know the image window so that a reload pressed in one reaches
        // both lists.
        Main.SetImageForm(&Image);
        // Captured by value: the caller's string need not outlive the constructor call.
        Image.ChoosePictureFile = [Picture] { return Picture; };
        // The lambda keeps this, so the struct must stay where it was built.
        Image.ShowError = [this](const std::string& Message) { Errors.push_back(Message); };
        Image.SpeedButton1->click();
        Image.ScaleEdit->setText("2");
        Main.show();
    }
    TMainForm Main;
    TImageForm Image;
    std::vector<std::string> Errors;
};

// Ctrl+R in Form's window; returns the text of the box it opened, empty when none.
std::string PressCtrlR(TMainForm& Form)
{
    // A key reaches the program's shortcuts only in its active window, which a box took.
    Form.activateWindow();
    // Without the wait the key could arrive while another window is still active and would do
    // nothing.
    EXPECT_TRUE(QTest::qWaitForWindowActive(&Form));
    TSeenBox seen;
    DriveModals([&] { QTest::keyClick(&Form, Qt::Key_R, Qt::ControlModifier); }, {RecordBox(seen)});
    return seen.Text.toStdString();
}

TEST_F(CandidateWindowsTest, CtrlRReloadsARebuiltCandidateRunsItsNewCodeAndMarksTheOldBuildsLines)
{
    RebuiltCandidate library;
    library.Build(FIXTURE_CORRECT);
    LoadAll({library.File().c_str()});
    TMainForm main;
    main.show();
    // The shortcut needs a window on screen, unlike the button clicks in the tests above.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&main));
    MainItem(main, "FixtureCorrect")->click();
    EXPECT_TRUE(MainItem(main, "FixtureCorrect")->toolTip().contains("Ctrl+R")) << "where the user sees it";
    // The rebuilt library must give the same tag, as the lines of later builds are compared with
    // it as well.
    const std::string tag(1, AlignmentTag(SelectedScaleDown));
    TReportLines& report = main.Commands().Report();
    // Validate, its line; a failure's box is closed.
    const auto validate = [&] {
        // The number of boxes is left unchecked here, as the same lambda validates builds that
        // pass and one that fails.
        TSeenBox seen;
        DriveModals([&] { main.ValidateButton->click(); }, {RecordBox(seen)});
        return LineOf(main, report.Count() - 1);
    };
    ASSERT_EQ(validate(), "FixtureCorrect\t" + tag + "\tPassed");
    // Two timed runs of this build, which a spread must never set against the next build's.
    report.Add("FixtureCorrect\t" + tag + "\t40", {40.25, 1, 0, 11});
    // A line of another function between the candidate's own shows that marking goes by name. In
    // the braces the exact score comes first and the run last, as the checks after the reload read
    // them.
    report.Add("ScaleDownJVXPas1\t0\t30", {30.5, 1, 0, 1});
    report.Add("FixtureCorrect\t" + tag + "\t41", {41.0, 1, 1, 12});

    EXPECT_EQ(PressCtrlR(main), "");
    EXPECT_EQ(main.NoticeLabel->text().toStdString(), "No candidate file changed");
    EXPECT_EQ(LineOf(main, 0), "FixtureCorrect\t" + tag + "\tPassed") << "an unchanged build keeps its lines";

    library.Build(FIXTURE_CORRECT_REBUILT_WRONG);
    // Failing validation on a reload is told in the notice line, not in a box.
    EXPECT_EQ(PressCtrlR(main), "");
    EXPECT_EQ(main.NoticeLabel->text().toStdString(),
              "Reloaded FixtureCorrect: failed validation (its results differ from the reference's in "
              "TestConstantColor: source 5x5, factor 2, rows bottom-up, first difference at column 1, row 1: "
              "reference blue 7 green 11 red 13, candidate blue 8 green 11 red 13); its 3 earlier lines are marked "
              "FixtureCorrect~1");
    EXPECT_EQ(main.NoticeLabel->toolTip(), main.NoticeLabel->text()) << "whole, where the line cuts it";
    EXPECT_EQ(main.ValidationEdit->palette().color(QPalette::Base), ToQColor(clRed))
        << "the field speaks of the new code";
    ASSERT_EQ(report.Count(), 4) << "the report keeps every line";
    EXPECT_EQ(LineOf(main, 0), "FixtureCorrect~1\t" + tag + "\tPassed");
    EXPECT_EQ(LineOf(main, 1), "FixtureCorrect~1\t" + tag + "\t40");
    EXPECT_EQ(report.Record(1).ExactScore, 40.25) << "the lines keep their records";
    EXPECT_EQ(report.Record(3).Run, 12);
    EXPECT_EQ(LineOf(main, 2), "ScaleDownJVXPas1\t0\t30") << "other names stay";
    EXPECT_TRUE(main.ReportRichEdit->toPlainText().startsWith(QString::fromStdString("FixtureCorrect~1\t")))
        << "the pane shows the marks";
    EXPECT_EQ(validate(), "FixtureCorrect\t" + tag + "\tFailed") << "the new code is the one that runs";

    // The same content as the first build still counts as a change from the build now loaded, and
    // its predecessor's line gets the next number, not the first mark again.
    library.Build(FIXTURE_CORRECT);
    EXPECT_EQ(PressCtrlR(main), "");
    EXPECT_EQ(main.NoticeLabel->text().toStdString(),
              "Reloaded FixtureCorrect: passed validation; its earlier line is marked FixtureCorrect~2");
    EXPECT_EQ(LineOf(main, 4), "FixtureCorrect~2\t" + tag + "\tFailed");
    EXPECT_EQ(LineOf(main, 0), "FixtureCorrect~1\t" + tag + "\tPassed") << "the first build's mark stays";
    EXPECT_EQ(validate(), "FixtureCorrect\t" + tag + "\tPassed");

    // Each build is a function of its own to the analyses and Clean Results.
    report.Add("FixtureCorrect\t" + tag + "\t80");
    // Clean Results leaves one line per name here. The first build's three lines shrink to one,
    // and the marks keep its 40 from being weighed against the new build's 80.
    main.CleanResultsButton->click();
    std::vector<std::string> names;
    for (int i = 0; i < report.Count(); ++i) names.emplace_back(FunctionNameOf(LineOf(main, i)));
    EXPECT_EQ(names,
              (std::vector<std::string>{"FixtureCorrect~1", "ScaleDownJVXPas1", "FixtureCorrect~2", "FixtureCorrect"}));
}

TEST_F(CandidateWindowsTest, CtrlRBringsAWithdrawnCandidateBackIntoBothListsOnceItsFileIsALibraryAgain)
{
    QTemporaryDir folder;
    const QString path = folder.filePath("picture.png");
    ASSERT_TRUE(GreenPicture().save(path));

    const struct {
        const char* Name;
        const char* Fixture;
        bool SameBuild;       // its earlier line stays its own, and it passes
        std::string Verdict;  // the status line's start
        std::string Marked;   // its end, and the earlier line's name
    } cases[] = {
        {"the build it had", FIXTURE_CORRECT, true, "Reloaded FixtureCorrect: passed validation", "FixtureCorrect"},
        {"another build", FIXTURE_CORRECT_REBUILT_WRONG, false, "Reloaded FixtureCorrect: failed validation (",
         "its earlier line is marked FixtureCorrect~1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // A fresh folder per case, so no earlier build lies at the path.
        RebuiltCandidate library;
        library.Build(FIXTURE_CORRECT);
        LoadAll({library.File().c_str(), EXAMPLE_CANDIDATE});
        {
            TBothWindows windows(path);
            TMainForm& main = windows.Main;
            TImageForm& image = windows.Image;
            std::vector<std::string>& errors = windows.Errors;
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&main));
            // The example's row is where the returning candidate must appear: with the first gone,
            // the example moves up and the candidate comes back behind it.
            const QRect secondCandidatePlace = MainItem(main, "ScaleDownExampleBox")->geometry();
            const QRect listPlace = main.FunctionSelectionRadioGroup->geometry();
            const QSize windowSize = main.size();
            // The widget that follows the last item in the focus chain. Once the candidate is
            // last, it has to lead there too.
            QWidget* const afterItems = MainItem(main, "ScaleDownExampleBox")->nextInFocusChain();
            MainItem(main, "FixtureCorrect")->click();
            TSeenBox seen;
            DriveModals([&] { main.ValidateButton->click(); }, {RecordBox(seen)});
            const std::string tag(1, AlignmentTag(SelectedScaleDown));
            ASSERT_EQ(LineOf(main, 0), "FixtureCorrect\t" + tag + "\tPassed");
            // Selected in both windows, so that the withdrawal has to move both selections.
            image.RadioGroup1Items->button(kFirstCandidate)->click();

            // Caught while the linker writes it: withdrawn, told once.
            std::filesystem::resize_file(library.File(), 0);
            // An empty file is no library, so the candidate leaves the registry and a box gives
            // the reason.
            EXPECT_NE(PressCtrlR(main).find("is not a shared library"), std::string::npos);
            ASSERT_FALSE(FindScaleDown("FixtureCorrect"));
            EXPECT_EQ(PressCtrlR(main), "") << "no box for the same reason again";
            EXPECT_EQ(main.NoticeLabel->text().toStdString(),
                      "No candidate file changed; FixtureCorrect stays withdrawn (is not a shared library)");

            library.Build(c.Fixture);
            EXPECT_EQ(PressCtrlR(main), "");
            const std::string notice = main.NoticeLabel->text().toStdString();
            EXPECT_TRUE(notice.starts_with(c.Verdict)) << notice;
            // For the same build the notice is exactly the verdict, with no word about marked
            // lines.
            if (c.SameBuild)
                EXPECT_EQ(notice, c.Verdict) << "the lines are the same build's";
            else
                EXPECT_TRUE(notice.ends_with(c.Marked)) << notice;
            // Takes the last word of Marked. Without a space rfind gives npos, and npos + 1 wraps
            // to 0, so FixtureCorrect is taken whole.
            EXPECT_EQ(FunctionNameOf(LineOf(main, 0)), c.Marked.substr(c.Marked.rfind(' ') + 1));

            // Back at the end of both lists, in the row the list kept free; the rest stays.
            for (TFunctionList* list : {main.FunctionSelectionRadioGroup, image.RadioGroup1}) {
                ASSERT_EQ(list->ItemCount(), kScaleDownFunctionCount + 2);
                EXPECT_EQ(list->ItemIndex(), 0) << "the selection stays where the withdrawal put it";
                QAbstractButton* item = list->Items()->button(kFirstCandidate + 1);
                EXPECT_EQ(item->objectName(), "FixtureCorrect");
                EXPECT_EQ(item->text(), "FixtureCorrect");
                // The image window is never shown, so isVisible() would be false for its items;
                // isVisibleTo tells whether the item would appear if the list did.
                EXPECT_TRUE(item->isVisibleTo(list));
                EXPECT_FALSE(item->isChecked());
                EXPECT_TRUE(item->toolTip().contains(QString::fromStdString(library.File().string())));
                EXPECT_TRUE(TFunctionList::IsCandidateItem(item));
                EXPECT_EQ(list->Items()->button(kFirstCandidate)->objectName(), "ScaleDownExampleBox");
            }
            EXPECT_EQ(MainItem(main, "FixtureCorrect")->geometry(), secondCandidatePlace);
            EXPECT_EQ(main.FunctionSelectionRadioGroup->geometry(), listPlace);
            EXPECT_EQ(main.size(), windowSize) << "the layout does not change";
            EXPECT_EQ(MainItem(main, "FixtureCorrect")->nextInFocusChain(), afterItems) << "Tab leaves it as the list";
            EXPECT_EQ(MainItem(main, "ScaleDownExampleBox")->nextInFocusChain(), MainItem(main, "FixtureCorrect"));
            EXPECT_EQ(SelectedScaleDown, ScaleDownFunctions()[0].Function);

            // It runs from its new place in both windows.
            MainItem(main, "FixtureCorrect")->click();
            // Looked up again, because a reload can give the candidate another function address.
            EXPECT_EQ(SelectedScaleDown, FindCandidate(std::string_view("FixtureCorrect"))->Function);
            DriveModals([&] { main.ValidateButton->click(); }, {RecordBox(seen)});
            EXPECT_EQ(LineOf(main, main.Commands().Report().Count() - 1),
                      "FixtureCorrect\t" + tag + (c.SameBuild ? "\tPassed" : "\tFailed"));
            // Emptied so that a 24 can come only from the click that follows.
            image.Edit3->clear();
            image.RadioGroup1Items->button(kFirstCandidate + 1)->click();
            EXPECT_EQ(image.RadioGroup1->ItemIndex(), kFirstCandidate + 1);
            if (c.SameBuild) {
                EXPECT_EQ(image.Edit3->text(), "24");
                EXPECT_TRUE(errors.empty()) << errors.front();
            } else {
                ASSERT_EQ(errors.size(), 1u);
                EXPECT_TRUE(errors[0].starts_with("FixtureCorrect: not run: it failed validation")) << errors[0];
            }
        }
        // Comes only after the scope above has destroyed the windows, whose items stand for the
        // registered candidates.
        ForgetCandidates();
    }
}

TEST_F(CandidateWindowsTest, CtrlRTakesAFileThatCanNoLongerBeTakenOffBothListsWithItsReason)
{
    QTemporaryDir folder;
    const QString path = folder.filePath("picture.png");
    ASSERT_TRUE(GreenPicture().save(path));

    const struct {
        const char* Name;
        // Changes the library on disk between loading and the reload, each time in a way that
        // makes the reload refuse it.
        std::function<void(const RebuiltCandidate&)> Change;
        std::string Reason;
    } cases[] = {
        {"another name", [](const RebuiltCandidate& Library) { Library.Build(FIXTURE_CRASH); },
         "gives the name FixtureCrash now"},
        {"no longer trusted",
         [](const RebuiltCandidate& Library) {
             // Puts different code in place first, so the reload finds a changed file, then adds
             // the write permission that it is refused for.
             Library.Build(FIXTURE_CORRECT_REBUILT_WRONG);
             std::filesystem::permissions(Library.File(), std::filesystem::perms::others_write,
                                          std::filesystem::perm_options::add);
         },
         "can be written by others"},
        {"gone", [](const RebuiltCandidate& Library) { std::filesystem::remove(Library.File()); },
         "cannot be read: No such file or directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        RebuiltCandidate library;
        library.Build(FIXTURE_CORRECT);
        // The example after it, whose item must move up into the gap and still run the example.
        LoadAll({library.File().c_str(), EXAMPLE_CANDIDATE});
        TCandidate* loaded = FindCandidate(std::string_view("FixtureCorrect"));
        ASSERT_TRUE(loaded && loaded->Host);
        // Taken now, because the reload removes the candidate that loaded points to.
        const pid_t pid = loaded->Host->Pid();
        // A weak pointer, since a shared one would keep the host alive and the check for its end
        // could not hold.
        const std::weak_ptr<TCandidateHostProcess> host = loaded->Host;
        {
            TBothWindows windows(path);
            TMainForm& main = windows.Main;
            TImageForm& image = windows.Image;
            std::vector<std::string>& errors = windows.Errors;
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&main));
            const QRect firstCandidatePlace = MainItem(main, "FixtureCorrect")->geometry();
            const QRect listPlace = main.FunctionSelectionRadioGroup->geometry();
            MainItem(main, "FixtureCorrect")->click();
            image.RadioGroup1Items->button(kFirstCandidate)->click();
            ASSERT_TRUE(errors.empty()) << errors.front();

            // The click before filled it; emptied, it shows whether the withdrawal runs the
            // scale-down again.
            image.Edit3->clear();
            c.Change(library);
            const std::string box = PressCtrlR(main);
            EXPECT_TRUE(box.starts_with("candidate " + library.File().string() + " refused: ")) << box;
            EXPECT_NE(box.find(c.Reason), std::string::npos) << box;
            EXPECT_TRUE(box.ends_with("; FixtureCorrect is taken off the lists.")) << box;
            EXPECT_EQ(main.NoticeLabel->text().toStdString(), "No candidate reloaded");

            EXPECT_EQ(FindCandidate(std::string_view("FixtureCorrect")), nullptr);
            EXPECT_TRUE(host.expired()) << "its host ends";
            // Signal 0 is not delivered; kill only tells whether the process can be found. A child
            // that ended but was not waited for would still be found, so this also needs the
            // process to have been reaped.
            EXPECT_NE(::kill(pid, 0), 0) << "and its process with it";
            EXPECT_FALSE(FindScaleDown("FixtureCorrect"));
            for (TFunctionList* list : {main.FunctionSelectionRadioGroup, image.RadioGroup1}) {
                ASSERT_EQ(list->ItemCount(), kScaleDownFunctionCount + 1);
                EXPECT_EQ(list->ItemIndex(), 0) << "the selection moves to the first item";
                EXPECT_EQ(list->Items()->button(kFirstCandidate)->objectName(), "ScaleDownExampleBox");
                // The button must be gone from the list, not just hidden.
                EXPECT_EQ(list->findChild<QAbstractButton*>("FixtureCorrect"), nullptr);
            }
            // The example moves up into the gap, while the list keeps its height with a free row
            // at the end.
            EXPECT_EQ(MainItem(main, "ScaleDownExampleBox")->geometry(), firstCandidatePlace);
            EXPECT_EQ(main.FunctionSelectionRadioGroup->geometry(), listPlace) << "nothing else in the window moves";
            EXPECT_EQ(SelectedScaleDown, ScaleDownFunctions()[0].Function);
            EXPECT_EQ(image.Edit3->text(), "24") << "the result is the first item's now";
            EXPECT_TRUE(errors.empty()) << errors.front();

            // The candidate after it runs from its new place in both windows.
            MainItem(main, "ScaleDownExampleBox")->click();
            TSeenBox seen;
            // No box means that the validation passed. A button still tied to its old index would
            // not run the example.
            EXPECT_EQ(DriveModals([&] { main.ValidateButton->click(); }, {RecordBox(seen)}), 0)
                << seen.Text.toStdString();
            // This is the first line of the report, as the withdrawn candidate was never validated
            // with this window's button.
            EXPECT_EQ(FunctionNameOf(LineOf(main, 0)), "ScaleDownExampleBox");
            EXPECT_TRUE(LineOf(main, 0).ends_with("\tPassed"));
            image.RadioGroup1Items->button(kFirstCandidate)->click();
            EXPECT_TRUE(errors.empty()) << errors.front();
        }
        ForgetCandidates();
    }
}
