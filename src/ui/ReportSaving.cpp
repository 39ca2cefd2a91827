#include "ui/ReportSaving.h"

#include <QCoreApplication>
#include <QFile>
#include <QStringList>

namespace {

constexpr const char* kReportFileName = "RBGToGBRBenchReport.Txt";

}  // namespace

std::optional<std::string> AskReportSaveFile(QFileDialog& Dialog)
{
    Dialog.setOption(QFileDialog::DontUseNativeDialog);
    Dialog.setOption(QFileDialog::HideNameFilterDetails);
    Dialog.setOption(QFileDialog::DontConfirmOverwrite, false);
    Dialog.setAcceptMode(QFileDialog::AcceptSave);
    Dialog.setFileMode(QFileDialog::AnyFile);
    Dialog.setSizeGripEnabled(true);
    // The pattern *.TXT, matched without regard to case as the file systems it was written for
    // do; the detail is hidden, so the entry reads "Text files (*.txt)".
    Dialog.setNameFilter("Text files (*.txt) (*.[tT][xX][tT])");
    Dialog.setDirectory(QCoreApplication::applicationDirPath());
    Dialog.selectFile(kReportFileName);
    // No default extension: a name typed without one is used as typed.
    Dialog.setDefaultSuffix(QString());

    if (Dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    const QStringList files = Dialog.selectedFiles();
    if (files.isEmpty())
        return std::nullopt;
    return QFile::encodeName(files.first()).toStdString();
}
