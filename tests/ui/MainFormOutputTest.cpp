// What leaves the main window: the saved report file, the printout and the clipboard copy of the
// spread figure.

#include <gtest/gtest.h>

#include <QClipboard>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QPageLayout>
#include <QPageSize>
#include <QPrinter>
#include <QPrinterInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>
#include <cstring>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "MainFormFixture.h"
#include "ModalBoxes.h"
#include "report/Analysis.h"

namespace {

// Drives the main window's outputs end to end and checks what arrives outside it. The save tests
// start from three seeded report lines, click the save button and let DriveModals hand each box
// that opens to the next step in a list, then compare the file byte for byte. The printing tests
// give PrintReport a QPrinter that writes a PDF and read the pages back with external tools,
// skipping where a tool is missing, or click the print button and record the box it shows. The
// last test clicks the spread figure and reads the clipboard.
class SaveReportTest : public MainFormTest {
protected:
    // Removed with its contents when the test object is destroyed, so no test finds another's
    // files.
    QTemporaryDir folder;

    // Adds lines to the form at once, so the form must exist before SetUp runs. A fatal failure
    // here keeps gtest from running the test body.
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        // The order and the tabs must match kSavedThreeLines, and the write-failure test counts on
        // exactly three lines.
        form->Commands().Report().Add("ScaleDownJVXPas3\t4\t120");
        form->Commands().Report().Add("ScaleDownJVXPas5\tC\tFailed\t9999");
        form->Commands().Report().Add("ScaleDownJVXPas1\t0\tPassed");
    }

    // Checks how the dialog opens, then accepts Path (or cancels when Path is empty).
    std::function<void(QWidget*)> AnswerDialog(QString Path)
    {
        // Path is captured by value because the step runs after AnswerDialog has returned. The
        // lambda returns void, which gtest's ASSERT macros require.
        return [Path](QWidget* Modal) {
            auto* dialog = qobject_cast<QFileDialog*>(Modal);
            ASSERT_NE(dialog, nullptr) << Modal->metaObject()->className();
            EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptSave);
            EXPECT_EQ(dialog->directory().absolutePath(), QDir(QCoreApplication::applicationDirPath()).absolutePath());
            // This is the object name inside Qt's own dialog widget; a native dialog has no such
            // child, so these tests need the Qt one.
            auto* nameEdit = dialog->findChild<QLineEdit*>("fileNameEdit");
            ASSERT_NE(nameEdit, nullptr);
            EXPECT_EQ(nameEdit->text(), "RBGToGBRBenchReport.Txt");
            EXPECT_EQ(dialog->nameFilters().size(), 1);
            // With a default suffix, a name typed as "report" would be saved as "report.txt",
            // which SavesTheReportToTheChosenFile rules out.
            EXPECT_TRUE(dialog->defaultSuffix().isEmpty());
            // With this option set, the dialog would replace an existing file without the prompt
            // that the replacement test answers.
            EXPECT_FALSE(dialog->testOption(QFileDialog::DontConfirmOverwrite));
            auto* filterBox = dialog->findChild<QComboBox*>("fileTypeCombo");
            ASSERT_NE(filterBox, nullptr);
            EXPECT_EQ(filterBox->currentText(), "Text files (*.txt)");
            if (Path.isEmpty()) {
                dialog->reject();
                return;
            }
            // A full path in the name field takes precedence over the folder the dialog opened in,
            // so the file lands in the temporary folder.
            nameEdit->setText(Path);
            // QFileDialog::accept is protected but QDialog's is public. Calling through the base
            // passes the access check, and the virtual call still runs QFileDialog's own checks,
            // the overwrite prompt among them.
            static_cast<QDialog*>(dialog)->accept();
        };
    }
};

// Each line ends in CR LF, the last one too, whatever the platform's own line ending is.
const char* const kSavedThreeLines =
    "ScaleDownJVXPas3\t4\t120\r\nScaleDownJVXPas5\tC\tFailed\t9999\r\nScaleDownJVXPas1\t0\tPassed\r\n";

