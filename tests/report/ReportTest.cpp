/*
 * Checks a list of text lines that is edited in memory, joined into CRLF text and saved to a file.
 * One group of tests covers building and editing lines, a second starts from a list filled to
 * capacity, and a third saves to files and compares contents, modes and folder entries. The saving
 * tests look at the result through separate system calls and helpers, so that the saving code does
 * not vouch for itself. Listing the scratch folder afterwards exposes leftover files.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "platform/Exception.h"
#include "report/Report.h"
#include "support/FileSizeLimit.h"
#include "support/ScratchFolderTest.h"
#include "support/Unprivileged.h"

namespace fs = std::filesystem;

namespace {

// Copies the lines out by index, so that a whole report can be compared in one expectation.
std::vector<std::string> LinesOf(const TReportLines& Report)
{
    std::vector<std::string> lines;
    for (int i = 0; i < Report.Count(); ++i) lines.push_back(Report.Strings(i));
    return lines;
}

// The lines are added before a callback can be set, so a test that installs its counter afterwards
// starts from zero.
TReportLines ReportOf(const std::vector<std::string>& Lines)
{
    TReportLines report;
    for (const std::string& line : Lines) report.Add(line);
    return report;
}

}  // namespace

TEST(ReportLinesTest, MakeReportLineJoinsTheFieldsWithTabs)
{
    EXPECT_EQ(MakeReportLine("ScaleDownJVXPas5", 'C', "1234"), "ScaleDownJVXPas5\tC\t1234");
    EXPECT_EQ(MakeReportLine("ScaleDownWQZPas1", '0', kPassedOutcome), "ScaleDownWQZPas1\t0\tPassed");
    // The failure outcome brings a tab of its own, so this line has four columns where the others
    // have three.
    EXPECT_EQ(MakeReportLine("ScaleDownJVXPas1", 'F', kBenchmarkFailedOutcome), "ScaleDownJVXPas1\tF\tFailed\t9999");
}

TEST(ReportLinesTest, EditsChangeTheLinesAndCallTheChangeCallbackEachTime)
{
    TReportLines report;
    int changes = 0;
    report.SetOnChange([&] { ++changes; });

    report.Add("a");
    report.Add("b");
    report.Add("c");
    EXPECT_EQ(report.Count(), 3);
    EXPECT_EQ(changes, 3);

    // A swap moves two lines but counts as one change, so the counter goes from 3 to 4.
    report.Exchange(0, 2);
    EXPECT_EQ(LinesOf(report), (std::vector<std::string>{"c", "b", "a"}));
    EXPECT_EQ(changes, 4);

    report.Delete(1);
    EXPECT_EQ(LinesOf(report), (std::vector<std::string>{"c", "a"}));
    EXPECT_EQ(changes, 5);

    // Clearing two lines is again a single notification, not one for each line removed.
    report.Clear();
    EXPECT_EQ(report.Count(), 0);
    EXPECT_EQ(changes, 6);
}

TEST(ReportLinesTest, AnIndexOutsideTheLinesRaisesAndChangesNothing)
{
    TReportLines report = ReportOf({"a", "b"});
    int changes = 0;
    report.SetOnChange([&] { ++changes; });
    // With two lines the valid indexes are 0 and 1, so these are the nearest wrong ones on either
    // side.
    for (const int index : {-1, 2}) {
        SCOPED_TRACE(index);
        const std::string message = "List index out of bounds (" + std::to_string(index) + ")";
        // Takes the operation as a callable, so that reading, swapping and deleting are held to
        // the same message.
        const auto expectRaises = [&](auto operation) {
            try {
                operation();
                ADD_FAILURE() << "no exception";
            } catch (const Exception& e) {
                EXPECT_EQ(e.Message(), message);
            }
        };
        expectRaises([&] { report.Strings(index); });
        expectRaises([&] { report.Exchange(0, index); });
        expectRaises([&] { report.Delete(index); });
    }
    EXPECT_EQ(LinesOf(report), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(changes, 0);
}

TEST(ReportLinesTest, TextEndsEveryLineWithCrLf)
{
    EXPECT_EQ(TReportLines().Text(), "");
    EXPECT_EQ(ReportOf({"x\t0\t1"}).Text(), "x\t0\t1\r\n");
    // The empty line in the middle still gets its own line end: three lines, three CRLF pairs.
    EXPECT_EQ(ReportOf({"a", "", "b"}).Text(), "a\r\n\r\nb\r\n");
}

// Every line costs its length plus two; 64 lines of 1022 characters fill the pane exactly.
class ReportCapacityTest : public ::testing::Test {
protected:
    // The capacity divided by 64 is 1024 for each line; taking off the two for the line end leaves
    // the 1022 characters.
    void SetUp() override
    {
        const std::string line(TReportLines::kCapacity / 64 - 2, 'x');
        for (int i = 0; i < 64; ++i) report.Add(line);
    }

    // Tries to add a line that must not fit, and checks that the refusal leaves the text as it was
    // and does not call the callback.
    void ExpectFullAddRaises(const std::string& Line)
    {
        const std::string before = report.Text();
        int changes = 0;
        report.SetOnChange([&] { ++changes; });
        try {
            report.Add(Line);
            FAIL() << "line of " << Line.size() << " characters fitted";
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message(), "RichEdit line insertion error");
        }
        EXPECT_EQ(report.Text(), before);
        EXPECT_EQ(changes, 0);
        // The callback refers to the local counter, so it is removed before the function returns;
        // a later edit in the test would otherwise write to a dead variable.
        report.SetOnChange({});
    }

    TReportLines report;
};

TEST_F(ReportCapacityTest, AFullReportTakesNotEvenAnEmptyLine)
{
    EXPECT_EQ(report.Count(), 64);
    ExpectFullAddRaises("");
}

TEST_F(ReportCapacityTest, DeletingAndClearingGiveTheRoomBack)
{
    // This frees 1022 + 2 = 1024. A line of 1023 characters would cost 1025, one of 1022 costs
    // exactly 1024.
    report.Delete(0);
    // Exactly the freed room fits again, one character more does not.
    ExpectFullAddRaises(std::string(1023, 'y'));
    report.Add(std::string(1022, 'y'));
    EXPECT_EQ(report.Count(), 64);
    ExpectFullAddRaises("");

    report.Clear();
    // One line that takes the whole capacity fits only if clearing gave back the room of all 64
    // lines.
    report.Add(std::string(TReportLines::kCapacity - 2, 'z'));
    EXPECT_EQ(report.Count(), 1);
}

// Even an empty line costs two, so a swap that lost as little as that from the count would let the
// addition through.
TEST_F(ReportCapacityTest, ExchangingKeepsTheRoomUsed)
{
    report.Exchange(0, 63);
    ExpectFullAddRaises("");
}

namespace {

class ReportSaveTest : public TScratchFolderTest {
protected:
    // Uses stat, which follows links, so for a link this is the mode of its target. The mask keeps
    // the permission, set-id and sticky bits and drops the file type. If stat fails the
    // expectation reports it and the zeroed structure gives 0.
    static mode_t ModeOf(const std::string& Path)
    {
        struct stat info {};
        EXPECT_EQ(::stat(Path.c_str(), &info), 0);
        return info.st_mode & 07777;
    }
};

}  // namespace

TEST_F(ReportSaveTest, TheFileHoldsTheLinesByteForByte)
{
    struct Case {
        const char* name;
        std::vector<std::string> lines;
        std::string bytes;
    };
    const Case cases[] = {
        {"empty report gives an empty file", {}, ""},
        {"three lines",
         {"ScaleDownJVXPas1\t0\t812", "ScaleDownJVXPas2\tA\tPassed", "ScaleDownWQZPas1\t4\t700"},
         "ScaleDownJVXPas1\t0\t812\r\nScaleDownJVXPas2\tA\tPassed\r\nScaleDownWQZPas1\t4\t700\r\n"},
        {"benchmark failure line",
         {MakeReportLine("ScaleDownJVXPas7", 'B', kBenchmarkFailedOutcome)},
         "ScaleDownJVXPas7\tB\tFailed\t9999\r\n"},
    };
    // The cases share one path, so each save after the first also replaces the file before it. The
    // last report is shorter than the second, so bytes left over from that one would show.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = PathOf("RBGToGBRBenchReport.Txt");
        ReportOf(c.lines).SaveToFile(path);
        EXPECT_EQ(ReadFile(path), c.bytes);
        EXPECT_EQ(fs::file_size(path), c.bytes.size());
    }
    EXPECT_EQ(Entries(), (std::set<std::string>{"RBGToGBRBenchReport.Txt"}));
}

TEST_F(ReportSaveTest, ANewFileGetsTheModeOfAnyNewFile)
{
    // A new file asks for 0666, and 0666 without the bits of 027 is 0640. The mask belongs to the
    // whole process, so it is put back before the check. A temporary file made with mode 0600 and
    // renamed into place without adjustment would fail here.
    const mode_t oldMask = ::umask(027);
    ReportOf({"a\t0\t1"}).SaveToFile(PathOf("new.txt"));
    ::umask(oldMask);
    EXPECT_EQ(ModeOf(PathOf("new.txt")), mode_t(0640));
}

TEST_F(ReportSaveTest, ReplacingAFileWritesOnlyTheNewReportAndKeepsItsMode)
{
    const std::string path = PathOf("report.txt");
    WriteFile(path, "a much longer old report that must not show through at the end\r\n");
    // 0604 is not what the usual masks make of 0666, so finding it afterwards means the mode was
    // carried over and not made afresh.
    ASSERT_EQ(::chmod(path.c_str(), 0604), 0);

    ReportOf({"A\t0\t5"}).SaveToFile(path);

    EXPECT_EQ(ReadFile(path), "A\t0\t5\r\n");
    EXPECT_EQ(ModeOf(path), mode_t(0604));
    EXPECT_EQ(Entries(), (std::set<std::string>{"report.txt"}));
}

TEST_F(ReportSaveTest, SavingThroughALinkReplacesTheLinkedFile)
{
    const std::string target = PathOf("target.txt");
    const std::string link = PathOf("link.txt");
    WriteFile(target, "old\r\n");
    ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);

    ReportOf({"A\t0\t5"}).SaveToFile(link);

    // Renaming a new file over the path given would put a regular file where the link was and
    // leave the target with its old text.
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(ReadFile(target), "A\t0\t5\r\n");
    EXPECT_EQ(Entries(), (std::set<std::string>{"link.txt", "target.txt"}));
}

// These fail for every user, root included.
TEST_F(ReportSaveTest, AFailedSaveRaisesNamesTheFileAndLeavesEverythingAsItWas)
{
    WriteFile(PathOf("old.txt"), "old report\r\n");
    WriteFile(PathOf("plain"), "not a folder");
    fs::create_directory(folder / "sub");
    WriteFile(PathOf("sub/inside.txt"), "kept");

    // The folder is named where it is at fault.
    struct Case {
        const char* name;
        std::string path;
        std::string folder;
        int error;
    };
    // Each case lists the expected errno and, where the folder is the cause, the folder to be
    // named. The second and fourth leave it empty, and the message then goes from the path
    // straight to the error text.
    const Case cases[] = {
        {"no such folder", PathOf("missing/report.txt"), PathOf("missing"), ENOENT},
        {"target is a folder", PathOf("sub"), "", EISDIR},
        {"path under a regular file", PathOf("plain/report.txt"), PathOf("plain"), ENOTDIR},
        {"empty name", "", "", ENOENT},
    };
    const std::set<std::string> before = Entries();
    const TReportLines report = ReportOf({"A\t0\t5", "B\t1\t7"});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            report.SaveToFile(c.path);
            ADD_FAILURE() << "saved";
        } catch (const EInOutError& e) {
            // For the first case this is: Cannot save the report to "missing/report.txt": folder
            // "missing": followed by the system's text for ENOENT, with both paths in their full
            // form.
            EXPECT_EQ(e.Message(), "Cannot save the report to \"" + c.path +
                                       "\": " + (c.folder.empty() ? "" : "folder \"" + c.folder + "\": ") +
                                       std::strerror(c.error));
        }
        // Creating the missing folder or leaving a temporary file behind would change this set.
        EXPECT_EQ(Entries(), before);
        EXPECT_EQ(ReadFile(PathOf("old.txt")), "old report\r\n");
        EXPECT_EQ(ReadFile(PathOf("sub/inside.txt")), "kept");
    }
    EXPECT_EQ(report.Count(), 2);
}

// A file size limit makes the writing itself fail part way, as a full disk would.
TEST_F(ReportSaveTest, AWriteThatFailsPartWayLeavesTheOldFileAndNoTemporaryFile)
{
    const std::string path = PathOf("report.txt");
    WriteFile(path, "old report\r\n");
    const std::set<std::string> before = Entries();

    bool raised = false;
    std::string message;
    {
        // The report needs 100 + 2 bytes, so a limit of 16 lets the file be opened and stops the
        // writing before its end. The block ends the life of the limit before the results are
        // checked.
        const TFileSizeLimit limit(16);
        ASSERT_TRUE(limit.Applied());
        // The outcome is only recorded here and compared after the block, so that those checks do
        // not run under the limit themselves.
        try {
            ReportOf({std::string(100, 'x')}).SaveToFile(path);
        } catch (const EInOutError& e) {
            raised = true;
            message = e.Message();
        }
    }

    EXPECT_TRUE(raised);
    // EFBIG is what a write past the process's file size limit returns when the accompanying
    // SIGXFSZ does not end the process.
    EXPECT_EQ(message, "Cannot save the report to \"" + path + "\": " + std::strerror(EFBIG));
    EXPECT_EQ(ReadFile(path), "old report\r\n");
    EXPECT_EQ(Entries(), before);
}

// The report's part of the rights checks, as an ordinary user: the message names the folder.
TEST_F(ReportSaveTest, ANewReportInAReadOnlyFolderIsRefusedNamingTheFolder)
{
    fs::create_directory(folder / "locked");
    // Mode 0555 allows listing and entering the folder but not creating files in it. Root is not
    // bound by these bits, hence the call as an ordinary user below.
    ASSERT_EQ(::chmod(PathOf("locked").c_str(), 0555), 0);
    // The callable hands its outcome back as text, and a save that wrongly succeeds gives
    // "(saved)", which cannot match the expected message.
    const std::string message = RunUnprivileged([&]() -> std::string {
        try {
            ReportOf({"A\t0\t5"}).SaveToFile(PathOf("locked/report.txt"));
        } catch (const EInOutError& e) {
            return e.Message();
        }
        return "(saved)";
    });
    ::chmod(PathOf("locked").c_str(), 0755);
    EXPECT_EQ(message, "Cannot save the report to \"" + PathOf("locked/report.txt") + "\": folder \"" +
                           PathOf("locked") + "\": " + std::strerror(EACCES));
    EXPECT_TRUE(fs::is_empty(folder / "locked"));
}

// "--report /dev/stdout >> log.txt": the report goes after what the log already holds, and the
// log stays the file the shell opened, not a new file renamed over it.
TEST_F(ReportSaveTest, ADescriptorLinkIsWrittenThroughTheShellsDescriptor)
{
    const std::string path = PathOf("log.txt");
    WriteFile(path, "earlier output\n");
    // Opened as the shell does for >>: appending, and without truncating what is there.
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND);
    ASSERT_GE(fd, 0) << std::strerror(errno);
    struct stat before {};
    ASSERT_EQ(::fstat(fd, &before), 0);

    TReportLines report;
    report.Add("A\t0\t5");
    // Linux offers each open descriptor as a link under /proc/self/fd, the same kind of path that
    // /dev/stdout leads to.
    report.SaveToFile("/proc/self/fd/" + std::to_string(fd));

    struct stat after {};
    ASSERT_EQ(::stat(path.c_str(), &after), 0);
    ::close(fd);
    // A file renamed over the log would have another inode. The contents then show that the log
    // was neither truncated nor overwritten from its start.
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(ReadFile(path), "earlier output\nA\t0\t5\r\n");
    EXPECT_EQ(Entries(), std::set<std::string>{"log.txt"});
}

TEST_F(ReportSaveTest, APipeIsWrittenIntoAndStaysAPipe)
{
    const std::string path = PathOf("pipe");
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0) << std::strerror(errno);
    // Opened for reading without waiting, so that the save's open for writing finds a reader.
    const int reader = ::open(path.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0) << std::strerror(errno);

    TReportLines report;
    report.Add("A\t0\t5");
    // The seven bytes fit into the pipe's buffer, so the save can finish although nothing reads
    // until it has returned.
    report.SaveToFile(path);

    char buffer[64] = {};
    const ssize_t got = ::read(reader, buffer, sizeof buffer);
    ::close(reader);
    // A read that fails gives -1 and one at end of file gives 0; both become an empty string here,
    // not a huge length.
    EXPECT_EQ(std::string(buffer, got > 0 ? std::size_t(got) : 0), "A\t0\t5\r\n");
    struct stat info {};
    // lstat looks at the path itself, so a regular file or a link put in the pipe's place would be
    // noticed.
    ASSERT_EQ(::lstat(path.c_str(), &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode));
}

TEST_F(ReportSaveTest, ADeviceStaysADevice)
{
    TReportLines report;
    report.Add("A\t0\t5");
    // With enough rights, a save that renames a new file into place would turn /dev/null into a
    // regular file for the whole system, which the check for a character device would show.
    report.SaveToFile("/dev/null");
    struct stat info {};
    ASSERT_EQ(::stat("/dev/null", &info), 0);
    EXPECT_TRUE(S_ISCHR(info.st_mode));
}
