// The ways a candidate library can reach the program that runs it, each on the real executable
// with a small fixture library: none of them may end, hang, silence or alter scaledown-cli. The
// candidate's line says what it did, the other results stand, and the exit status is 1.

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "CliRun.h"
#include "candidates/Sha256.h"
#include "process/ChildProcess.h"
#include "scaledown/Registry.h"
#include "support/ChildProcesses.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

using TRun = TCliRun;

// Each test sees a candidates folder of its own (empty unless the test puts libraries there)
// under a private folder in /tmp, and no mark file from an earlier run.
class CandidateCasesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string pattern = "/tmp/scaledown-candidate-cases.XXXXXX";
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        home_ = pattern;
        folder_ = home_ / "scaledown-benchmark" / "candidates";
        fs::create_directories(folder_);
        ::setenv("XDG_DATA_HOME", home_.c_str(), 1);
        mark_ = home_ / "marks";
        ::setenv("SCALEDOWN_FIXTURE_MARK", mark_.c_str(), 1);
    }
    void TearDown() override
    {
        ::unsetenv("SCALEDOWN_FIXTURE_MARK");
        std::error_code ignored;
        fs::permissions(folder_, fs::perms::owner_all, ignored);
        fs::remove_all(home_, ignored);
    }

    // Runs scaledown-cli with Args and waits for it to end, its output read to the end.
    TRun Run(const std::vector<std::string>& Args, std::chrono::seconds Bound = 120s) const
    {
        return RunCli(Args, Bound);
    }

    // Copies Library into the candidates folder.
    void PutInFolder(const char* Library) const { fs::copy_file(Library, folder_ / fs::path(Library).filename()); }

    // The lines the marking fixture's constructor wrote: one per process that loaded it.
    int Marks() const
    {
        std::ifstream file(mark_);
        int lines = 0;
        for (std::string line; std::getline(file, line);) ++lines;
        return lines;
    }

    fs::path home_;
    fs::path folder_;
    fs::path mark_;
};

bool Matches(const std::string& Text, const std::string& Pattern)
{
    return std::regex_search(Text, std::regex(Pattern));
}

int Count(const std::string& Text, const std::string& Part)
{
    int count = 0;
    for (std::size_t at = Text.find(Part); at != std::string::npos; at = Text.find(Part, at + 1)) ++count;
    return count;
}

// A 4 x 4 picture, as the scale command reads it.
void WritePicture(const fs::path& Path)
{
    std::ofstream file(Path);
    file << "P3\n4 4\n255\n";
    for (int i = 0; i < 16; ++i) file << (i * 13) % 256 << ' ' << (i * 29) % 256 << ' ' << (i * 7) % 256 << '\n';
}

std::string ContentOf(const fs::path& Path)
{
    std::ifstream file(Path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

}  // namespace

// One that passed validation and then crashes, hangs or exits on a larger bitmap when timed:
// its line fails and says which bitmap of which round, the others are timed to their end.
TEST_F(CandidateCasesTest, ACandidateThatCrashesHangsOrExitsWhileTimedFailsItsOwnLineOnly)
{
    const struct {
        const char* Library;
        const char* Name;
        const char* What;
    } cases[] = {
        {FIXTURE_CRASH_TIMED, "FixtureCrashTimed",
         "crashed with SIGSEGV while timed on bitmap 5 \\(1234 x 896 at factor 4\\)"},
        {FIXTURE_HANG_TIMED, "FixtureHangTimed",
         "no result after 10 s while timed on bitmap 6 \\(1234 x 1024 at factor 5.11\\)"},
        {FIXTURE_EXIT_TIMED, "FixtureExitTimed",
         "called exit\\(0\\) while timed on bitmap 4 \\(1024 x 768 at factor 3\\)"},
    };
    // The limit is the whole validation's too, which meets the benchmark set's sizes several
    // times over: on a loaded machine it takes seconds.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const TRun single = Run({"bench", "ScaleDownJVXPas10", c.Name, "FixtureCorrect", "--time-limit", "10",
                                 "--candidate", c.Library, "--candidate", FIXTURE_CORRECT});
        EXPECT_EQ(single.Status, 1) << Show(single);
        EXPECT_TRUE(Matches(single.Out, "\nScaleDownJVXPas10\t[0-9A-F]\t[0-9]+\n")) << Show(single);
        EXPECT_TRUE(Matches(single.Out, "\nFixtureCorrect\t[0-9A-F]\t[0-9]+\n")) << Show(single);
        EXPECT_TRUE(Matches(single.Out, std::string("\n") + c.Name + "\t[0-9A-F]\tFailed\t9999\n")) << Show(single);
        EXPECT_TRUE(
            Matches(single.Err, std::string("scaledown-cli: ") + c.Name + ": benchmark failed: " + c.What + "\n"))
            << Show(single);

        // Paired rounds: the rounds go on without it, in a new measuring process.
        const TRun rounds = Run({"bench", "ScaleDownJVXPas10", c.Name, "FixtureCorrect", "--runs", "3", "--time-limit",
                                 "10", "--candidate", c.Library, "--candidate", FIXTURE_CORRECT});
        EXPECT_EQ(rounds.Status, 1) << Show(rounds);
        EXPECT_TRUE(Matches(rounds.Out, "\nScaleDownJVXPas10 +[0-9A-F] +3 ")) << Show(rounds);
        EXPECT_TRUE(Matches(rounds.Out, "\nFixtureCorrect +[0-9A-F] +3 ")) << Show(rounds);
        EXPECT_TRUE(Matches(rounds.Out, std::string("\n") + c.Name + " +[0-9A-F] +failed after 0 of 3 runs: " + c.What +
                                            " in round 1\n"))
            << Show(rounds);
    }
}

