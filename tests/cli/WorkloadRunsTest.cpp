// bench --runs over the benchmark set bitmap by bitmap, over sizes and pictures of the user's and
// over a sweep of factors, with the fixed cost and the read limit beside them, and profile: each
// on the real executable. Nothing here rests on how long anything took.

#include <gtest/gtest.h>
#include <poll.h>
#include <sched.h>
#include <unistd.h>

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

#include "CliRun.h"
#include "benchmark/Benchmark.h"
#include "text/Format.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Searches anywhere in the text, so a pattern that must cover a whole line brings its own newlines
// or anchors. In these patterns a plus after a space means one or more spaces, which keeps the
// checks free of column widths.
bool Matches(const std::string& Text, const std::string& Pattern)
{
    return std::regex_search(Text, std::regex(Pattern));
}

// An EXPECT is used because ASSERT cannot return from a function with a result. After a failure
// the caller gets an empty object, and its own checks then fail beside the shown output of the
// run.
QJsonObject JsonOf(const TCliRun& Run)
{
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(Run.Out));
    EXPECT_TRUE(document.isObject()) << Show(Run);
    return document.object();
}

// Looks an implementation up by name, so the tests do not depend on the order of the list. If it
// is missing, the test is marked as failed and goes on with an empty object, whose values read as
// their defaults.
QJsonObject ImplementationNamed(const QJsonObject& Result, const QString& Name)
{
    for (const QJsonValue& implementation : Result.value("implementations").toArray())
        if (implementation.toObject().value("name").toString() == Name)
            return implementation.toObject();
    ADD_FAILURE() << "no implementation " << Name.toStdString();
    return {};
}

class WorkloadRunsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp writes the real name over the six X characters, so it needs a writable string,
        // and folder_ can be set only after the call.
        std::string pattern = "/tmp/scaledown-workload-runs.XXXXXX";
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        folder_ = pattern;
        // No candidates of the developer's own folder.
        ::setenv("XDG_DATA_HOME", folder_.c_str(), 1);
    }
    void TearDown() override
    {
        // With an error code remove_all reports a failure here instead of throwing out of
        // TearDown.
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }

    // A picture of Width x Height with a pattern of its own, as a binary PPM.
    fs::path Picture(const std::string& Name, int Width, int Height) const
    {
        const fs::path path = folder_ / Name;
        std::ofstream file(path, std::ios::binary);
        file << "P6\n" << Width << " " << Height << "\n255\n";
        // Three bytes per pixel in the order red, green, blue. The casts keep the low byte: at i =
        // 20 red is 260, stored as 4. The stream is closed on return, so the picture is complete
        // on disk before a caller hands its path to the program.
        for (int i = 0; i < Width * Height; ++i) file << char(i * 13) << char(i * 29) << char(i * 7);
        return path;
    }

    fs::path folder_;
};

