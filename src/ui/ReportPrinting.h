#pragma once

// The report as the main window's pane shows it and as it prints: one text line per report
// line, in the pane's font and with its tab stops, printed as one job "UpperCase Report".

#include <QPlainTextEdit>
#include <QString>

#include "report/Report.h"

class QPrinter;
class QWidget;

// The report's lines joined by line feeds, with no empty line after the last one.
QString ReportPaneText(const TReportLines& Report);

// Prints the whole report on Printer, which the caller has set up (a PDF printer in tests):
// Pane's font and tab stops at Pane's resolution, filling the printable area of the printer's
// page layout (its margins become the unprintable edge, no more), as many pages as it needs. An
// empty report prints nothing. Raises Exception when the printer ends in an error.
void PrintReport(const TReportLines& Report, const QPlainTextEdit& Pane, QPrinter& Printer);

// What the print button does: an empty report is an information box on BoxParent that says
// there is nothing to print; any other goes to the default printer. Raises Exception when no
// default printer is set up, when it cannot be used, or as PrintReport.
void PrintReportOnDefaultPrinter(const TReportLines& Report, const QPlainTextEdit& Pane, QWidget* BoxParent);
