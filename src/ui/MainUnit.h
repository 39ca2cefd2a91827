#pragma once

// The main window: the function list, the command buttons, the report pane and the analysis
// fields. It binds every control to the shared commands (TMainCommands) and shows what they
// report through IMainView; it holds no command logic of its own.

#include <QButtonGroup>
#include <QCheckBox>
#include <QFileDialog>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>
#include <QWidget>
#include <memory>
#include <string>
#include <vector>

#include "commands/Commands.h"
#include "ui/FormStyle.h"
#include "ui/FunctionList.h"

class QPrinter;
class TChartForm;
class TDrawingBudget;
class TScreenFit;
class QScrollArea;
class TImageForm;

class TMainForm : public QWidget, public IMainView {
    Q_OBJECT
public:
    // Builds the window with the real validation and timing, and runs FormCreate.
    explicit TMainForm(QWidget* Parent = nullptr);
    // The same with the commands' services replaced (tests time nothing real this way); a
    // service left empty is the real one.
    explicit TMainForm(TCommandServices Services, QWidget* Parent = nullptr);
    ~TMainForm() override;

    // The image window that ShowImageFormSpeedButton brings up; not owned, may be null. The
    // image window then does not keep the program alive: closing this window ends it.
    void SetImageForm(TImageForm* ImageForm);

    TMainCommands& Commands() { return *commands_; }
    // The chart window ShowChartFormSpeedButton brings up; null until the first click. Owned by
    // this window.
    TChartForm* ChartForm() const { return chartForm_.get(); }

    // IMainView
    int ItemCount() const override;
    std::string ItemText(int Index) const override;
    int ItemIndex() const override;
    void SetItemIndex(int Index) override;
    bool AlignmentVariantsChecked() const override;
    bool DeepValidationChecked() const override;
    // Kept until the handler ends, then shown in a box whose text can be copied.
    void ShowValidationFailures(const std::string& Text) override;
    std::string Caption(TCommandButton Button) const override;
    void SetCaption(TCommandButton Button, const std::string& Caption) override;
    void SetValidationColor(TColor Color) override;
    void SetRuntimeText(const std::string& Text) override;
    void ShowAnalysis(const TAnalysisFields& Fields) override;
    void RepaintNow() override;
    void ShowProgress(const std::string& Text) override;
    void ShowNotice(const std::string& Text) override;

    // Empties the text of every line edit of the window; the report keeps its lines.
    void ClearEdits();

    // Prints the whole report on Printer, which the caller has set up (a PDF printer in tests),
    // as the pane shows it (see PrintReport in ReportPrinting.h). An empty report prints nothing.
    void PrintReport(QPrinter& Printer);

    // The handlers, one per control, as the buttons run them. Each lets its exceptions out; the
    // controls run them through RunHandler, which shows what escapes.
    void ValidateButtonClick();
    void BenchmarkButtonClick();
    void ValidateAllButtonClick();
    void BenchmarkAllButtonClick();
    void BenchTestButtonClick();
    void SpreadTestButtonClick();
    void CleanResultsButtonClick();
    void ClearButtonClick();
    // Ctrl+R: reloads the candidates whose files changed; a withdrawn candidate leaves both
    // windows' lists, and a box names the files not taken again with their reasons. One whose
    // file can be taken again comes back at the end of both lists, unselected.
    void ReloadCandidatesKeyPress();
    void SaveReportSpeedButtonClick();
    void PrintReportSpeedButtonClick();
    void ShowImageFormSpeedButtonClick();
    void ShowChartFormSpeedButtonClick();
    void MaxSpreadBenchPercentageEditClick();
    void FunctionSelectionRadioGroupClick();

