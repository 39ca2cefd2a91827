#include <QApplication>
#include <exception>

#include "Convert.h"
#include "ImageUnit.h"
#include "MainUnit.h"

namespace {

// The last net under every handler: an exception that reaches the event loop is shown and the
// loop goes on, since Qt would otherwise end the program. The windows catch what their own
// handlers raise; this catches what slips past them (a paint or layout handler, say).
class TApplication : public QApplication {
public:
    using QApplication::QApplication;

    bool notify(QObject* Receiver, QEvent* Event) override
    {
        try {
            return QApplication::notify(Receiver, Event);
        } catch (const std::exception& error) {
            ShowErrorBox(activeWindow(), error.what());
        } catch (...) {
            ShowErrorBox(activeWindow(), "Unknown error");
        }
        return false;
    }
};

}  // namespace

int main(int argc, char* argv[])
{
    TApplication application(argc, argv);
    QCoreApplication::setApplicationName("scaledown-benchmark");
    QCoreApplication::setApplicationVersion("0.3.0.17");
    QCoreApplication::setOrganizationName("Zarnic");
    QGuiApplication::setDesktopFileName("scaledown-benchmark");
    // Qt has set the C locale from the environment; the spread figures follow its separator.
    convert::LoadDecimalSeparatorFromLocale();

    // The main window first (its FormCreate runs while it is built), then the hidden image
    // window, which must not keep the program alive once the main window is closed.
    TMainForm mainForm;
    // After the main window exists: its library's resources, the icon among them, are loaded then.
    QGuiApplication::setWindowIcon(QIcon(":/MainUnit/icons/scaledown-benchmark.png"));
    TImageForm imageForm;
    mainForm.SetImageForm(&imageForm);

    mainForm.show();
    return application.exec();
}
