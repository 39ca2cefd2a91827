#include "ui/MainUnit.h"

#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QMessageBox>
#include <QMouseEvent>
#include <QRadioButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QStyle>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextOption>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <exception>
#include <optional>
#include <utility>

#include "platform/Exception.h"
#include "scaledown/Registry.h"
#include "ui/ChartUnit.h"
#include "ui/CommandGuard.h"
#include "ui/DrawingBudget.h"
#include "ui/ImageUnit.h"
#include "ui/ReportPrinting.h"
#include "ui/ReportSaving.h"
#include "ui/ScreenFit.h"
#include "validation/Validation.h"
#include "version/Version.h"

namespace {

constexpr const char* kWindowCaption =
    "ScaleDown Benchmark & Validation Tool for Zarnic Version " SCALEDOWN_VERSION_MAJOR_MINOR;
// The test hook: names a file that receives the status line and the report (see WriteStateFile).
constexpr const char* kStateFileVariable = "SCALEDOWN_BENCHMARK_STATE_FILE";

// The report's two tab stops, in points from the left edge of the text.
constexpr double kTabStop1Points = 110;
constexpr double kTabStop2Points = 150;

constexpr int kStatusLineHeight = 20;
// Room for the longest progress text ("Benchmark All: 11 of 11 (ScaleDownJVXPas10)").
constexpr int kProgressWidth = 300;

void SetColors(QWidget* Widget, TColor Background, TColor Text)
{
    QPalette palette = Widget->palette();
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        palette.setColor(group, QPalette::Base, ToQColor(Background));
        palette.setColor(group, QPalette::Text, ToQColor(Text));
    }
    Widget->setPalette(palette);
}

}  // namespace

TMainForm::TMainForm(QWidget* Parent) : TMainForm(TCommandServices{}, Parent) {}

TMainForm::TMainForm(TCommandServices Services, QWidget* Parent)
    : QWidget(Parent),
      commands_(std::make_unique<TMainCommands>(*this, std::move(Services))),
      stateFile_(qEnvironmentVariable(kStateFileVariable))
{
    // The icons live in this static library, whose resources the linker would otherwise drop.
    Q_INIT_RESOURCE(MainUnit);
    setObjectName("MainForm");
    setWindowTitle(kWindowCaption);
    setWindowIcon(QIcon(":/MainUnit/icons/scaledown-benchmark.png"));
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, ToQColor(clBtnFace));
    setPalette(palette);

    CreateControls();
    ChooseFont();
    SetTabOrder();
    ConnectControls();
    Content->setMinimumSize(kClientWidth, kClientHeight + ListGrowth() - kStatusLineHeight);
    resize(kClientWidth, kClientHeight + ListGrowth());
    screenFit_ = new TScreenFit(this, size(), TScreenFit::TPlacement::DesktopCentre);
    PlaceStatusLine();

    drawingBudget_ = new TDrawingBudget(this);
    drawingBudget_->Watch(this);
    commands_->Report().SetOnChange([this] { ReportChanged(); });
    // A candidate that crashed, hung or wrote past its result gets a "Failed" line like any
    // failure; what happened is told in one box when the command ends. One the user stopped is
    // told by the status line alone.
    commands_->SetRunFailureObserver([this](const TRunFailure& Failure) {
        if (!Failure.IsCandidateFault || Failure.IsStop)
            return;
        const std::string line = Failure.FunctionName + ": " + Failure.Message;
        if (std::find(candidateFaults_.begin(), candidateFaults_.end(), line) == candidateFaults_.end())
            candidateFaults_.push_back(line);
    });
    SetFactorSweepMessageHook([this](const std::string& Caption, const std::string& Text) {
        // The text comes from a candidate's host, where the candidate's code runs.
        QMessageBox box(QMessageBox::NoIcon, QString::fromStdString(Caption), QString::fromStdString(Text),
                        QMessageBox::Ok, this);
        box.setTextFormat(Qt::PlainText);
        FitCaption(box);
        box.exec();
    });

    FormCreate();
}

TMainForm::~TMainForm()
{
    // The hook and the report's callback point into this window.
    SetFactorSweepMessageHook({});
    commands_->Report().SetOnChange({});
}