TEST_F(SaveReportTest, SavesTheReportToTheChosenFile)
{
    // Typed without an extension, the name is used as typed.
    const QString path = folder.filePath("report");
    // The count of 1 also shows that no other box follows the save dialog when the file is new.
    EXPECT_EQ(DriveModals([&] { form->SaveReportSpeedButton->click(); }, {AnswerDialog(path)}), 1);
    EXPECT_EQ(ReadFile(path), kSavedThreeLines);
    EXPECT_FALSE(QFileInfo::exists(path + ".txt"));
}

TEST_F(SaveReportTest, CancellingWritesNothingAndTheNextClickStartsAfresh)
{
    const QString path = folder.filePath("cancelled.txt");
    EXPECT_EQ(DriveModals([&] { form->SaveReportSpeedButton->click(); }, {AnswerDialog({})}), 1);
    EXPECT_FALSE(QFileInfo::exists(path));
    // AnswerDialog checks again that the folder and name are the defaults.
    EXPECT_EQ(DriveModals([&] { form->SaveReportSpeedButton->click(); }, {AnswerDialog(path)}), 1);
    EXPECT_EQ(ReadFile(path), kSavedThreeLines);
}

TEST_F(SaveReportTest, AnExistingFileIsReplacedOnlyAfterConfirmation)
{
    // Each answer has its own file, so the declined pass cannot affect the confirmed one.
    for (const auto answer : {QMessageBox::No, QMessageBox::Yes}) {
        SCOPED_TRACE(answer == QMessageBox::Yes ? "confirmed" : "declined");
        const QString path = folder.filePath(answer == QMessageBox::Yes ? "yes.TXT" : "no.TXT");
        {
            std::ofstream old(path.toStdString(), std::ios::binary);
            old << "old contents";
        }
        TSeenBox prompt;
        // Steps stand in the order the boxes open: the save dialog first, then the overwrite
        // prompt it raises.
        std::vector<std::function<void(QWidget*)>> steps = {AnswerDialog(path), RecordBox(prompt, answer)};
        // Declining the prompt returns to the save dialog, which needs a third step to close it;
        // confirming ends after two.
        if (answer == QMessageBox::No)
            steps.push_back([](QWidget* Modal) { qobject_cast<QDialog*>(Modal)->reject(); });
        DriveModals([&] { form->SaveReportSpeedButton->click(); }, steps);
        EXPECT_TRUE(prompt.Text.contains(QFileInfo(path).fileName())) << prompt.Text.toStdString();
        EXPECT_EQ(ReadFile(path), answer == QMessageBox::Yes ? kSavedThreeLines : "old contents");
    }
}

TEST_F(SaveReportTest, AFileThatCannotBeWrittenIsAnErrorBoxAndTheReportStays)
{
    // The folder named in the path is a plain file, so nothing can be created in it.
    const QString notAFolder = folder.filePath("plain");
    {
        // The inner block closes the stream, so the "x" is on disk before the save is tried. A
        // file in place of a folder fails for every user, while a read-only folder would not stop
        // an administrator.
        std::ofstream file(notAFolder.toStdString());
        file << "x";
    }
    const QString path = notAFolder + "/report.txt";
    TSeenBox seen;
    // Two boxes: the save dialog, then the error box.
    EXPECT_EQ(DriveModals([&] { form->SaveReportSpeedButton->click(); }, {AnswerDialog(path), RecordBox(seen)}), 2);
    EXPECT_EQ(seen.Icon, QMessageBox::Critical);
    EXPECT_TRUE(seen.Text.contains("report.txt")) << seen.Text.toStdString();
    EXPECT_EQ(form->Commands().Report().Count(), 3);
    EXPECT_EQ(ReadFile(notAFolder), "x");
}

TEST_F(MainFormTest, PrintingWithoutADefaultPrinterShowsAnErrorBox)
{
    if (!QPrinterInfo::defaultPrinter().isNull())
        GTEST_SKIP() << "this machine has a default printer";
    // Without a line the button would answer that the report is empty and not reach the printer
    // error.
    form->Commands().Report().Add("ScaleDownJVXPas3\t4\t120");
    TSeenBox seen;
    EXPECT_EQ(DriveModals([&] { form->PrintReportSpeedButton->click(); }, {RecordBox(seen)}), 1);
    EXPECT_EQ(seen.Icon, QMessageBox::Critical);
    EXPECT_EQ(seen.Text, "No default printer is set up: the report cannot be printed.");
    EXPECT_EQ(form->Commands().Report().Count(), 1);
}