// exit() in any path, with any status, is a failure: never an exit status 0 with empty output.
TEST_F(CandidateCasesTest, ACandidateThatCallsExitIsNeverASuccess)
{
    const fs::path input = home_ / "in.ppm";
    const fs::path output = home_ / "out.ppm";
    WritePicture(input);
    const TRun scale = Run({"scale", "FixtureExitZero", "2.0", input.string(), output.string(), "--no-validate",
                            "--candidate", FIXTURE_EXITS_ZERO});
    EXPECT_EQ(scale.Status, 1) << Show(scale);
    EXPECT_EQ(
        scale.Err,
        "scaledown-cli: FixtureExitZero: called exit(0) while scaling a 4 x 4 bitmap at factor 2, rows bottom-up, "
        "padded by 40 bytes (the result's by 32), a guard page right below\n");
    EXPECT_FALSE(fs::exists(output));

    const TRun bench = Run({"bench", "FixtureExitTimed", "--json", "--candidate", FIXTURE_EXIT_TIMED});
    EXPECT_EQ(bench.Status, 1) << Show(bench);
    EXPECT_TRUE(
        Matches(bench.Out, "^\\{\n[\\s\\S]*\"FixtureExitTimed\\\\t[0-9A-F]\\\\tFailed\\\\t9999\"[\\s\\S]*\n\\}\n$"))
        << Show(bench);
}

// A rounding mode set by a candidate's constructor or scale function changes no result of the
// eleven: their validation lines with the candidate loaded are those without it.
TEST_F(CandidateCasesTest, ACandidatesRoundingModeLeavesTheElevensResultsAlone)
{
    const TRun without = Run({"validate", "--all"});
    PutInFolder(FIXTURE_ROUNDING);
    const TRun with = Run({"validate", "--all"});
    EXPECT_EQ(with.Status, without.Status) << Show(with);
    ASSERT_TRUE(Matches(with.Out, "\nFixtureRounding\t[0-9A-F]\tPassed\n$")) << Show(with);
    EXPECT_EQ(with.Out.substr(0, without.Out.size()), without.Out);

    const TRun deep =
        Run({"validate", "--deep", "--cases", "300", "--seed", "11", "ScaleDownJVXPas1", "FixtureRounding"});
    EXPECT_EQ(deep.Status, 0) << Show(deep);
    EXPECT_TRUE(Matches(deep.Out, "\nScaleDownJVXPas1: Passed 300 cases\nFixtureRounding: Passed 300 cases\n"))
        << Show(deep);

    const fs::path input = home_ / "in.ppm";
    WritePicture(input);
    ASSERT_EQ(Run({"scale", "ScaleDownJVXPas1", "2.0", input.string(), (home_ / "with.ppm").string()}).Status, 0);
    fs::remove(folder_ / "rounding.so");
    ASSERT_EQ(Run({"scale", "ScaleDownJVXPas1", "2.0", input.string(), (home_ / "without.ppm").string()}).Status, 0);
    EXPECT_EQ(ContentOf(home_ / "with.ppm"), ContentOf(home_ / "without.ppm"));
}