void TMainForm::CreateControls()
{
    // The layout's controls on a widget of their own, in a scroll area that shows bars only when
    // the window is smaller than the layout; the status line keeps to the window's bottom edge.
    Content = new QWidget;
    Content->setObjectName("MainFormContent");
    LayoutScrollArea = MakeLayoutScrollArea(this, Content, QSize(kClientWidth, kClientHeight - kStatusLineHeight));
    Content->installEventFilter(this);
    const auto place = [](QWidget* Widget, const char* Name, int Left, int Top, int Width, int Height) {
        Widget->setObjectName(Name);
        Widget->setGeometry(Left, Top, Width, Height);
    };
    const auto makeLabel = [&](QLabel*& Label, const char* Name, const char* Text, int Left, int Top, int Width) {
        Label = new QLabel(Text, Content);
        place(Label, Name, Left, Top, Width, 13);
    };
    const auto makeEdit = [&](QLineEdit*& Edit, const char* Name, int Left, int Top, bool TabStop) {
        Edit = new QLineEdit(Content);
        place(Edit, Name, Left, Top, 121, 21);
        Edit->setReadOnly(true);
        // Without a tab stop the user can still click in to select and copy.
        Edit->setFocusPolicy(TabStop ? Qt::StrongFocus : Qt::ClickFocus);
        SetColors(Edit, clInfoBk, clInfoText);
    };
    const auto makeButton = [&](QPushButton*& Button, const char* Name, const char* Text, int Left, int Top, int Width,
                                int Height) {
        Button = new QPushButton(Text, Content);
        place(Button, Name, Left, Top, Width, Height);
        Button->setAutoDefault(false);
    };
    const auto makeToolButton = [&](QToolButton*& Button, const char* Name, const char* Icon, int Left) {
        Button = new QToolButton(Panel1);
        place(Button, Name, Left, 8, 23, 22);
        Button->setAutoRaise(true);
        Button->setFocusPolicy(Qt::NoFocus);
        QIcon icon;
        icon.addFile(QString(":/MainUnit/icons/%1.png").arg(Icon), QSize(16, 16), QIcon::Normal);
        icon.addFile(QString(":/MainUnit/icons/%1-disabled.png").arg(Icon), QSize(16, 16), QIcon::Disabled);
        Button->setIcon(icon);
        Button->setIconSize(QSize(16, 16));
    };

    Panel1 = new QFrame(Content);
    place(Panel1, "Panel1", 0, 0, kClientWidth, 41);
    Panel1->setFrameStyle(QFrame::Panel | QFrame::Raised);
    Panel1->setFocusPolicy(Qt::NoFocus);
    makeToolButton(SaveReportSpeedButton, "SaveReportSpeedButton", "save-report", 16);
    makeToolButton(PrintReportSpeedButton, "PrintReportSpeedButton", "print-report", 48);
    makeToolButton(ShowImageFormSpeedButton, "ShowImageFormSpeedButton", "show-image-form", 96);
    makeToolButton(ShowChartFormSpeedButton, "ShowChartFormSpeedButton", "show-chart-form", 128);
    // The tool buttons take no focus; their keys make them reachable from the keyboard.
    SetShortcut(SaveReportSpeedButton, QKeySequence(Qt::CTRL | Qt::Key_S), "Save the report");
    SetShortcut(PrintReportSpeedButton, QKeySequence(Qt::CTRL | Qt::Key_P), "Print the report");
    SetShortcut(ShowImageFormSpeedButton, QKeySequence(Qt::CTRL | Qt::Key_I), "Show Image Form");
    SetShortcut(ShowChartFormSpeedButton, QKeySequence(Qt::CTRL | Qt::Key_G), "Show Score Chart");

    makeLabel(Label1, "Label1", "Validation", 8, 56, 46);
    makeEdit(ValidationEdit, "ValidationEdit", 8, 72, false);
    makeButton(ValidateButton, "ValidateButton", "Validate", 32, 104, 75, 25);
    makeLabel(Label2, "Label2", "Benchmark", 8, 144, 54);
    makeEdit(RuntimeEdit, "RuntimeEdit", 8, 160, false);
    makeButton(BenchmarkButton, "BenchmarkButton", "Benchmark", 32, 192, 75, 25);

    // The eleven spread evenly over the group below its caption, as a radio group lays them
    // out, with the list's growth by one pitch per candidate.
    FunctionSelectionRadioGroup = new TFunctionList("Function Selection", QRect(136, 56, 169, 433), Content);
    FunctionSelectionRadioGroup->setObjectName("FunctionSelectionRadioGroup");
    FunctionSelectionRadioGroup->LayOutItems(QRect(8, 16, 169 - 16, 433 - 16 - 8), 17);
    FunctionSelectionButtons = FunctionSelectionRadioGroup->Items();

    ReportRichEdit = new QPlainTextEdit(Content);
    place(ReportRichEdit, "ReportRichEdit", 312, 56, 329, 425);
    ReportRichEdit->setReadOnly(true);
    // The program edits the text line by line in long sessions; no one undoes it.
    ReportRichEdit->setUndoRedoEnabled(false);
    ReportRichEdit->setLineWrapMode(QPlainTextEdit::NoWrap);
    ReportRichEdit->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    ReportRichEdit->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    ReportRichEdit->setTabChangesFocus(true);
    ReportRichEdit->setFocusPolicy(Qt::ClickFocus);
    ReportRichEdit->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    SetColors(ReportRichEdit, clInfoBk, clInfoText);

    makeButton(ClearButton, "ClearButton", "Clear", 320, 488, 75, 25);
    makeButton(ValidateAllButton, "ValidateAllButton", "Validate All", 416, 488, 97, 41);
    makeButton(BenchmarkAllButton, "BenchmarkAllButton", "Benchmark All", 536, 488, 97, 41);

    makeLabel(Label3, "Label3", "Bench1", 656, 56, 37);
    makeEdit(Bench1Edit, "Bench1Edit", 656, 72, false);
    makeLabel(Label4, "Label4", "Bench2", 656, 104, 37);
    makeEdit(Bench2Edit, "Bench2Edit", 656, 120, false);
    makeLabel(Label5, "Label5", "Max Spread [%]", 656, 152, 74);
    makeEdit(MaxSpreadBenchPercentageEdit, "MaxSpreadBenchPercentageEdit", 656, 168, false);
    makeLabel(Label6, "Label6", "Function Name", 656, 200, 72);
    makeEdit(FunctionNameEdit, "FunctionNameEdit", 656, 216, false);
    makeButton(SpreadTestButton, "SpreadTestButton", "Spread Test", 680, 248, 75, 25);
    makeButton(BenchTestButton, "BenchTestButton", "Bench Test", 680, 280, 75, 25);
    makeLabel(Label7, "Label7", "Alignment Spread[%]", 656, 320, 97);
    makeEdit(AlignMaxSpreadBenchPercentageEdit, "AlignMaxSpreadBenchPercentageEdit", 656, 336, true);
    AlignMaxSpreadBenchPercentageEdit->setToolTip(
        "Spread due to differences in code alignment inclusive measurement errors");
    makeLabel(Label8, "Label8", "Function Name 1", 656, 360, 81);
    makeEdit(AlignFunctionName1Edit, "AlignFunctionName1Edit", 656, 376, true);
    makeLabel(Label9, "Label9", "Function Name 2", 656, 400, 81);
    makeEdit(AlignFunctionName2Edit, "AlignFunctionName2Edit", 656, 416, true);
    makeButton(CleanResultsButton, "CleanResultsButton", "Clean Results", 680, 456, 75, 25);
    CleanResultsButton->setToolTip("Removes multiple results from same function. Preserves the fastest result");

    makeButton(BitBtn1, "BitBtn1", "&Close", 696, 496, 75, 25);
    BitBtn1->setIcon(style()->standardIcon(QStyle::SP_DialogCloseButton));
    BitBtn1->setIconSize(QSize(16, 16));

    SaveDialog = new QFileDialog(this);
    SaveDialog->setObjectName("SaveDialog");

    // Below the function list and left of ClearButton, so that no control of the layout moves;
    // it keeps below the list when candidates make the list longer.
    AlignmentVariantsCheckBox = new QCheckBox("Alignment variants", Content);
    place(AlignmentVariantsCheckBox, "AlignmentVariantsCheckBox", 144, 492 + ListGrowth(), 161, 17);
    AlignmentVariantsCheckBox->setToolTip(
        "Bench Test runs the four alignment variants of the selected implementation (20 runs) in place of the "
        "eleven implementations");
    DeepValidationCheckBox = new QCheckBox("Deep validation", Content);
    place(DeepValidationCheckBox, "DeepValidationCheckBox", 144, 510 + ListGrowth(), 161, 17);
    DeepValidationCheckBox->setToolTip(
        "Validate and Validate All also run the deep validation after the four series: thousands of random cases, "
        "every size up to 16 x 16, the benchmark's sizes and large pictures");

    StatusLine = new QFrame(this);
    StatusLine->setObjectName("StatusLine");
    StatusLine->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    NoticeLabel = new QLabel(StatusLine);
    NoticeLabel->setObjectName("NoticeLabel");
    // The notices carry candidates' messages and loaders' reasons, which may look like markup.
    NoticeLabel->setTextFormat(Qt::PlainText);
    ProgressLabel = new QLabel(StatusLine);
    ProgressLabel->setObjectName("ProgressLabel");
    ProgressLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    PlaceStatusLine();

    for (QLabel* label : {Label1, Label2, Label3, Label4, Label5, Label6, Label7, Label8, Label9})
        label->setFocusPolicy(Qt::NoFocus);
}