// Gives the program's standard output. A program that cannot start, runs past 60 seconds or exits
// with a nonzero code gives an empty string, which the caller reads as "not available".
std::string RunTool(const QString& Program, const QStringList& Arguments)
{
    QProcess process;
    process.start(Program, Arguments);
    if (!process.waitForFinished(60000) || process.exitCode() != 0)
        return {};
    return process.readAllStandardOutput().toStdString();
}

TEST_F(MainFormTest, PrintsTheWholeReportAsOneTitledJobOverAsManyPagesAsItNeeds)
{
    const int lineCount = 150;
    // Names repeat every ten lines but each score is unique: i = 74 gives ScaleDownJVXPas5 with
    // 1074, and i = 149 gives ScaleDownJVXPas10 with 1149.
    for (int i = 0; i < lineCount; ++i)
        form->Commands().Report().Add("ScaleDownJVXPas" + std::to_string(i % 10 + 1) + "\t4\t" +
                                      std::to_string(1000 + i));
    QTemporaryDir folder;
    const QString pdf = folder.filePath("report.pdf");
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(pdf);
    form->PrintReport(printer);

    const std::string info = RunTool("pdfinfo", {pdf});
    if (info.empty())
        GTEST_SKIP() << "pdfinfo is not available";
    EXPECT_NE(info.find("UpperCase Report"), std::string::npos) << info;
    // The newline in the pattern matters: without it a count such as 12 would also match as 1.
    EXPECT_EQ(info.find("Pages:           1\n"), std::string::npos) << "150 lines fit on one page?\n" << info;

    // The layout mode keeps the columns of a printed line on one text line, which the line-by-line
    // check below relies on.
    const std::string text = RunTool("pdftotext", {"-layout", pdf, "-"});
    for (const int i : {0, 74, lineCount - 1}) {
        SCOPED_TRACE(i);
        const std::string name = "ScaleDownJVXPas" + std::to_string(i % 10 + 1);
        EXPECT_NE(text.find(name), std::string::npos);
        EXPECT_NE(text.find(std::to_string(1000 + i)), std::string::npos);
    }
    // The tag and the score of the first line stand at the tab stops, 110 and 150 points from
    // the paper's edge: a PDF page has no unprintable edge, and the printout no margin of its own.
    const std::string boxes = RunTool("pdftotext", {"-bbox", "-f", "1", "-l", "1", pdf, "-"});
    // Matching from ">" to the closing tag finds whole words, so "4" does not match inside "1004"
    // nor Pas1 inside Pas10. The nearest xMin before it belongs to the same word; 6 is the length
    // of that attribute's opening, and stod stops at the closing quote.
    const auto wordLeft = [&](const std::string& Word) {
        const std::size_t end = boxes.find(">" + Word + "</word>");
        const std::size_t start = boxes.rfind("xMin=\"", end);
        return end == std::string::npos ? -1.0 : std::stod(boxes.substr(start + 6));
    };
    EXPECT_NEAR(wordLeft("ScaleDownJVXPas1"), 0, 1);
    EXPECT_NEAR(wordLeft("4"), 110, 1);
    EXPECT_NEAR(wordLeft("1000"), 150, 1);

    // No page numbers or other text of the printout's own: only report lines and blank lines.
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        // pdftotext ends each page with a form feed, so that character counts as blank here.
        if (line.find_first_not_of(" \f") == std::string::npos)
            continue;
        EXPECT_NE(line.find("ScaleDownJVXPas"), std::string::npos) << line;
    }
}

// Where the first occurrence of Word stands on page 1 of Pdf (points from the paper's top left),
// from pdftotext's boxes; empty when it is not there.
std::optional<QRectF> WordBox(const QString& Pdf, const std::string& Word)
{
    const std::string boxes = RunTool("pdftotext", {"-bbox", "-f", "1", "-l", "1", Pdf, "-"});
    const std::size_t end = boxes.find(">" + Word + "</word>");
    if (end == std::string::npos)
        return std::nullopt;
    // Searching backwards from the word's end finds its own opening tag, so the attributes read
    // below are not those of an earlier word.
    const std::size_t start = boxes.rfind("<word", end);
    const auto attribute = [&](const char* Name) {
        const std::size_t at = boxes.find(std::string(Name) + "=\"", start);
        // Skips the name, the equals sign and the quote: 4 + 2 characters for xMin.
        return std::stod(boxes.substr(at + std::strlen(Name) + 2));
    };
    return QRectF(QPointF(attribute("xMin"), attribute("yMin")), QPointF(attribute("xMax"), attribute("yMax")));
}

