#include <QApplication>
#include <QStringList>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "candidates/CandidateOptions.h"
#include "candidates/HostMode.h"
#include "imageio/LibraryMessages.h"
#include "platform/Convert.h"
#include "text/Escape.h"
#include "ui/ImageUnit.h"
#include "ui/MainUnit.h"
#include "version/Version.h"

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

constexpr const char* kUsage =
    "usage: scaledown-benchmark [--candidate FILE ...] [--time-limit SECONDS] [--memory-limit MEGABYTES]";

// Asked before the application object exists, so that the help needs no display.
bool WantsHelp(int argc, char* argv[])
{
    for (int i = 1; i < argc; ++i)
        if (std::string_view(argv[i]) == "--help" || std::string_view(argv[i]) == "-h")
            return true;
    return false;
}

void PrintHelp()
{
    std::printf(
        "%s\n\n"
        "  --candidate FILE      load an implementation of your own from the shared library FILE\n"
        "                        (repeatable); every *.so in $XDG_DATA_HOME/scaledown-benchmark/candidates\n"
        "                        (default ~/.local/share/...) is loaded too\n"
        "  --time-limit SECONDS  how long a candidate's validation, or one timed run of it, may take\n"
        "                        (default 60)\n"
        "  --memory-limit MEGABYTES  the address space a candidate's process may use (default: the\n"
        "                        memory free at the start, plus 1 GB for the program itself; 0 for none)\n",
        kUsage);
}

// The words Qt has left on the command line: the candidate options. Returns the exit status when
// the program should end here.
std::optional<int> LoadCandidates(QStringList Arguments, std::vector<TCandidateRefusal>& Refusals)
{
    std::vector<std::string> args;
    for (const QString& argument : Arguments.mid(1)) args.push_back(argument.toLocal8Bit().toStdString());
    try {
        const TCandidateOptions options = TakeCandidateOptions(args);
        if (!args.empty())
            throw ECandidateOptionError("unknown argument '" + args.front() + "'");
        Refusals = ApplyCandidateOptions(options);
    } catch (const ECandidateOptionError& error) {
        std::fprintf(stderr, "scaledown-benchmark: %s\n%s\n", EscapeForTerminal(error.what()).c_str(), kUsage);
        return 2;
    }
    for (const TCandidateRefusal& refusal : Refusals)
        std::fprintf(stderr, "scaledown-benchmark: %s\n", refusal.Line().c_str());
    return std::nullopt;
}

}  // namespace

int main(int argc, char* argv[])
{
    // A candidate's code runs only in a host process of this executable, started by the
    // program; the host needs nothing of Qt, and no display.
    if (const std::optional<int> status = RunCandidateHostIfAsked(argc, argv))
        return *status;
    if (WantsHelp(argc, argv)) {
        PrintHelp();
        return 0;
    }
    EscapeQtMessages();
    TApplication application(argc, argv);
    QCoreApplication::setApplicationName("scaledown-benchmark");
    QCoreApplication::setApplicationVersion(SCALEDOWN_VERSION);
    QCoreApplication::setOrganizationName("Zarnic");
    QGuiApplication::setDesktopFileName("scaledown-benchmark");
    // Qt has set the C locale from the environment; the spread figures follow its separator.
    convert::LoadDecimalSeparatorFromLocale();

    // Before the windows: their function lists show what the registry lists when they are built.
    std::vector<TCandidateRefusal> refusals;
    if (const std::optional<int> status = LoadCandidates(QCoreApplication::arguments(), refusals))
        return *status;

    // The main window first (its FormCreate runs while it is built), then the hidden image
    // window, which must not keep the program alive once the main window is closed.
    TMainForm mainForm;
    // After the main window exists: its library's resources, the icon among them, are loaded then.
    QGuiApplication::setWindowIcon(QIcon(":/MainUnit/icons/scaledown-benchmark.png"));
    TImageForm imageForm;
    mainForm.SetImageForm(&imageForm);

    mainForm.show();
    // Each library that was not taken, one line each, once the window stands behind the box.
    if (!refusals.empty()) {
        QStringList lines;
        for (const TCandidateRefusal& refusal : refusals) lines.append(QString::fromStdString(refusal.Line()));
        QTimer::singleShot(0, &mainForm,
                           [&mainForm, lines] { ShowErrorBox(&mainForm, lines.join('\n').toStdString()); });
    }
    return application.exec();
}
