#include <gmock/gmock.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "CandidateTesting.h"
#include "candidates/CandidateFile.h"
#include "candidates/CandidateSandbox.h"
#include "candidates/HostProcess.h"
#include "candidates/MeasuringProcess.h"
#include "deepvalidation/DeepValidation.h"
#include "support/ChildProcesses.h"
#include "support/Unprivileged.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// A private folder in the shared temporary folder, removed at the end.
class TTemporaryFolder {
public:
    TTemporaryFolder()
    {
        std::string pattern = "/tmp/scaledown-host-test.XXXXXX";
        if (::mkdtemp(pattern.data()))
            path_ = pattern;
    }
    ~TTemporaryFolder()
    {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    const fs::path& Path() const { return path_; }

private:
    fs::path path_;
};

std::string MessageOf(const std::function<void()>& Call)
{
    try {
        Call();
    } catch (const std::exception& error) {
        return error.what();
    }
    return "no exception";
}

}  // namespace

class HostProcessTest : public CandidateTest {};

// A folder that others may write lets them put another file in its place, unless it is sticky
// and the file's own folder is private; a group counts as others.
TEST(CandidateTrust, AFolderThatOthersCanWriteIsTrustedOnlyAboveAPrivateOneAndWhenSticky)
{
    const TTemporaryFolder root;
    ASSERT_FALSE(root.Path().empty());
    const fs::path shared = root.Path() / "shared";
    const fs::path inside = shared / "mine";
    fs::create_directories(inside);
    ::chmod(root.Path().c_str(), 0755);
    const struct {
        const char* Name;
        mode_t Shared;
        mode_t Inside;
        const char* Reason;  // with the paths' names in place of PATH
    } cases[] = {
        {"private folders", 0755, 0700, nullptr},
        {"a sticky folder above, as /tmp is", 01777, 0755, nullptr},
        {"a folder above that others can write", 0777, 0755,
         "the folder SHARED above it can be written by others and is not sticky (mode 0777): chmod go-w SHARED"},
        {"its own folder, sticky but writable by others", 0755, 01777,
         "the folder INSIDE can be written by others (mode 1777): chmod go-w INSIDE"},
        {"its own folder writable by its group", 0755, 0775,
         "the folder INSIDE can be written by others (mode 0775): chmod go-w INSIDE"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        ::chmod(shared.c_str(), c.Shared);
        ::chmod(inside.c_str(), c.Inside);
        std::string expected = c.Reason ? c.Reason : "";
        for (const auto& [word, path] :
             {std::pair{std::string("SHARED"), shared.string()}, std::pair{std::string("INSIDE"), inside.string()}})
            for (std::size_t at; (at = expected.find(word)) != std::string::npos;)
                expected.replace(at, word.size(), path);
        EXPECT_EQ(UntrustedFolderReason(inside.string()).value_or(""), expected);
    }
}

// The user is this process's real user: root's files are trusted by everyone, a user's own
// files by that user, nobody else's.
TEST(CandidateTrust, AFileMayBelongToItsUserOrToRootOnly)
{
    EXPECT_EQ(UntrustedFileReason("/x/mine.so", ::getuid(), 0755), std::nullopt);
    EXPECT_EQ(UntrustedFileReason("/x/mine.so", 0, 0644), std::nullopt);
    EXPECT_EQ(UntrustedFileReason("/x/mine.so", ::getuid(), 0664).value_or(""),
              "can be written by others (mode 0664): chmod go-w /x/mine.so");
    EXPECT_EQ(UntrustedFileReason("/x/my file.so", ::getuid(), 0646).value_or(""),
              "can be written by others (mode 0646): chmod go-w '/x/my file.so'");
    if (::geteuid() == 0) {
        const std::string asNobody = RunUnprivileged([] {
            if (UntrustedFileReason("/x/root.so", 0, 0755))
                return std::string("a file of root's refused");
            if (UntrustedFileReason("/x/own.so", ::getuid(), 0755))
                return std::string("a file of its own refused");
            const auto foreign = UntrustedFileReason("/x/foreign.so", 4242, 0755);
            if (!foreign || foreign->find("belongs to user ") != 0)
                return "another user's file: " + foreign.value_or("taken");
            return std::string();
        });
        EXPECT_EQ(asNobody, "");
    }
}

// The limit is counted before the file is opened: a library refused for it runs no code at all.
TEST_F(HostProcessTest, ALibraryBeyondTheLimitIsNeverOpened)
{
    for (std::size_t i = 0; i < kCandidateSlotCount; ++i) {
        TCandidate candidate;
        candidate.Name = "Placeholder" + std::to_string(i);
        candidate.File = "placeholder.so";
        RegisterCandidate(std::move(candidate));
    }
    const TTemporaryFolder folder;
    const fs::path mark = folder.Path() / "mark";
    ::setenv("SCALEDOWN_FIXTURE_MARK", mark.c_str(), 1);
    const auto refusal = LoadCandidate(FIXTURE_MARKS);
    ::unsetenv("SCALEDOWN_FIXTURE_MARK");
    ASSERT_TRUE(refusal);
    EXPECT_EQ(refusal->Reason, "cannot be loaded: at most 64 candidates can be loaded at once");
    EXPECT_FALSE(fs::exists(mark)) << "its constructor ran";
}

// The host's address space is limited as asked, and not at all in a build with a sanitizer,
// whose shadow memory needs the address space.
TEST_F(HostProcessTest, TheHostGetsTheMemoryLimit)
{
    const std::uint64_t before = CandidateMemoryLimit();
    SetCandidateMemoryLimit(std::uint64_t(6) << 30);
    Load(FIXTURE_CORRECT);
    const std::uint64_t limit = CandidateMemoryLimit();
    SetCandidateMemoryLimit(before);
    pid_t host = 0;
    for (const pid_t child : ChildrenOf(::getpid()))
        if (CommandLineOf(child).find("--candidate-host") != std::string::npos)
            host = child;
    ASSERT_GT(host, 0);
    std::ifstream limits("/proc/" + std::to_string(host) + "/limits");
    std::string addressSpace;
    std::string core;
    for (std::string line; std::getline(limits, line);) {
        if (line.rfind("Max address space", 0) == 0)
            addressSpace = line;
        if (line.rfind("Max core file size", 0) == 0)
            core = line;
    }
    EXPECT_NE(addressSpace.find(limit == 0 ? "unlimited" : std::to_string(std::uint64_t(6) << 30)), std::string::npos)
        << addressSpace;
    EXPECT_NE(core.find(" 0 "), std::string::npos) << core;
}

// A timed run in the host: what ends the host names the bitmap it was on.
TEST_F(HostProcessTest, ARunThatEndsTheHostSaysWhichBitmapItWasOn)
{
    const struct {
        const char* File;
        std::chrono::milliseconds Limit;
        const char* Message;
    } cases[] = {
        {FIXTURE_CRASH_TIMED, 60s, "crashed with SIGSEGV while timed on bitmap 5 (1234 x 896 at factor 4)"},
        {FIXTURE_HANG_TIMED, 1500ms, "no result after 1.5 s while timed on bitmap 6 (1234 x 1024 at factor 5.11)"},
        {FIXTURE_EXIT_TIMED, 60s, "called exit(0) while timed on bitmap 4 (1024 x 768 at factor 3)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.File);
        TCandidate& candidate = Load(c.File);
        THostCallOptions options;
        options.TimeLimit = c.Limit;
        EXPECT_EQ(MessageOf([&] { candidate.Host->Benchmark(candidate.Name, 0, 0, options); }), c.Message);
        EXPECT_TRUE(candidate.Host->HasEnded());
        // The next request finds a new host.
        EXPECT_FALSE(RunningHost(candidate).HasEnded());
        ForgetCandidates();
    }
}

// All of one command's implementations in one process: a crash fails that run, and the next run
// goes on in a new process without the candidate at fault.
TEST_F(HostProcessTest, TheMeasuringProcessGoesOnWithoutTheCandidateAtFault)
{
    TCandidate& crash = Load(FIXTURE_CRASH_TIMED);
    TCandidate& correct = Load(FIXTURE_CORRECT);
    TCandidate& thread = Load(FIXTURE_LEAVES_THREAD);
    std::vector<std::string> notices;
    TMeasuringProcess measuring({&crash, &correct, &thread}, [&](const std::string& Text) { notices.push_back(Text); });
    const auto entry = [](const TCandidate& Candidate) { return *FindScaleDownEntry(Candidate.Function); };
    const TScaleDownEntry reference = *FindScaleDownEntry("ScaleDownJVXPas1");

    EXPECT_GT(measuring.Benchmark(reference, 1), 0);
    EXPECT_EQ(MessageOf([&] { measuring.Benchmark(entry(crash), 1); }),
              "crashed with SIGSEGV while timed on bitmap 5 (1234 x 896 at factor 4) in round 1");
    EXPECT_EQ(crash.TimingFailure, "crashed with SIGSEGV while timed on bitmap 5 (1234 x 896 at factor 4) in round 1");
    EXPECT_GT(measuring.Benchmark(entry(correct), 1), 0);
    EXPECT_GT(measuring.Benchmark(reference, 2), 0);
    EXPECT_EQ(MessageOf([&] { measuring.Benchmark(entry(crash), 2); }),
              "not timed again: crashed with SIGSEGV while timed on bitmap 5 (1234 x 896 at factor 4) in round 1");
    // One that leaves a thread running slows the others: said once.
    EXPECT_GT(measuring.Benchmark(entry(thread), 2), 0);
    EXPECT_GT(measuring.Benchmark(entry(thread), 3), 0);
    ASSERT_EQ(notices.size(), 1u);
    // One thread of its own; a thread sanitizer starts one more of its own beside it.
    EXPECT_THAT(notices[0], testing::MatchesRegex("FixtureThread leaves [12] threads? running after its calls \\(.*"));
}

// Deep validation judges a candidate here, against a reference computed here, while its calls
// run in its host: exit() from a thread of the candidate's ends the host alone, and this process
// (its threads still calling) carries on.
TEST_F(HostProcessTest, DeepValidationOutlivesACandidateThatExitsFromAThread)
{
    TCandidate& candidate = Load(FIXTURE_EXITS_FROM_THREAD);
    TDeepOptions options;
    options.Cases = 300;
    options.Seed = 3;
    options.Jobs = 4;
    const std::vector<TDeepSubject> subject{DeepSubjectOf(*FindScaleDownEntry(candidate.Function))};
    const TDeepReport report = RunDeepValidation(subject, options);
    ASSERT_EQ(report.Results.size(), 1u);
    EXPECT_TRUE(report.Results[0].Failure.has_value());
    ASSERT_TRUE(candidate.Host->HasEnded());
    EXPECT_EQ(candidate.Host->EndReason().rfind("called exit(0) while scaling a ", 0), 0u)
        << candidate.Host->EndReason();
}

namespace {

// Blue, green and red of every pixel, row by row: what a result is judged on. (A fourth byte
// the candidate leaves alone holds its call's own fill.)
std::vector<std::uint8_t> ColourBytes(const TBitmap& Bitmap)
{
    std::vector<std::uint8_t> bytes;
    for (int y = 0; y < Bitmap.Height(); ++y)
        for (int x = 0; x < Bitmap.Width(); ++x)
            bytes.insert(bytes.end(), PixelAt(Bitmap, x, y), PixelAt(Bitmap, x, y) + 3);
    return bytes;
}

// Calls Function from one thread per source, the threads started together: how many results
// differ from Expected in their colours.
int WrongResultsAtOnce(TScaleDownFunction Function, const std::vector<std::unique_ptr<TBitmap>>& Sources,
                       float ScaleFactor, const std::vector<std::vector<std::uint8_t>>& Expected)
{
    std::vector<std::string> outcomes(Sources.size());
    std::vector<std::vector<std::uint8_t>> results(Sources.size());
    std::atomic<std::size_t> arrived{0};
    std::vector<std::thread> callers;
    for (std::size_t caller = 0; caller < Sources.size(); ++caller)
        callers.emplace_back([&, caller] {
            arrived.fetch_add(1);
            while (arrived.load() < Sources.size()) std::this_thread::yield();
            outcomes[caller] =
                MessageOf([&] { results[caller] = ColourBytes(*Function(*Sources[caller], ScaleFactor)); });
        });
    for (auto& caller : callers) caller.join();
    int wrong = 0;
    for (std::size_t caller = 0; caller < Sources.size(); ++caller) {
        EXPECT_EQ(outcomes[caller], "no exception");
        wrong += results[caller] != Expected[caller] ? 1 : 0;
    }
    return wrong;
}

}  // namespace

// Calls from several threads take turns on the one lane a host starts with; once it has lanes
// for them they run in the host at once, each on a thread of its own there, as in a program
// that links the candidate: a race on its scratch memory shows then.
TEST_F(HostProcessTest, CallsFromSeveralThreadsRunInTheHostAtOnceOnceItHasLanesForThem)
{
    TCandidate& candidate = Load(FIXTURE_SHARED_SCRATCH);
    std::vector<std::unique_ptr<TBitmap>> sources;
    std::vector<std::vector<std::uint8_t>> expected;
    for (std::uint64_t seed = 1; seed <= 4; ++seed) {
        sources.push_back(MakeRandomSource(40, 30, seed));
        // Alone it is exact.
        const auto alone = candidate.Function(*sources.back(), 2.0f);
        EXPECT_TRUE(SameColours(*FindScaleDownEntry("ScaleDownJVXPas1")->Function(*sources.back(), 2.0f), *alone));
        expected.push_back(ColourBytes(*alone));
    }
    EXPECT_EQ(WrongResultsAtOnce(candidate.Function, sources, 2.0f, expected), 0);

    EXPECT_EQ(candidate.Host->OpenLanes(4), 4);
    EXPECT_EQ(candidate.Host->OpenLanes(2), 4);
    int wrong = 0;
    // A call that had the scratch memory to itself by chance spoils nothing: a few rounds.
    for (int round = 0; round < 5 && wrong == 0; ++round)
        wrong = WrongResultsAtOnce(candidate.Function, sources, 2.0f, expected);
    EXPECT_GT(wrong, 0);
    EXPECT_FALSE(candidate.Host->HasEnded());
}

// A call that crashes the host while calls run beside it on other lanes: each of those either
// finished first or says what the crashing call was, as the crashing call itself does.
TEST_F(HostProcessTest, ACrashOnOneLaneIsToldAsThatCallByEveryCallItEnded)
{
    TCandidate& candidate = Load(FIXTURE_CRASH);
    ASSERT_EQ(candidate.Host->OpenLanes(4), 4);
    const auto large = MakeRandomSource(900, 700);
    const auto crashing = MakeRandomSource(27, 19);
    std::vector<std::string> outcomes(4);
    std::vector<std::thread> callers;
    for (std::size_t caller = 0; caller < outcomes.size(); ++caller)
        callers.emplace_back([&, caller] {
            outcomes[caller] = MessageOf([&] {
                if (caller == 0)
                    candidate.Function(*crashing, 2.7f);
                else
                    for (int call = 0; call < 20; ++call) candidate.Function(*large, 2.0f);
            });
        });
    for (auto& caller : callers) caller.join();
    const std::string crash =
        "crashed with SIGSEGV while scaling a 27 x 19 bitmap at factor 2.7, rows top-down, padded by 4 bytes (the "
        "result's by 64), a guard page right below";
    EXPECT_EQ(outcomes[0], crash);
    for (std::size_t caller = 1; caller < outcomes.size(); ++caller)
        EXPECT_THAT(outcomes[caller],
                    ::testing::AnyOf(crash, "no exception", "not run: its process ended (" + crash + ")"));
    EXPECT_EQ(candidate.Host->EndReason(), crash);
}

// The threads that serve the lanes are the host's own: a timed run after them finds no thread
// a candidate left behind.
TEST_F(HostProcessTest, TheThreadsThatServeItsLanesAreNoneACandidateLeftBehind)
{
    TCandidate& candidate = Load(FIXTURE_CORRECT);
    ASSERT_EQ(candidate.Host->OpenLanes(kHostLanes), kHostLanes);
    // None; a thread sanitizer starts one of its own beside the first thread the host starts.
    EXPECT_LE(candidate.Host->Benchmark(candidate.Name, 0, 0, {}).LeftThreads, 1);
}

// The shared memory of a host can only grow: a candidate that cuts it short under the
// program's mappings (which would end the program with SIGBUS where it reads them) changes
// nothing, on the first lane and on the others.
TEST_F(HostProcessTest, ACandidateThatCutsItsHostsSharedMemoryShortCannotEndTheProgram)
{
    TCandidate& candidate = Load(FIXTURE_TRUNCATES);
    ASSERT_EQ(candidate.Host->OpenLanes(3), 3);
    const auto source = MakeRandomSource(300, 200);
    const auto expected = FindScaleDownEntry("ScaleDownJVXPas1")->Function(*source, 2.0f);
    std::vector<std::thread> callers;
    std::vector<std::string> outcomes(3);
    for (std::size_t caller = 0; caller < outcomes.size(); ++caller)
        callers.emplace_back([&, caller] {
            outcomes[caller] = MessageOf([&] {
                for (int call = 0; call < 10; ++call)
                    EXPECT_TRUE(SameColours(*expected, *candidate.Function(*source, 2.0f)));
            });
        });
    for (auto& caller : callers) caller.join();
    for (const std::string& outcome : outcomes) EXPECT_EQ(outcome, "no exception");
    EXPECT_FALSE(candidate.Host->HasEnded()) << candidate.Host->EndReason();
}