TEST_F(MainFormTest, PrintingFillsThePrintableAreaAndLeavesTheUnprintableEdgeFree)
{
    // WordBox is empty both for a missing tool and for a missing word; checking for the tool first
    // leaves only the second meaning.
    if (QStandardPaths::findExecutable("pdftotext").isEmpty())
        GTEST_SKIP() << "pdftotext is not available";
    for (int i = 0; i < 3; ++i)
        form->Commands().Report().Add("ScaleDownJVXPas" + std::to_string(i + 1) + "\t4\t" + std::to_string(1000 + i));
    // A printer whose paper has a 36 pt edge it cannot print on, left with wider margins by an
    // earlier job: the report goes to the printable area's corner, not to the paper's and not
    // inside the wider margins.
    const QMarginsF unprintable(36, 36, 36, 36);
    QTemporaryDir folder;
    const QString pdf = folder.filePath("margins.pdf");
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(pdf);
    printer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(72, 90, 72, 90),
                                      QPageLayout::Point, unprintable));
    // If the printer did not take these minimum margins, the positions below would prove nothing.
    ASSERT_EQ(printer.pageLayout().minimumMargins(), unprintable);

    form->PrintReport(printer);

    const std::optional<QRectF> first = WordBox(pdf, "ScaleDownJVXPas1");
    ASSERT_TRUE(first) << "the first line is not on page 1";
    EXPECT_GE(first->left(), 36);
    EXPECT_GE(first->top(), 36);
    EXPECT_NEAR(first->left(), 36, 1);
    // Within two word heights of the printable top: a word 12 points high gives a limit of 60,
    // while the earlier job's margin would start the text at 90 or lower.
    EXPECT_LT(first->top(), 36 + 2 * first->height());
    // The tab stops count from the edge of the text.
    const std::optional<QRectF> score = WordBox(pdf, "1000");
    ASSERT_TRUE(score);
    // The score belongs at 186 points from the paper's edge, not at 150.
    EXPECT_NEAR(score->left(), 36 + 150, 1);
}

TEST_F(MainFormTest, AnEmptyReportPrintsNothingAndTheButtonSaysSo)
{
    QTemporaryDir folder;
    const QString pdf = folder.filePath("empty.pdf");
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(pdf);
    form->PrintReport(printer);
    EXPECT_FALSE(QFileInfo::exists(pdf)) << "a blank page was printed";

    TSeenBox seen;
    // No printer guard here: the empty report must be noticed before a missing default printer is,
    // or the box would be the error one.
    EXPECT_EQ(DriveModals([&] { form->PrintReportSpeedButton->click(); }, {RecordBox(seen)}), 1);
    EXPECT_EQ(seen.Icon, QMessageBox::Information);
    EXPECT_EQ(seen.Title, QCoreApplication::applicationName());
    EXPECT_EQ(seen.Text, "The report is empty: there is nothing to print.");
}

TEST_F(MainFormTest, ClickingTheSpreadFigureSelectsAndCopiesIt)
{
    // Planted so that a figure left on the clipboard earlier cannot pass for the copy.
    QGuiApplication::clipboard()->setText("before");
    TAnalysisFields fields;
    fields.MaxSpreadBenchPercentage = "3.4";
    // Fills the figure directly, with no benchmark run.
    form->ShowAnalysis(fields);
    form->show();
    QTest::mouseClick(form->MaxSpreadBenchPercentageEdit, Qt::LeftButton);
    EXPECT_EQ(form->MaxSpreadBenchPercentageEdit->selectedText(), "3.4");
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "3.4");
    EXPECT_EQ(form->MaxSpreadBenchPercentageEdit->text(), "3.4");
}

}  // namespace