void TMainForm::ChooseFont()
{
    // Every control with a caption, checked with each candidate until all fit.
    QList<QWidget*> captioned;
    for (QWidget* widget : findChildren<QWidget*>()) {
        // The save dialog is a window of its own with its own font; the status line's texts
        // are free to run; a candidate's name is the user's, and may be cut rather than shrink
        // every caption of the window.
        if (widget->window() != this || widget->parentWidget() == StatusLine || TFunctionList::IsCandidateItem(widget))
            continue;
        if (qobject_cast<QLabel*>(widget) || qobject_cast<QRadioButton*>(widget) ||
            qobject_cast<QPushButton*>(widget) || qobject_cast<QGroupBox*>(widget) || qobject_cast<QCheckBox*>(widget))
            captioned.append(widget);
    }
    setFont(FitDesignFont(captioned));
}

void TMainForm::SetTabOrder()
{
    // The table's tab order; the controls without a tab stop stay in the chain with ClickFocus,
    // so Tab passes over them.
    QWidget* const order[] = {
        BenchmarkAllButton,
        ValidateAllButton,
        BenchTestButton,
        BenchmarkButton,
        ValidateButton,
        SpreadTestButton,
        ValidationEdit,
        BitBtn1,
        ReportRichEdit,
        RuntimeEdit,
        FunctionSelectionButtons->button(0),
        Bench1Edit,
        Bench2Edit,
        ClearButton,
        MaxSpreadBenchPercentageEdit,
        FunctionNameEdit,
        AlignFunctionName1Edit,
        AlignFunctionName2Edit,
        AlignMaxSpreadBenchPercentageEdit,
        CleanResultsButton,
        // Not controls of the layout's table: after all of them.
        AlignmentVariantsCheckBox,
        DeepValidationCheckBox,
    };
    QWidget* previous = nullptr;
    for (QWidget* widget : order) {
        if (previous)
            setTabOrder(previous, widget);
        previous = widget;
        // The radio group is one stop: its items follow each other, and only the checked one
        // takes Tab.
        if (widget == FunctionSelectionButtons->button(0)) {
            for (int i = 1; i < FunctionSelectionButtons->buttons().size(); ++i) {
                setTabOrder(previous, FunctionSelectionButtons->button(i));
                previous = FunctionSelectionButtons->button(i);
            }
        }
    }
    BenchmarkAllButton->setFocus();
    ShowFocusMark(this);
}