    // The layout's client area above the status line, which holds every control of the layout
    // at its place, in a scroll area whose bars show only when the window is smaller than the
    // layout (on a small screen).
    QScrollArea* LayoutScrollArea = nullptr;
    QWidget* Content = nullptr;
    // The controls, named as their objectName says. Owned by the window.
    QFrame* Panel1 = nullptr;
    QToolButton* SaveReportSpeedButton = nullptr;
    QToolButton* PrintReportSpeedButton = nullptr;
    QToolButton* ShowImageFormSpeedButton = nullptr;
    QToolButton* ShowChartFormSpeedButton = nullptr;
    QLabel* Label1 = nullptr;
    QLineEdit* ValidationEdit = nullptr;
    QPushButton* ValidateButton = nullptr;
    QLabel* Label2 = nullptr;
    QLineEdit* RuntimeEdit = nullptr;
    QPushButton* BenchmarkButton = nullptr;
    TFunctionList* FunctionSelectionRadioGroup = nullptr;
    // FunctionSelectionRadioGroup's items: the eleven, ids 0 to 10, then the candidates.
    QButtonGroup* FunctionSelectionButtons = nullptr;
    QPlainTextEdit* ReportRichEdit = nullptr;
    QPushButton* ClearButton = nullptr;
    QPushButton* ValidateAllButton = nullptr;
    QPushButton* BenchmarkAllButton = nullptr;
    QLabel* Label3 = nullptr;
    QLineEdit* Bench1Edit = nullptr;
    QLabel* Label4 = nullptr;
    QLineEdit* Bench2Edit = nullptr;
    QLabel* Label5 = nullptr;
    QLineEdit* MaxSpreadBenchPercentageEdit = nullptr;
    QLabel* Label6 = nullptr;
    QLineEdit* FunctionNameEdit = nullptr;
    QPushButton* SpreadTestButton = nullptr;
    QPushButton* BenchTestButton = nullptr;
    QLabel* Label7 = nullptr;
    QLineEdit* AlignMaxSpreadBenchPercentageEdit = nullptr;
    QLabel* Label8 = nullptr;
    QLineEdit* AlignFunctionName1Edit = nullptr;
    QLabel* Label9 = nullptr;
    QLineEdit* AlignFunctionName2Edit = nullptr;
    QPushButton* CleanResultsButton = nullptr;
    QPushButton* BitBtn1 = nullptr;
    QFileDialog* SaveDialog = nullptr;
    // Under the function list, in space the layout leaves free: Bench Test then runs the four
    // alignment variants of the checked item in place of the eleven.
    QCheckBox* AlignmentVariantsCheckBox = nullptr;
    // Below it, in the same free space: Validate and Validate All then also run the deep
    // validation after the four series.
    QCheckBox* DeepValidationCheckBox = nullptr;
    // Below the controls: the priority notice on the left, the loop commands' progress on the
    // right. Placed by hand, not by a layout: a command repaints at once at its set points, before
    // a layout pass would have followed a text set since.
    QFrame* StatusLine = nullptr;
    QLabel* NoticeLabel = nullptr;
    QLabel* ProgressLabel = nullptr;

    // The client size the layout is drawn for (outer 800 x 576 with the classic frame), with
    // no candidate loaded.
    static constexpr int kClientWidth = 792;
    static constexpr int kClientHeight = 549;
    // The distance between two items of the function list, as the eleven are spread over it
    // below its caption.
    static constexpr int kItemPitch = (433 - 16 - 8) / kScaleDownFunctionCount;
    // How much taller the function list and the window are than the designer's: one item pitch
    // per candidate.
    int ListGrowth() const { return FunctionSelectionRadioGroup->Growth(); }

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override;
    void showEvent(QShowEvent* Event) override;
    void resizeEvent(QResizeEvent* Event) override;
    void closeEvent(QCloseEvent* Event) override;

private:
    void CreateControls();
    void ChooseFont();
    void SetTabOrder();
    void ConnectControls();
    void FormCreate();
    void SetReportTabStops();
    void RefreshReport();
    // Brings the pane's text in line with the report, replacing only the lines that changed.
    void ShowReportLines();
    void ReportChanged();

    void PlaceStatusLine();
    void ShowCandidateFaults();
    // The error box over the main window, its text in the state file while it is up.
    void ShowMainErrorBox(const std::string& Text);
    void ShowPendingValidationFailures();

    // Runs a handler; an exception that leaves it is shown in an error box and goes no further,
    // since no failure of one command may end the program.
    template <typename Handler>
    void RunHandler(Handler&& Run);
    // Only when the environment names a file in SCALEDOWN_BENCHMARK_STATE_FILE, for tests that
    // drive the real program from outside: writes whether a command runs, the status line and
    // the report there (and the chart's notes while it is shown), when the window is shown, when
    // a command draws the window (at most once a frame), after every handler and when the chart
    // changes outside a command; and an error box's text while the box is up.
    void WriteStateFile() const;
    // Runs one of the shared commands with the window's input held off (TCommandScope).
    void RunCommand(void (TMainCommands::*Command)());

    std::unique_ptr<TMainCommands> commands_;
    TImageForm* imageForm_ = nullptr;
    std::unique_ptr<TChartForm> chartForm_;
    bool reportDirty_ = false;
    std::vector<std::string> shownLines_;      // the report lines the pane shows
    TDrawingBudget* drawingBudget_ = nullptr;  // owned by the window, as a child
    bool refreshQueued_ = false;
    TScreenFit* screenFit_ = nullptr;  // a child of the window
    std::vector<std::string> candidateFaults_;
    std::string validationFailures_;
    QString stateFile_;
    QString boxText_;  // the error box's text while one is up
};