TEST_F(WorkloadRunsTest, PerBitmapTimesEveryBitmapOfTheSetInRoundsOfItsOwnBesideTheScoresRuns)
{
    const TCliRun run = RunCli({"bench", "ScaleDownJVXPas10", "ScaleDownJVXPas1", "--runs", "2", "--per-bitmap"});
    ASSERT_EQ(run.Status, 0) << Show(run);
    // The score's runs and their report analysis as ever, then the table of the bitmaps.
    EXPECT_TRUE(Matches(run.Out, "\nScaleDownJVXPas10 +0 +2 [^\n]*baseline\n")) << Show(run);
    EXPECT_NE(run.Out.find("\nMax spread [%]: "), std::string::npos) << Show(run);
    EXPECT_NE(run.Out.find("\nper bitmap (each bitmap in rounds of its own; times of one call):\n"), std::string::npos)
        << Show(run);
    // The labels are built from the set itself, so the test follows a change of the set. An entry
    // of 1024 x 768 at factor 3 becomes 1024x768@3, the form the JSON uses as well.
    for (const TBenchmarkBitmap& bitmap : kBenchmarkSet) {
        const std::string label = std::to_string(bitmap.Width) + "x" + std::to_string(bitmap.Height) + "@" +
                                  FormatShortest(bitmap.ScaleFactor);
        SCOPED_TRACE(label);
        // ms per call, ns per source pixel with its interval, GB/s, x limit.
        EXPECT_TRUE(
            Matches(run.Out, "\n" + label +
                                 " +ScaleDownJVXPas10 +[0-9.]+ +[0-9.]+ \\[[0-9.]+, [0-9.]+\\] +[0-9.]+ +[0-9.]+ "
                                 " baseline\n"))
            << Show(run);
    }
    // Every interval in the table is one more chance of a false finding, so the output has to name
    // the correction and the number of intervals it covers.
    EXPECT_TRUE(Matches(run.Out, "\n[0-9]+ intervals in the per-bitmap table [^\n]*Bonferroni")) << Show(run);

    // JSON has the bitmaps without being asked.
    const QJsonObject json = JsonOf(RunCli({"bench", "ScaleDownJVXPas10", "--runs", "2", "--json"}));
    const QJsonArray bitmaps = ImplementationNamed(json, "ScaleDownJVXPas10").value("bitmaps").toArray();
    ASSERT_EQ(bitmaps.size(), int(kBenchmarkSet.size()));
    EXPECT_EQ(bitmaps.at(3).toObject().value("bitmap").toString(), "1024x768@3");
    EXPECT_GT(bitmaps.at(3).toObject().value("ns_per_pixel").toDouble(), 0.0);
    EXPECT_GT(bitmaps.at(3).toObject().value("gb_per_s").toDouble(), 0.0);
    // The outer list is by process and the inner one by run: the first process holds two times
    // because of --runs 2.
    EXPECT_EQ(bitmaps.at(3).toObject().value("process_call_ms").toArray().at(0).toArray().size(), 2);
}

TEST_F(WorkloadRunsTest, FixedCostAndReadLimitAreTimedInTheSameRoundsAndNeverJudged)
{
    const TCliRun run = RunCli({"bench", "ScaleDownJVXPas10", "ScaleDownJVXPas9", "--runs", "3"});
    ASSERT_EQ(run.Status, 0) << Show(run);
    EXPECT_TRUE(Matches(run.Out,
                        "\nfixed cost of a run: [0-9.]+ ms \\(the null implementation: the results allocated "
                        "and first touched, nothing computed\\)\n"))
        << Show(run);
    EXPECT_TRUE(Matches(run.Out,
                        "\nread limit of a run: [0-9.]+ ms \\(every source byte read once, one thread, "
                        "[0-9.]+ GB/s\\)\n"))
        << Show(run);
    EXPECT_TRUE(Matches(run.Out, "\nScaleDownJVXPas9 +0 +3 [^\n]* [0-9]+\\.[0-9]{2} +[0-9.]+ +[^\n]*\n")) << Show(run);
    // Two implementations make one comparison, which needs no correction. Were the fixed cost and
    // the read limit counted as rivals too, there would be more than one and the note would
    // appear.
    EXPECT_EQ(run.Out.find("comparisons: Bonferroni"), std::string::npos)
        << "one comparison: the yardsticks count none";
    EXPECT_NE(run.Out.find("\nx limit: the time as a multiple of the read limit"), std::string::npos) << Show(run);

    const fs::path report = folder_ / "report.txt";
    const TCliRun json = RunCli(
        {"bench", "ScaleDownJVXPas10", "ScaleDownJVXPas9", "--runs", "3", "--json", "--report", report.string()});
    const QJsonObject result = JsonOf(json);
    EXPECT_GT(result.value("fixed_cost_ms").toDouble(), 0.0) << Show(json);
    EXPECT_GT(result.value("read_limit_ms").toDouble(), 0.0) << Show(json);
    EXPECT_GT(result.value("read_limit_gb_per_s").toDouble(), 0.0) << Show(json);
    EXPECT_EQ(result.value("comparisons").toInt(), 1);
    EXPECT_EQ(result.value("implementations").toArray().size(), 2);
    // The yardsticks have a list of their own, here the fixed cost and the read limit, which is
    // why the implementations above are still two.
    EXPECT_EQ(result.value("yardsticks").toArray().size(), 2);
    EXPECT_GT(ImplementationNamed(result, "ScaleDownJVXPas9").value("x_limit").toDouble(), 1.0)
        << "nothing computes the box average as fast as reading its source";
    // The report holds the implementations' lines only.
    std::ifstream file(report);
    int lines = 0;
    // rfind with position 0 tries the start of the line alone, so this asks whether the line
    // begins with the name. The yardsticks' lines would not.
    for (std::string line; std::getline(file, line); ++lines)
        EXPECT_TRUE(line.rfind("ScaleDownJVXPas", 0) == 0) << line;
    // Two implementations times three runs.
    EXPECT_EQ(lines, 6);
}