// Garbage in a descriptor, or a constructor that crashes, in the candidates folder: --help and
// list work as ever, each bad library refused with one line.
TEST_F(CandidateCasesTest, ABadLibraryInTheFolderIsOneRefusalLineNeverACrash)
{
    for (const char* library : {FIXTURE_BAD_DESCRIPTOR, FIXTURE_ENDLESS_NAME, FIXTURE_LOAD_CRASH}) PutInFolder(library);
    const TRun help = Run({"--help"});
    EXPECT_EQ(help.Status, 0) << Show(help);
    EXPECT_TRUE(Matches(help.Out, "^scaledown-cli: validate and benchmark")) << Show(help);
    EXPECT_EQ(help.Err, "");

    const TRun list = Run({"list"});
    EXPECT_EQ(list.Status, 0) << Show(list);
    EXPECT_EQ(Count(list.Out, "\n"), kScaleDownFunctionCount) << Show(list);
    const std::string refused = "scaledown-cli: candidate " + folder_.string() + "/";
    EXPECT_EQ(list.Err, refused +
                            "bad_descriptor.so refused: scaledown_candidate_entry returned an address that "
                            "cannot be read\n" +
                            refused +
                            "endless_name.so refused: gives a name without its end within 63 characters; "
                            "a name is 1 to 63 letters, digits or _\n" +
                            refused + "load_crash.so refused: crashed with SIGSEGV while loading\n");
}

// One that forks keeps nothing waiting: the validation ends at once, passed, and nothing it
// started holds the output open or lives on once the program has ended.
TEST_F(CandidateCasesTest, WhatACandidateForksNeitherHoldsTheProgramUpNorOutlivesIt)
{
    // The orphans of the program would come here; none may be left.
    const TSubreaperScope subreaper;
    const TRun run = Run({"validate", "FixtureForks", "--time-limit", "60", "--candidate", FIXTURE_FORKS}, 50s);
    EXPECT_EQ(run.Status, 0) << Show(run);
    EXPECT_TRUE(Matches(run.Out, "^FixtureForks\t[0-9A-F]\tPassed\n$")) << Show(run);
    EXPECT_LT(run.Took, 30s) << "the program or its output waited for the forked processes";
    const std::vector<pid_t> left = ChildrenOf(::getpid());
    for (const pid_t pid : left) {
        ::kill(pid, SIGKILL);
        AwaitEndOf(pid);
    }
    EXPECT_TRUE(left.empty()) << "a process the candidate forked outlived the program";
}

// What a candidate prints goes to stderr, named and escaped; the JSON of bench --processes
// stays JSON.
TEST_F(CandidateCasesTest, WhatACandidatePrintsNeverReachesTheResults)
{
    const TRun run = Run({"bench", "FixturePrints", "ScaleDownJVXPas10", "--runs", "2", "--processes", "2", "--json",
                          "--candidate", FIXTURE_PRINTS});
    EXPECT_EQ(run.Status, 0) << Show(run);
    // One JSON object and nothing else: its first and last lines, and the candidate inside. (Not
    // one regular expression over the whole output: std::regex recurses once per character.)
    EXPECT_EQ(run.Out.rfind("{\n", 0), 0u) << Show(run);
    EXPECT_TRUE(run.Out.size() > 3 && run.Out.compare(run.Out.size() - 3, 3, "\n}\n") == 0) << Show(run);
    EXPECT_NE(run.Out.find("\"name\": \"FixturePrints\""), std::string::npos) << Show(run);
    EXPECT_EQ(run.Out.find("loaded"), std::string::npos) << Show(run);
    EXPECT_EQ(run.Out.find("first call"), std::string::npos) << Show(run);
    EXPECT_TRUE(Matches(run.Err, "scaledown-cli: FixturePrints printed: first call: [0-9]+x[0-9]+\n")) << Show(run);
    EXPECT_TRUE(Matches(run.Err, "scaledown-cli: FixturePrints printed: \\\\x1B\\[31mred on stderr\\\\x1B\\[0m\n"))
        << Show(run);
    EXPECT_EQ(run.Err.find('\x1b'), std::string::npos) << "an escape sequence reached the terminal";
}