template <typename Handler>
void TMainForm::RunHandler(Handler&& Run)
{
    // Input is discarded while a command runs, so only a route that carries none (an
    // accessibility action, say) could ask for a second handler inside it.
    if (TCommandScope::IsRunning())
        return;
    std::optional<std::string> message;
    try {
        Run();
    } catch (const std::exception& error) {
        message = error.what();
    } catch (...) {
        message = "Unknown error";
    }
    // The pane shows what the command got done before a box covers it.
    RefreshReport();
    drawingBudget_->Draw(true);
    WriteStateFile();
    if (message)
        ShowMainErrorBox(*message);
    ShowCandidateFaults();
    ShowPendingValidationFailures();
}

void TMainForm::ShowPendingValidationFailures()
{
    if (validationFailures_.empty())
        return;
    const QString text = QString::fromStdString(std::exchange(validationFailures_, {}));
    // Selectable, and one button copies it whole: the reproducing command is for a terminal.
    QMessageBox box(QMessageBox::Warning, QCoreApplication::applicationName(), text, QMessageBox::Ok, this);
    box.setObjectName("ValidationFailuresBox");
    box.setTextFormat(Qt::PlainText);
    box.setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    QPushButton* copy = box.addButton("Copy", QMessageBox::ActionRole);
    FitCaption(box);
    box.exec();
    if (box.clickedButton() == copy)
        QGuiApplication::clipboard()->setText(text);
}

void TMainForm::ShowMainErrorBox(const std::string& Text)
{
    boxText_ = QString::fromStdString(Text);
    WriteStateFile();
    ShowErrorBox(this, Text);
    boxText_.clear();
    WriteStateFile();
}

void TMainForm::ShowCandidateFaults()
{
    if (candidateFaults_.empty())
        return;
    std::string text;
    for (const std::string& line : candidateFaults_) text += (text.empty() ? "" : "\n") + line;
    candidateFaults_.clear();
    ShowMainErrorBox(text);
}