TEST_F(WorkloadRunsTest, TheThreadedReadLimitIsMeasuredOnTheCpusOfCpus)
{
    // A container or taskset can keep this process off CPU 0 or 1, and the program it starts
    // inherits that limit. The test is then skipped, since the machine and not the program is the
    // reason.
    cpu_set_t allowed;
    ASSERT_EQ(::sched_getaffinity(0, sizeof allowed, &allowed), 0);
    if (!CPU_ISSET(0, &allowed) || !CPU_ISSET(1, &allowed))
        GTEST_SKIP() << "this process may not run on CPUs 0 and 1";
    const TCliRun run = RunCli({"bench", "ScaleDownJVXPas10", "--runs", "2", "--cpus", "0-1", "--json"});
    ASSERT_EQ(run.Status, 0) << Show(run);
    const QJsonObject result = JsonOf(run);
    EXPECT_GT(result.value("threaded_read_limit_ms").toDouble(), 0.0) << Show(run);
    // The range 0-1 is saved as the single CPU numbers, not as the text of the option.
    EXPECT_EQ(result.value("read_limit_cpus").toArray(), (QJsonArray{0, 1}));
    // Without --cpus the list has two entries; the threaded read limit comes third, after the
    // fixed cost and the one-thread read limit.
    EXPECT_EQ(result.value("yardsticks").toArray().at(2).toObject().value("role").toString(), "threaded read limit");
    // And in the text's head.
    const TCliRun text = RunCli({"bench", "ScaleDownJVXPas10", "--runs", "2", "--cpus", "0-1"});
    EXPECT_TRUE(Matches(text.Out, "\nread limit of a run: [^\n]*; on CPUs 0-1: [0-9.]+ ms, [0-9.]+ GB/s\n"))
        << Show(text);
}

TEST_F(WorkloadRunsTest, YourOwnSizesReplaceTheSetAndWriteNoReportLines)
{
    // Both spellings of the option are used on purpose, with a space and with an equals sign, and
    // the second size has to add to the first rather than replace it.
    const TCliRun run = RunCli(
        {"bench", "ScaleDownJVXPas10", "ScaleDownJVXPas1", "--runs", "2", "--size", "300x200@2.5", "--size=64x48@1"});
    ASSERT_EQ(run.Status, 0) << Show(run);
    EXPECT_NE(run.Out.find("\nworkload: 2 bitmaps of your own, each called twice per run: 300x200@2.5, 64x48@1\n"),
              std::string::npos)
        << Show(run);
    // A report line has a tab after the name while the tables use spaces, so the tab tells a
    // report line from a table line of the same implementation.
    EXPECT_EQ(run.Out.find("ScaleDownJVXPas10\t"), std::string::npos) << "no report lines";
    EXPECT_EQ(run.Out.find("Max spread"), std::string::npos) << Show(run);
    EXPECT_EQ(run.Out.find("score threads"), std::string::npos) << "no score: the score is the benchmark set's";
    EXPECT_TRUE(Matches(run.Out, "\n300x200@2.5 +ScaleDownJVXPas10 +[0-9.]+ ")) << Show(run);
    EXPECT_TRUE(Matches(run.Out, "\n64x48@1 +ScaleDownJVXPas10 +[0-9.]+ ")) << Show(run);

    const TCliRun json = RunCli({"bench", "ScaleDownJVXPas10", "--runs", "2", "--size", "300x200@2.5", "--json"});
    const QJsonObject workload = JsonOf(json).value("workload").toObject();
    EXPECT_EQ(workload.value("kind").toString(), "custom");
    EXPECT_EQ(workload.value("bitmaps").toArray().at(0).toObject().value("width").toInt(), 300);
    EXPECT_DOUBLE_EQ(workload.value("bitmaps").toArray().at(0).toObject().value("factor").toDouble(), 2.5);
}

