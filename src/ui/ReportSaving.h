#pragma once

// Where the report is saved: the save dialog as the main window's save button opens it. The
// saving itself is the report's (TReportLines::SaveToFile, through the file writer).

#include <QFileDialog>
#include <optional>
#include <string>

// Opens Dialog as the save button does on every click, whatever was chosen the time before: in
// the program's folder with the name "RBGToGBRBenchReport.Txt", one filter for text files, a
// prompt before an existing file is replaced, and no extension added to a name typed without
// one. Returns the chosen file's path in the file system's encoding, or nothing when the user
// cancels.
std::optional<std::string> AskReportSaveFile(QFileDialog& Dialog);