void TMainForm::WriteStateFile() const
{
    if (stateFile_.isEmpty())
        return;
    QString text = QString("Running: %1\nProgress: %2\nNotice: %3\nLines: %4\n")
                       .arg(TCommandScope::IsRunning() ? "yes" : "no", ProgressLabel->text(), NoticeLabel->text())
                       .arg(commands_->Report().Count());
    for (int i = 0; i < commands_->Report().Count(); ++i)
        text += QString::fromStdString(commands_->Report().Strings(i)) + '\n';
    // The chart after the report, while it is shown: how it pairs, and each implementation's note.
    if (chartForm_ && chartForm_->isVisible()) {
        text += "Chart: " + chartForm_->Content().Pairing + '\n';
        for (const TBoxPlotSeries& series : chartForm_->Data().Series)
            text += "Chart note: " + series.Label + '\t' + series.Note + '\n';
    }
    // Last, one line: the lines of the box joined by " | ".
    if (!boxText_.isEmpty())
        text += "Box: " + QString(boxText_).replace('\n', " | ") + '\n';
    // Replaced whole by a rename, so that a reader never sees half of it; not synced to disk,
    // which a reader on the same machine does not need and which cost a wait at every write. A
    // failure only costs the reader a state, never the window anything.
    const QString temporary = stateFile_ + ".new";
    QFile file(temporary);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(text.toUtf8()) < 0)
        return;
    file.close();
    std::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(stateFile_).constData());
}

void TMainForm::ConnectControls()
{
    const auto bind = [this](QAbstractButton* Button, void (TMainForm::*Handler)()) {
        connect(Button, &QAbstractButton::clicked, this, [this, Handler] { RunHandler([&] { (this->*Handler)(); }); });
    };
    bind(ValidateButton, &TMainForm::ValidateButtonClick);
    bind(BenchmarkButton, &TMainForm::BenchmarkButtonClick);
    bind(ValidateAllButton, &TMainForm::ValidateAllButtonClick);
    bind(BenchmarkAllButton, &TMainForm::BenchmarkAllButtonClick);
    bind(BenchTestButton, &TMainForm::BenchTestButtonClick);
    bind(SpreadTestButton, &TMainForm::SpreadTestButtonClick);
    bind(CleanResultsButton, &TMainForm::CleanResultsButtonClick);
    bind(ClearButton, &TMainForm::ClearButtonClick);
    bind(SaveReportSpeedButton, &TMainForm::SaveReportSpeedButtonClick);
    bind(PrintReportSpeedButton, &TMainForm::PrintReportSpeedButtonClick);
    bind(ShowImageFormSpeedButton, &TMainForm::ShowImageFormSpeedButtonClick);
    bind(ShowChartFormSpeedButton, &TMainForm::ShowChartFormSpeedButtonClick);
    connect(BitBtn1, &QPushButton::clicked, this, &QWidget::close);
    // From either window, whose lists both hint at it: a rebuilt candidate takes the place of
    // the code loaded without a restart.
    auto* reload = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_R), this);
    reload->setContext(Qt::ApplicationShortcut);
    connect(reload, &QShortcut::activated, this, [this] { RunHandler([this] { ReloadCandidatesKeyPress(); }); });

    // Toggled, not clicked: the selection runs only when the checked item changes, and a click
    // on the item already checked runs nothing.
    connect(FunctionSelectionButtons, &QButtonGroup::idToggled, this, [this](int, bool Checked) {
        if (!Checked)
            return;
        RunHandler([this] { FunctionSelectionRadioGroupClick(); });
    });

    MaxSpreadBenchPercentageEdit->installEventFilter(this);
}

bool TMainForm::eventFilter(QObject* Watched, QEvent* Event)
{
    // Only the panel follows the width the layout is shown at.
    if (Watched == Content && Event->type() == QEvent::Resize)
        Panel1->setGeometry(0, 0, Content->width(), Panel1->height());
    // On release, after the edit has placed its cursor from the press, so the whole-text
    // selection made here stays.
    if (Watched == MaxSpreadBenchPercentageEdit && Event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(Event)->button() == Qt::LeftButton) {
        RunHandler([this] { MaxSpreadBenchPercentageEditClick(); });
    }
    return QWidget::eventFilter(Watched, Event);
}

void TMainForm::FormCreate()
{
    commands_->Report().Clear();
    ClearEdits();
    SetReportTabStops();
    // The commands' own start-up: the report and the analysis fields empty, then the selection
    // of the checked item (0), so SelectedScaleDown is set before any command can run.
    commands_->FormCreate();
    RefreshReport();
}

void TMainForm::ClearEdits()
{
    for (QLineEdit* edit : Content->findChildren<QLineEdit*>(QString(), Qt::FindDirectChildrenOnly)) edit->clear();
}

void TMainForm::SetReportTabStops()
{
    const double pixelsPerPoint = ReportRichEdit->logicalDpiX() / 72.0;
    QTextOption option = ReportRichEdit->document()->defaultTextOption();
    option.setTabArray({kTabStop1Points * pixelsPerPoint, kTabStop2Points * pixelsPerPoint});
    option.setWrapMode(QTextOption::NoWrap);
    ReportRichEdit->document()->setDefaultTextOption(option);
}