TEST_F(WorkloadRunsTest, APictureIsItsContentSplitFromItsFactorAtTheLastAt)
{
    const fs::path picture = Picture("photo@2x.ppm", 90, 60);
    const TCliRun run =
        RunCli({"bench", "ScaleDownJVXPas10", "--runs", "2", "--picture", picture.string() + "@3", "--json"});
    ASSERT_EQ(run.Status, 0) << Show(run);
    const QJsonObject bitmap = JsonOf(run).value("workload").toObject().value("bitmaps").toArray().at(0).toObject();
    EXPECT_EQ(bitmap.value("picture").toString().toStdString(), picture.string());
    EXPECT_EQ(bitmap.value("width").toInt(), 90);
    EXPECT_EQ(bitmap.value("height").toInt(), 60);
    EXPECT_DOUBLE_EQ(bitmap.value("factor").toDouble(), 3.0);

    const TCliRun missing =
        RunCli({"bench", "ScaleDownJVXPas10", "--runs", "2", "--picture", (folder_ / "none.png").string() + "@2"});
    // A picture that cannot be found ends with status 1, unlike a malformed option, which ends
    // with 2 in TheWorkloadOptionsAreCheckedBeforeAnyRun.
    EXPECT_EQ(missing.Status, 1) << Show(missing);
    EXPECT_NE(missing.Err.find("none.png"), std::string::npos) << Show(missing);
    EXPECT_EQ(missing.Out, "") << "nothing timed without its picture";
}