// A library is opened only by a command that needs candidates, and loaded once per process that
// runs it: its own host, and with --processes K each measuring process, but never validated again.
TEST_F(CandidateCasesTest, ConstructorsRunOnlyWhereACommandNeedsTheCandidate)
{
    PutInFolder(FIXTURE_MARKS);
    const struct {
        std::vector<std::string> Args;
        int Marks;
    } cases[] = {
        {{"--help"}, 0},
        {{"bench", "--help"}, 0},
        {{"validate", "--bogus"}, 0},
        {{"compare", "old.json", "new.json"}, 0},
        {{"validate", "ScaleDownJVXPas1"}, 0},
        {{"list", "--variants"}, 0},
        {{"list"}, 1},
        {{"validate", "FixtureMarks"}, 1},
        {{"bench", "FixtureMarks", "ScaleDownJVXPas10", "--runs", "2", "--processes", "3"}, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Args.front() + " " + c.Args.back());
        fs::remove(mark_);
        const TRun run = Run(c.Args);
        EXPECT_EQ(Marks(), c.Marks) << Show(run);
        if (c.Marks == 4) {
            EXPECT_EQ(Count(run.Err, "passed validation"), 1) << Show(run);
        }
    }
}

// --precision with a candidate: the rounds go on in batches in the one measuring process (which
// loads the candidate once, as the validating host does), or fresh measuring processes are added
// until the intervals are narrow enough.
TEST_F(CandidateCasesTest, PrecisionTimesACandidateInItsMeasuringProcesses)
{
    PutInFolder(FIXTURE_MARKS);
    const auto number = [](const std::string& Json, const std::string& Key) {
        std::smatch match;
        if (!std::regex_search(Json, match, std::regex("\n    \"" + Key + "\": ([0-9]+),")))
            return -1;
        return std::stoi(match[1]);
    };
    fs::remove(mark_);
    const TRun rounds = Run({"bench", "FixtureMarks", "ScaleDownJVXPas10", "--runs", "2", "--precision", "0.01",
                             "--max-time", "3", "--json"});
    EXPECT_EQ(rounds.Status, 0) << Show(rounds);
    EXPECT_GT(number(rounds.Out, "runs"), 2) << "more rounds than the first batch" << Show(rounds);
    EXPECT_EQ(number(rounds.Out, "processes"), 1) << Show(rounds);
    EXPECT_NE(rounds.Out.find("\"ended_by\": \"max_time\""), std::string::npos) << Show(rounds);
    EXPECT_EQ(Marks(), 2) << "validated in its host, timed in one measuring process" << Show(rounds);

    fs::remove(mark_);
    const TRun processes = Run({"bench", "FixtureMarks", "ScaleDownJVXPas10", "--runs", "2", "--processes", "3",
                                "--precision", "90", "--json"});
    EXPECT_EQ(processes.Status, 0) << Show(processes);
    const int count = number(processes.Out, "processes");
    EXPECT_GE(count, 3) << Show(processes);
    EXPECT_NE(processes.Out.find("\"ended_by\": \"precision\""), std::string::npos) << Show(processes);
    EXPECT_EQ(Marks(), 1 + count) << "one measuring process per process of the rounds" << Show(processes);
    EXPECT_EQ(Count(processes.Err, "passed validation"), 1) << Show(processes);
}

// A constructor that ignores SIGINT and SIGTERM does so in its host: the program still ends
// on SIGTERM, and its hosts with it.
TEST_F(CandidateCasesTest, ACandidateThatIgnoresSignalsLeavesTheProgramsAlone)
{
    const TSubreaperScope subreaper;
    TChildSetup setup;
    setup.Stdout = EChildStream::Discard;
    setup.Stderr = EChildStream::Discard;
    TChildProcess program = TChildProcess::Exec(std::move(setup), SCALEDOWN_CLI,
                                                {"scaledown-cli", "bench", "FixtureSignals", "ScaleDownJVXPas10",
                                                 "--runs", "100000", "--candidate", FIXTURE_SIGNALS});
    const pid_t host = AwaitChildOf(
        program.Pid(), [](pid_t Child) { return CommandLineOf(Child).find("--candidate-host") != std::string::npos; });
    ASSERT_GT(host, 0);
    // Until the measuring process runs: then every candidate's host has loaded it.
    std::this_thread::sleep_for(1s);
    program.Kill(SIGTERM);
    const TChildEnd end = program.Wait(std::chrono::steady_clock::now() + 20s);
    EXPECT_EQ(end.How, EChildEnd::Signaled);
    EXPECT_EQ(end.Signal, SIGTERM);
    // A busy host dies with the program (its parent-death signal), an idle one at the end of its
    // socket: either way, none lives on.
    for (const pid_t orphan : ChildrenOf(::getpid())) EXPECT_NE(AwaitEndOf(orphan), -1) << orphan << " lived on";
}