void TMainForm::ReportChanged()
{
    // A sort makes thousands of exchanges; the pane is redrawn at the commands' repaint points
    // and when the handler ends, not on every one of them.
    reportDirty_ = true;
    if (!refreshQueued_) {
        refreshQueued_ = true;
        QTimer::singleShot(0, this, [this] {
            refreshQueued_ = false;
            RefreshReport();
        });
    }
}

void TMainForm::RefreshReport()
{
    if (!reportDirty_)
        return;
    reportDirty_ = false;
    // The chart follows the report at the same points: each repaint of a loop command and the
    // end of every command.
    if (chartForm_ && chartForm_->isVisible())
        chartForm_->ShowScores(commands_->Report());
    QScrollBar* vertical = ReportRichEdit->verticalScrollBar();
    QScrollBar* horizontal = ReportRichEdit->horizontalScrollBar();
    const int top = vertical->value();
    const int left = horizontal->value();
    ShowReportLines();
    vertical->setValue(top);
    horizontal->setValue(left);
}

void TMainForm::ShowReportLines()
{
    // A run adds one line, which the sort moves to its place: only the lines between the part
    // that stayed at the top and the part that stayed at the bottom are replaced, since laying
    // out the whole pane again for every run of a long session cost more than the run.
    const TReportLines& report = commands_->Report();
    const int count = report.Count();
    const int shown = int(shownLines_.size());
    int prefix = 0;
    while (prefix < count && prefix < shown && shownLines_[std::size_t(prefix)] == report.Strings(prefix)) ++prefix;
    int suffix = 0;
    while (suffix < count - prefix && suffix < shown - prefix &&
           shownLines_[std::size_t(shown - 1 - suffix)] == report.Strings(count - 1 - suffix))
        ++suffix;
    if (prefix == count && prefix == shown)
        return;
    QStringList added;
    for (int i = prefix; i < count - suffix; ++i) added.append(QString::fromStdString(report.Strings(i)));
    QTextDocument* document = ReportRichEdit->document();
    QTextCursor cursor(document);
    if (shown == 0 || count == 0) {
        ReportRichEdit->setPlainText(added.join('\n'));
    } else if (suffix > 0) {
        // Lines [prefix, shown - suffix) with their line breaks give way to the new ones.
        cursor.setPosition(document->findBlockByNumber(prefix).position());
        cursor.setPosition(document->findBlockByNumber(shown - suffix).position(), QTextCursor::KeepAnchor);
        cursor.insertText(added.isEmpty() ? QString() : added.join('\n') + '\n');
    } else if (prefix == shown) {
        cursor.movePosition(QTextCursor::End);
        cursor.insertText('\n' + added.join('\n'));
    } else {
        // The lines from prefix to the end go; with none to replace them, so does the break
        // before them.
        const int start = document->findBlockByNumber(prefix).position();
        cursor.setPosition(added.isEmpty() ? start - 1 : start);
        cursor.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
        cursor.insertText(added.join('\n'));
    }
    shownLines_.resize(std::size_t(count));
    for (int i = prefix; i < count; ++i) shownLines_[std::size_t(i)] = report.Strings(i);
}

int TMainForm::ItemCount() const
{
    return int(FunctionSelectionButtons->buttons().size());
}

std::string TMainForm::ItemText(int Index) const
{
    const QAbstractButton* button = FunctionSelectionButtons->button(Index);
    if (!button)
        throw Exception("List index out of bounds (" + std::to_string(Index) + ")");
    return button->text().toStdString();
}

bool TMainForm::AlignmentVariantsChecked() const
{
    return AlignmentVariantsCheckBox->isChecked();
}

bool TMainForm::DeepValidationChecked() const
{
    return DeepValidationCheckBox->isChecked();
}

void TMainForm::ShowValidationFailures(const std::string& Text)
{
    validationFailures_ += (validationFailures_.empty() ? "" : "\n\n") + Text;
}

int TMainForm::ItemIndex() const
{
    return FunctionSelectionButtons->checkedId();
}

void TMainForm::SetItemIndex(int Index)
{
    if (Index == ItemIndex())
        return;
    const bool listed = FunctionSelectionButtons->button(Index) != nullptr;
    {
        // The commands run the selection themselves below, outside the error box net, so that
        // its exception reaches the command that set the index.
        const QSignalBlocker blocker(FunctionSelectionButtons);
        FunctionSelectionRadioGroup->CheckItem(Index);
    }
    FunctionSelectionRadioGroup->UpdateItemFocus();
    if (listed)
        FunctionSelectionRadioGroupClick();
}