TEST_F(WorkloadRunsTest, ASweepIsACostCurveWithTheFactorsTheReferenceRefusesAsRefused)
{
    // On 4000 x 3000 the reference's boxes reach past the source at 7 (and 16).
    const fs::path plot = folder_ / "sweep.svg";
    // The sweep is first:last:step with the last factor included, so 6:8:1 gives 6, 7 and 8. The
    // size comes without a factor because the sweep supplies it.
    const TCliRun run = RunCli({"bench", "ScaleDownJVXPas1", "ScaleDownJVXPas10", "--runs", "2", "--size", "4000x3000",
                                "--sweep-factor", "6:8:1", "--plot", plot.string()});
    ASSERT_EQ(run.Status, 0) << "a refused factor is no failed run\n" << Show(run);
    EXPECT_NE(run.Out.find("\nworkload: sweep of 3 factors on 4000x3000\n"), std::string::npos) << Show(run);
    EXPECT_NE(run.Out.find("\ncost curve (each factor in rounds of its own; times of one call):\n"), std::string::npos)
        << Show(run);
    EXPECT_TRUE(Matches(run.Out, "\n4000x3000@6 +ScaleDownJVXPas1 +[0-9.]+ +[0-9.]+ \\[")) << Show(run);
    EXPECT_TRUE(Matches(run.Out, "\n4000x3000@7 +ScaleDownJVXPas1 +refused: SrcRow out of range\n")) << Show(run);
    // The factor after the refused one is still timed: a refusal costs its own point of the curve
    // and does not end the sweep.
    EXPECT_TRUE(Matches(run.Out, "\n4000x3000@8 +ScaleDownJVXPas1 +[0-9.]+ ")) << Show(run);
    EXPECT_EQ(run.Out.find("median ms      max ms"), std::string::npos) << "a sweep has no whole run";
    std::ifstream file(plot);
    // The extra parentheses around the first iterator are needed: without them the line would
    // declare a function instead of reading the file.
    const std::string svg((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    EXPECT_NE(svg.find("<svg"), std::string::npos);
    EXPECT_NE(svg.find("Cost per source pixel"), std::string::npos);
    EXPECT_NE(svg.find("read limit (one thread)"), std::string::npos);

    // A list of factors too; the JSON says which factor was refused and why.
    const TCliRun json =
        RunCli({"bench", "ScaleDownJVXPas1", "--runs", "2", "--size", "400x300", "--sweep-factor", "1,2.5", "--json"});
    const QJsonObject result = JsonOf(json);
    EXPECT_EQ(result.value("workload").toObject().value("kind").toString(), "sweep");
    const QJsonArray bitmaps = ImplementationNamed(result, "ScaleDownJVXPas1").value("bitmaps").toArray();
    ASSERT_EQ(bitmaps.size(), 2);
    // The entries follow the order of the factor list, so 2.5 is the second.
    EXPECT_EQ(bitmaps.at(1).toObject().value("bitmap").toString(), "400x300@2.5");
}

TEST_F(WorkloadRunsTest, TheWorkloadOptionsAreCheckedBeforeAnyRun)
{
    // Each row holds the options added to a bench command that is otherwise good, and a part of
    // the message expected for them. The 100000x100000 row asks for 10,000,000,000 pixels, more
    // than a 32-bit count can hold, and 1:2000:1 would give 2000 factors, twice the limit.
    const struct {
        std::vector<std::string> Args;
        const char* Message;
    } cases[] = {
        {{"--size", "300x200"}, "--size takes WIDTHxHEIGHT@FACTOR, such as 4000x3000@2.5, not '300x200'"},
        {{"--size", "300by200@2"}, "--size takes WIDTHxHEIGHT@FACTOR"},
        {{"--size", "0x200@2"}, "whole sides of at least 1"},
        {{"--size", "300x200@0.5"}, "the factor must be a finite number of at least 1"},
        {{"--size", "300x200@2,5"}, "the factor must be a decimal number with a full stop"},
        {{"--size", "100000x100000@2"}, "more pixels than a bitmap holds"},
        {{"--sweep-factor", "1:4:1"}, "--sweep-factor goes with a --size WIDTHxHEIGHT or a --picture FILE"},
        {{"--size", "300x200@2", "--sweep-factor", "1:4:1"}, "with --sweep-factor a size takes no factor of its own"},
        {{"--size", "300x200", "--sweep-factor", "4:1:1"}, "the last factor is below the first"},
        {{"--size", "300x200", "--sweep-factor", "1:4:0"}, "the step must be a number above 0"},
        {{"--size", "300x200", "--sweep-factor", "1:2000:1"}, "gives more than 1000 factors"},
        {{"--picture", "photo.jpg"}, "--picture takes FILE@FACTOR"},
        {{"--timing", "fast"}, "--timing takes score or kernel, not 'fast'"},
        {{"--size", "300x200@2", "--report", "r.txt"}, "--report holds scores of the benchmark set"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args{"bench", "ScaleDownJVXPas10", "--runs", "2"};
        args.insert(args.end(), c.Args.begin(), c.Args.end());
        SCOPED_TRACE(c.Args.front() + " " + c.Args.back());
        const TCliRun run = RunCli(args);
        // Status 2 stands for a command line that was refused. Together with the empty output
        // below it shows that the check came before any result was printed.
        EXPECT_EQ(run.Status, 2) << Show(run);
        EXPECT_NE(run.Err.find(c.Message), std::string::npos) << Show(run);
        EXPECT_EQ(run.Out, "");
    }
    // This case stands outside the table because the loop always adds --runs 2, and here its
    // absence is what is tested.
    const TCliRun withoutRuns = RunCli({"bench", "ScaleDownJVXPas10", "--per-bitmap"});
    EXPECT_EQ(withoutRuns.Status, 2);
    EXPECT_NE(withoutRuns.Err.find("go with --runs N or --precision PCT"), std::string::npos) << Show(withoutRuns);
}

TEST_F(WorkloadRunsTest, ACandidateIsTimedOnYourSizeOnlyWhenItGivesTheReferencesResultThere)
{
    // FixtureWrong's interior averages are one too high: the validation series would refuse it,
    // and without them the workload's own check does.
    const TCliRun wrong = RunCli({"--candidate", FIXTURE_WRONG, "bench", "FixtureWrong", "ScaleDownJVXPas10", "--runs",
                                  "2", "--size", "20x20@2", "--no-validate"});
    // One implementation that is left out is enough for status 1, even though the rest of the run
    // goes on and is printed.
    EXPECT_EQ(wrong.Status, 1) << Show(wrong);
    EXPECT_NE(wrong.Err.find("FixtureWrong: not timed: it differs from the reference on 20x20@2 at column 1, row 1"),
              std::string::npos)
        << Show(wrong);
    EXPECT_TRUE(Matches(wrong.Out, "\nScaleDownJVXPas10 +0 +2 ")) << "the others are timed\n" << Show(wrong);

    // One that gives the reference's result is timed, under --timing kernel into results made
    // beforehand, beside its own path's null.
    const TCliRun kernel = RunCli({"--candidate", FIXTURE_CORRECT, "bench", "FixtureCorrect", "ScaleDownJVXPas10",
                                   "--runs", "2", "--size", "40x30@2", "--timing", "kernel", "--json"});
    ASSERT_EQ(kernel.Status, 0) << Show(kernel);
    const QJsonObject result = JsonOf(kernel);
    EXPECT_EQ(result.value("workload").toObject().value("timing").toString(), "kernel");
    // The default of -1 makes a missing key fail, while a cost of 0 still passes: with the results
    // made beforehand, the candidate's null has next to nothing left to do.
    EXPECT_GE(result.value("candidate_fixed_cost_ms").toDouble(-1), 0.0) << Show(kernel);
    EXPECT_EQ(ImplementationNamed(result, "FixtureCorrect").value("completed_runs").toInt(), 2);
}

TEST_F(WorkloadRunsTest, KernelTimingOfTheSetWritesNoReport)
{
    const TCliRun run = RunCli({"bench", "ScaleDownJVXPas10", "--runs", "2", "--timing", "kernel"});
    ASSERT_EQ(run.Status, 0) << Show(run);
    // The spread belongs to the score report, which kernel timing leaves out even on the benchmark
    // set. The run itself still succeeds.
    EXPECT_EQ(run.Out.find("Max spread"), std::string::npos) << Show(run);
    EXPECT_NE(run.Out.find("--timing kernel: a candidate writes into results allocated and touched before the rounds"),
              std::string::npos)
        << Show(run);
}

// The first line of the child's standard error, read as it comes.
std::string FirstErrorLine(TChildProcess& Child, std::chrono::seconds Bound)
{
    std::string text;
    const auto deadline = std::chrono::steady_clock::now() + Bound;
    while (text.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
        // The wait is cut into steps of 100 ms so that the deadline is looked at even when the
        // child stays silent. A timeout and an interrupted poll both lead to another turn.
        pollfd watched{Child.Stderr().Get(), POLLIN, 0};
        if (::poll(&watched, 1, 100) <= 0)
            continue;
        char buffer[512];
        const ssize_t got = ::read(Child.Stderr().Get(), buffer, sizeof buffer);
        // Zero means the child has closed its standard error and a negative value is a read error.
        // Either way no more will come, and the text read so far is returned.
        if (got <= 0)
            break;
        text.append(buffer, std::size_t(got));
    }
    // Without a newline find gives npos and substr returns the whole text, so a failing test can
    // show what did arrive. Bytes read after the newline are dropped here and do not reach the
    // caller.
    return text.substr(0, text.find('\n'));
}

// Linux separates the arguments in this file with zero bytes; as spaces they can be searched and
// printed as one text. For a process that has gone the result is empty, so call this while it
// runs.
std::string CommandLineOf(pid_t Pid)
{
    std::ifstream file("/proc/" + std::to_string(Pid) + "/cmdline", std::ios::binary);
    std::string words((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    for (char& c : words)
        if (c == '\0')
            c = ' ';
    return words;
}

TEST_F(WorkloadRunsTest, ProfileLoopsOneImplementationAndNamesTheProcessThatRunsIt)
{
    const TCliRun own = RunCli({"profile", "ScaleDownJVXPas10", "--seconds", "0.3", "--size", "200x100@2"});
    ASSERT_EQ(own.Status, 0) << Show(own);
    // The match keeps iterators into own.Err rather than copies, so own has to outlive found. The
    // lambda serves to make found const.
    const std::smatch found = [&] {
        std::smatch match;
        std::regex_search(own.Err, match,
                          std::regex("profiling ScaleDownJVXPas10 for 0\\.3 s in process ([0-9]+) "
                                     "\\(perf record -p ([0-9]+)\\)\n"));
        return match;
    }();
    ASSERT_FALSE(found.empty()) << Show(own);
    // Anchored at both ends: this one line is the whole standard output. The process number taken
    // from standard error has to appear in it again, because a built-in implementation loops in
    // the program itself.
    EXPECT_TRUE(Matches(own.Out, "^profile: ScaleDownJVXPas10 in process " + found[1].str() +
                                     " \\(this process\\) on 1 bitmap of your own, each result allocated by its "
                                     "call: [0-9]+ passes in [0-9.]+ s, [0-9.]+ ms per pass\n$"))
        << Show(own);

    // A candidate runs in a measuring process of its own, named before the loop begins, which
    // is there to attach to while it runs.
    TChildSetup setup;
    // RunCli would return only after the program had ended. Here the child is started directly,
    // with both outputs captured, so that the test can look at the measuring process during its
    // three seconds.
    setup.Stdin = EChildStream::Discard;
    setup.Stdout = EChildStream::Capture;
    setup.Stderr = EChildStream::Capture;
    TChildProcess child = TChildProcess::Exec(std::move(setup), SCALEDOWN_CLI,
                                              {"scaledown-cli", "--candidate", FIXTURE_CORRECT, "profile",
                                               "FixtureCorrect", "--seconds", "3", "--no-validate"});
    // The minute is an upper bound for a slow start, not a waiting time: the call returns as soon
    // as the line is there.
    const std::string line = FirstErrorLine(child, 60s);
    std::smatch match;
    ASSERT_TRUE(
        std::regex_search(line, match,
                          std::regex("^scaledown-cli: profiling FixtureCorrect for 3\\.0 s in process ([0-9]+), "
                                     "its measuring process \\(perf record -p ([0-9]+)\\)$")))
        << line;
    EXPECT_EQ(match[1].str(), match[2].str());
    const pid_t host = pid_t(std::stoi(match[1].str()));
    EXPECT_NE(host, child.Pid());
    // This has to come before Finish, since the measuring process does not outlast the program and
    // its entry in /proc goes with it.
    EXPECT_NE(CommandLineOf(host).find("--candidate-host"), std::string::npos) << CommandLineOf(host);
    const TChildResult result = child.Finish(std::chrono::steady_clock::now() + 60s);
    EXPECT_EQ(result.End.ShellStatus(), 0) << result.Stderr;
    // Without --size the profile runs on the benchmark set, and a candidate writes into results
    // made beforehand, where the built-in one above had each call allocate its own.
    EXPECT_TRUE(Matches(result.Stdout, "^profile: FixtureCorrect in process " + match[1].str() +
                                           " \\(its measuring process\\) on benchmark set \\(7 white bitmaps\\), into "
                                           "results made beforehand: [0-9]+ passes"))
        << result.Stdout;
}

}  // namespace
