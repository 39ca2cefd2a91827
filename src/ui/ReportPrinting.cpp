#include "ui/ReportPrinting.h"

#include <QPageLayout>
#include <QPrinter>
#include <QPrinterInfo>
#include <QStringList>
#include <QTextBlockFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextOption>

#include "platform/Exception.h"
#include "ui/FormStyle.h"

namespace {

constexpr const char* kPrintJobTitle = "UpperCase Report";
constexpr const char* kNothingToPrintMessage = "The report is empty: there is nothing to print.";
constexpr const char* kNoPrinterMessage = "No default printer is set up: the report cannot be printed";

}  // namespace

QString ReportPaneText(const TReportLines& Report)
{
    QStringList lines;
    lines.reserve(Report.Count());
    for (int i = 0; i < Report.Count(); ++i) lines.append(QString::fromStdString(Report.Strings(i)));
    return lines.join('\n');
}

void PrintReport(const TReportLines& Report, const QPlainTextEdit& Pane, QPrinter& Printer)
{
    // Nothing to print is no job at all: a document without text would still make a blank page.
    if (Report.Count() == 0)
        return;
    Printer.setDocName(kPrintJobTitle);
    // The text fills the printable area: the margins are the printer's unprintable edge and no
    // more. Full-page mode would put it on that edge, where the printer cannot reach.
    QPageLayout layout = Printer.pageLayout();
    layout.setMode(QPageLayout::StandardMode);
    layout.setMargins(layout.minimumMargins());
    Printer.setPageLayout(layout);
    Printer.setFullPage(false);

    // A paginated copy of the report laid out at the pane's resolution, so that font and tab
    // stops print as they show; a document without a page size would get margins and page
    // numbers of its own when printed.
    const QTextOption paneOption = Pane.document()->defaultTextOption();
    QTextDocument document;
    document.setDefaultFont(Pane.font());
    document.setDefaultTextOption(paneOption);
    document.setDocumentMargin(0);
    document.setPlainText(ReportPaneText(Report));
    // This layout takes its tab stops from each paragraph, not from the default option.
    QList<QTextOption::Tab> tabs;
    for (const qreal position : paneOption.tabArray()) tabs.append(QTextOption::Tab(position, QTextOption::LeftTab));
    QTextBlockFormat paragraph;
    paragraph.setTabPositions(tabs);
    QTextCursor everything(&document);
    everything.select(QTextCursor::Document);
    everything.mergeBlockFormat(paragraph);
    const QRectF pageInches = Printer.pageLayout().paintRect(QPageLayout::Inch);
    document.setPageSize(QSizeF(pageInches.width() * Pane.logicalDpiX(), pageInches.height() * Pane.logicalDpiY()));
    document.print(&Printer);
    if (Printer.printerState() == QPrinter::Error || Printer.printerState() == QPrinter::Aborted)
        throw Exception("The report could not be printed on " + Printer.printerName().toStdString());
}

void PrintReportOnDefaultPrinter(const TReportLines& Report, const QPlainTextEdit& Pane, QWidget* BoxParent)
{
    if (Report.Count() == 0) {
        ShowInformationBox(BoxParent, kNothingToPrintMessage);
        return;
    }
    const QPrinterInfo printerInfo = QPrinterInfo::defaultPrinter();
    if (printerInfo.isNull())
        throw Exception(kNoPrinterMessage);
    QPrinter printer(printerInfo, QPrinter::HighResolution);
    if (!printer.isValid())
        throw Exception("The default printer " + printerInfo.printerName().toStdString() + " cannot be used");
    PrintReport(Report, Pane, printer);
}