namespace {
QPushButton* ButtonOf(const TMainForm& Form, TCommandButton Button)
{
    switch (Button) {
        case TCommandButton::Validate:
            return Form.ValidateButton;
        case TCommandButton::ValidateAll:
            return Form.ValidateAllButton;
        case TCommandButton::Benchmark:
            return Form.BenchmarkButton;
        case TCommandButton::BenchmarkAll:
            return Form.BenchmarkAllButton;
        case TCommandButton::BenchTest:
            return Form.BenchTestButton;
    }
    return Form.ValidateButton;
}
}  // namespace

std::string TMainForm::Caption(TCommandButton Button) const
{
    return ButtonOf(*this, Button)->text().toStdString();
}

void TMainForm::SetCaption(TCommandButton Button, const std::string& Caption)
{
    ButtonOf(*this, Button)->setText(QString::fromStdString(Caption));
}

void TMainForm::SetValidationColor(TColor Color)
{
    SetColors(ValidationEdit, Color, clInfoText);
}

void TMainForm::SetRuntimeText(const std::string& Text)
{
    RuntimeEdit->setText(QString::fromStdString(Text));
}

void TMainForm::ShowAnalysis(const TAnalysisFields& Fields)
{
    // Called at every new maximum an analysis finds, mostly with what the fields show already;
    // a field is set (and drawn again) only when it changes.
    const auto show = [](QLineEdit* Edit, const std::string& Text) {
        const QString text = QString::fromStdString(Text);
        if (Edit->text() != text)
            Edit->setText(text);
    };
    show(Bench1Edit, Fields.Bench1);
    show(Bench2Edit, Fields.Bench2);
    show(MaxSpreadBenchPercentageEdit, Fields.MaxSpreadBenchPercentage);
    if (MaxSpreadBenchPercentageEdit->palette().color(QPalette::Base) != ToQColor(Fields.MaxSpreadColor))
        SetColors(MaxSpreadBenchPercentageEdit, Fields.MaxSpreadColor, clInfoText);
    show(FunctionNameEdit, Fields.FunctionName);
    show(AlignMaxSpreadBenchPercentageEdit, Fields.AlignMaxSpreadBenchPercentage);
    show(AlignFunctionName1Edit, Fields.AlignFunctionName1);
    show(AlignFunctionName2Edit, Fields.AlignFunctionName2);
}

void TMainForm::RepaintNow()
{
    RefreshReport();
    if (TCommandScope::IsRunning()) {
        // What changed is drawn when the budget allows it (see TDrawingBudget), and then the
        // state file is written, which a test reads for what the window shows.
        if (drawingBudget_->Due()) {
            drawingBudget_->Draw();
            WriteStateFile();
        }
    } else {
        repaint();
        if (chartForm_ && chartForm_->isVisible())
            chartForm_->repaint();
    }
    // The window manager's ping and the desktop's repaints are answered here; input that waits
    // is discarded, except that Esc or a close request asks a loop command to stop.
    TCommandScope::ProcessDesktopEvents();
}

void TMainForm::ShowProgress(const std::string& Text)
{
    ProgressLabel->setText(QString::fromStdString(Text));
}

void TMainForm::ShowNotice(const std::string& Text)
{
    NoticeLabel->setText(QString::fromStdString(Text));
    // A long notice is cut at the window's edge; the tip holds it whole.
    NoticeLabel->setToolTip(PlainToolTip(NoticeLabel->text()));
}

void TMainForm::RunCommand(void (TMainCommands::*Command)())
{
    // Esc and a close request stop a loop command after its run in progress; the other commands
    // run to their end and the request is discarded with the rest of the input.
    const TCommandScope scope(this, [this] { commands_->RequestStop(); });
    ((*commands_).*Command)();
}

void TMainForm::ValidateButtonClick()
{
    RunCommand(&TMainCommands::ValidateButtonClick);
}
void TMainForm::BenchmarkButtonClick()
{
    RunCommand(&TMainCommands::BenchmarkButtonClick);
}
void TMainForm::ValidateAllButtonClick()
{
    RunCommand(&TMainCommands::ValidateAllButtonClick);
}
void TMainForm::BenchmarkAllButtonClick()
{
    RunCommand(&TMainCommands::BenchmarkAllButtonClick);
}
void TMainForm::BenchTestButtonClick()
{
    RunCommand(&TMainCommands::BenchTestButtonClick);
}
void TMainForm::SpreadTestButtonClick()
{
    RunCommand(&TMainCommands::SpreadTestButtonClick);
}
void TMainForm::CleanResultsButtonClick()
{
    RunCommand(&TMainCommands::CleanResultsButtonClick);
}
void TMainForm::ClearButtonClick()
{
    commands_->ClearButtonClick();
    // The status line spoke of the runs that are gone now.
    ShowNotice({});
    ShowProgress({});
}
void TMainForm::ReloadCandidatesKeyPress()
{
    std::vector<std::string> refused;
    {
        const TCommandScope scope(this);
        refused = commands_->ReloadCandidatesCommand();
    }
    // A withdrawn candidate that was selected leaves the selection to the default item.
    if (FunctionSelectionRadioGroup->RemoveWithdrawnItems())
        SetItemIndex(0);
    FunctionSelectionRadioGroup->AddReadmittedItems();
    if (imageForm_)
        imageForm_->FollowCandidateList();
    if (refused.empty())
        return;
    std::string text;
    for (const std::string& line : refused) text += (text.empty() ? "" : "\n") + line;
    ShowMainErrorBox(text);
}
void TMainForm::FunctionSelectionRadioGroupClick()
{
    commands_->FunctionSelectionRadioGroupClick();
}