// Only files that no one else can change are loaded; each refusal says why and how to fix it.
TEST_F(CandidateCasesTest, ALibraryOthersCanChangeIsRefusedWithItsFix)
{
    const fs::path writable = home_ / "writable.so";
    fs::copy_file(FIXTURE_CORRECT, writable);
    ::chmod(writable.c_str(), 0666);
    const fs::path shared = fs::path("/tmp") / ("scaledown-shared-" + std::to_string(::getpid()) + ".so");
    fs::copy_file(FIXTURE_CORRECT, shared, fs::copy_options::overwrite_existing);
    ::chmod(shared.c_str(), 0644);
    fs::create_symlink(shared, folder_ / "link.so");
    const struct {
        std::string File;
        std::string Reason;
    } cases[] = {
        {writable.string(), "can be written by others (mode 0666): chmod go-w " + writable.string()},
        {(folder_ / "link.so").string(), "the folder /tmp can be written by others (mode 1777): chmod go-w /tmp"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.File);
        const TRun run = Run({"list", "--candidate", c.File});
        EXPECT_EQ(run.Status, 0) << Show(run);
        EXPECT_EQ(Count(run.Out, "\n"), kScaleDownFunctionCount) << Show(run);
        EXPECT_TRUE(Matches(run.Err, "^scaledown-cli: candidate " + c.File + " refused: " +
                                         std::regex_replace(c.Reason, std::regex("[()]"), "\\$&") + "\n"))
            << Show(run);
    }
    fs::remove(folder_ / "link.so");
    fs::remove(shared);

    // A file of another user, as root can make one.
    if (::geteuid() == 0) {
        const fs::path foreign = home_ / "foreign.so";
        fs::copy_file(FIXTURE_CORRECT, foreign);
        ::chmod(foreign.c_str(), 0666);
        ASSERT_EQ(::chown(foreign.c_str(), 65534, 65534), 0);
        const TRun run = Run({"list", "--candidate", foreign.string()});
        EXPECT_TRUE(
            Matches(run.Err, "refused: belongs to user [^,]+, not to you or root: copy it into a folder of your own\n"))
            << Show(run);
    }

    // The candidates folder itself, writable by everyone: none of its libraries is loaded.
    PutInFolder(FIXTURE_CORRECT);
    ::chmod(folder_.c_str(), 0777);
    const TRun open = Run({"list"});
    EXPECT_EQ(Count(open.Out, "\n"), kScaleDownFunctionCount) << Show(open);
    EXPECT_EQ(open.Err, "scaledown-cli: candidates folder " + folder_.string() + " is not used: the folder " +
                            folder_.string() + " can be written by others (mode 0777): chmod go-w " + folder_.string() +
                            "\n");
    // Made private again, in a private folder in the shared temporary folder: it loads.
    ::chmod(folder_.c_str(), 0755);
    const TRun closed = Run({"list"});
    EXPECT_TRUE(Matches(closed.Out, "\n" + std::to_string(kScaleDownFunctionCount) +
                                        "\tFixtureCorrect\t[0-9A-F]\t[^\n]*/correct.so\n$"))
        << Show(closed);
    EXPECT_EQ(closed.Err, "");
}

// The JSON names the build of a candidate by the SHA-256 of the library's content.
TEST_F(CandidateCasesTest, TheContentHashNamesTheBuild)
{
    TSha256 hash;
    hash.Add(ContentOf(FIXTURE_CORRECT));
    const std::string digest = hash.HexDigest();
    const TRun list = Run({"list", "--json", "--candidate", FIXTURE_CORRECT});
    EXPECT_TRUE(Matches(list.Out, "\"name\": \"FixtureCorrect\"[^}]*\"sha256\": \"" + digest + "\"")) << Show(list);
    const TRun runs =
        Run({"bench", "FixtureCorrect", "ScaleDownJVXPas10", "--runs", "2", "--json", "--candidate", FIXTURE_CORRECT});
    EXPECT_TRUE(Matches(runs.Out, "\"name\": \"FixtureCorrect\",[^}]*\"sha256\": \"" + digest + "\"")) << Show(runs);
}