void TMainForm::SaveReportSpeedButtonClick()
{
    if (const std::optional<std::string> path = AskReportSaveFile(*SaveDialog))
        commands_->Report().SaveToFile(*path);
}

void TMainForm::PrintReport(QPrinter& Printer)
{
    ::PrintReport(commands_->Report(), *ReportRichEdit, Printer);
}

void TMainForm::PrintReportSpeedButtonClick()
{
    PrintReportOnDefaultPrinter(commands_->Report(), *ReportRichEdit, this);
}

void TMainForm::SetImageForm(TImageForm* ImageForm)
{
    imageForm_ = ImageForm;
    if (imageForm_)
        imageForm_->setAttribute(Qt::WA_QuitOnClose, false);
}

void TMainForm::ShowImageFormSpeedButtonClick()
{
    if (!imageForm_)
        return;
    // Showing, raising and activating leave a minimised window iconic: the state comes off
    // first. A maximised window stays maximised.
    imageForm_->setWindowState(imageForm_->windowState() & ~Qt::WindowMinimized);
    imageForm_->show();
    imageForm_->raise();
    imageForm_->activateWindow();
}

void TMainForm::ShowChartFormSpeedButtonClick()
{
    if (!chartForm_) {
        chartForm_ = std::make_unique<TChartForm>();
        // A helper window: it neither keeps the program alive nor outlives the main window.
        chartForm_->setAttribute(Qt::WA_QuitOnClose, false);
        chartForm_->setWindowIcon(windowIcon());
        drawingBudget_->Watch(chartForm_.get());
        if (!stateFile_.isEmpty())
            connect(chartForm_.get(), &TChartForm::ContentChanged, this, [this] {
                if (!TCommandScope::IsRunning())
                    WriteStateFile();
            });
        // Where the window manager puts it, as far as it fits on the screen.
        new TScreenFit(chartForm_.get(), chartForm_->minimumSize(), TScreenFit::TPlacement::WindowManager);
    }
    chartForm_->ShowScores(commands_->Report());
    chartForm_->show();
    chartForm_->raise();
    chartForm_->activateWindow();
}

void TMainForm::MaxSpreadBenchPercentageEditClick()
{
    MaxSpreadBenchPercentageEdit->selectAll();
    // Copying an empty selection leaves the clipboard as it was.
    if (MaxSpreadBenchPercentageEdit->hasSelectedText())
        QGuiApplication::clipboard()->setText(MaxSpreadBenchPercentageEdit->selectedText());
}

void TMainForm::showEvent(QShowEvent* Event)
{
    QWidget::showEvent(Event);
    WriteStateFile();
}

void TMainForm::resizeEvent(QResizeEvent* Event)
{
    QWidget::resizeEvent(Event);
    LayoutScrollArea->setGeometry(0, 0, width(), std::max(0, height() - kStatusLineHeight));
    PlaceStatusLine();
}

void TMainForm::PlaceStatusLine()
{
    StatusLine->setGeometry(0, height() - kStatusLineHeight, width(), kStatusLineHeight);
    const QRect inside = StatusLine->contentsRect().adjusted(4, 0, -4, 0);
    const int progressWidth = std::min(kProgressWidth, inside.width() / 2);
    ProgressLabel->setGeometry(inside.right() - progressWidth + 1, inside.top(), progressWidth, inside.height());
    NoticeLabel->setGeometry(inside.left(), inside.top(), inside.width() - progressWidth - 8, inside.height());
}

void TMainForm::closeEvent(QCloseEvent* Event)
{
    QWidget::closeEvent(Event);
    // Closing the main window ends the program; a shown image window goes with it.
    if (Event->isAccepted() && imageForm_)
        imageForm_->hide();
    if (Event->isAccepted() && chartForm_)
        chartForm_->hide();
}
