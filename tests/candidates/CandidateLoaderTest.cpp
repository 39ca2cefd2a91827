/*
 * Checks how libraries with a scale function are found, loaded, refused and listed behind the
 * program's own implementations. Most tests pass fixture files to LoadCandidate, where an empty
 * answer means no refusal, and then compare the length of ScaleDownFunctions with the fixed count
 * to see how many were taken. A library's own code runs in a separate host process, so a crash, an
 * exit or a hang there comes back as a reason in text. Several tests change the environment, the
 * working folder or the time limit, which belong to the whole process, and so put the old value
 * back.
 */
#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "CandidateTesting.h"
#include "candidates/CandidateSandbox.h"
#include "support/ChildProcesses.h"

namespace fs = std::filesystem;

namespace {

char ExpectedTag(scaledown_scale_function Scale)
{
    // The lowest four bits of the address as a hexadecimal digit: an address ending in 5A gives A,
    // one on a 16-byte boundary gives 0. The remainder stays within 0 to 15, inside the literal.
    return "0123456789ABCDEF"[reinterpret_cast<std::uintptr_t>(Scale) % 16];
}

// Sets an environment variable for one test and puts the old value back.
class TScopedEnvironment {
public:
    TScopedEnvironment(const char* Name, const char* Value) : name_(Name)
    {
        // Copied into a string at once, because the pointer from getenv may no longer hold once
        // the variable is changed below.
        if (const char* old = std::getenv(Name))
            old_ = old;
        // A null Value means that the variable is to be absent during the test, which is not the
        // same as being empty.
        Value ? ::setenv(Name, Value, 1) : ::unsetenv(Name);
    }
    ~TScopedEnvironment() { old_.empty() ? ::unsetenv(name_) : ::setenv(name_, old_.c_str(), 1); }

private:
    // Just the pointer is kept, so the name must live as long as this object, as a string literal
    // does.
    const char* name_;
    std::string old_;
};

// A fresh folder under the test's build directory, removed at the end.
class TScratchFolder {
public:
    explicit TScratchFolder(const std::string& Name) : path_(fs::current_path() / ("scratch-" + Name))
    {
        // A run that was broken off may have left the folder behind, and its files would be taken
        // for this test's.
        fs::remove_all(path_);
        fs::create_directories(path_);
    }
    // remove_all does not follow symbolic links: the links made in the folder go, the fixture
    // libraries they point to stay.
    ~TScratchFolder() { fs::remove_all(path_); }
    const fs::path& Path() const { return path_; }

private:
    fs::path path_;
};

}  // namespace

class CandidateLoaderTest : public CandidateTest {};

TEST_F(CandidateLoaderTest, ACorrectLibraryIsListedAfterTheEleven)
{
    TCandidate& candidate = Load(FIXTURE_CORRECT);
    EXPECT_EQ(candidate.Name, "FixtureCorrect");
    EXPECT_EQ(candidate.Description, "A test candidate");
    EXPECT_EQ(candidate.File, FIXTURE_CORRECT);

    const auto functions = ScaleDownFunctions();
    ASSERT_EQ(functions.size(), std::size_t(kScaleDownFunctionCount + 1));
    EXPECT_FALSE(functions[kFirstCandidate - 1].IsCandidate());
    EXPECT_EQ(functions[kFirstCandidate].Name, "FixtureCorrect");
    EXPECT_EQ(functions[kFirstCandidate].File, FIXTURE_CORRECT);
    EXPECT_TRUE(functions[kFirstCandidate].IsCandidate());
    EXPECT_FALSE(functions[1].IsCandidate());
    EXPECT_EQ(FindScaleDown("FixtureCorrect"), kFirstCandidate);
    SelectScaleDown(kFirstCandidate);
    EXPECT_EQ(SelectedScaleDown, candidate.Function);
    // With one candidate loaded, kFirstCandidate is the last valid index and the next one is
    // refused.
    EXPECT_THROW(SelectScaleDown(kFirstCandidate + 1), Exception);
}

TEST_F(CandidateLoaderTest, TheTagComesFromTheCandidatesOwnScaleFunction)
{
    // Read the descriptor independently of the loader.
    void* handle = ::dlopen(FIXTURE_CORRECT, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle, nullptr);
    const auto entry =
        reinterpret_cast<scaledown_candidate_entry_function>(::dlsym(handle, SCALEDOWN_CANDIDATE_ENTRY_NAME));
    ASSERT_NE(entry, nullptr);
    // The entry function is called in this process here, unlike in the loader. The library stays
    // open until the end of the test, so the address remains valid while it is compared.
    const scaledown_scale_function scale = entry()->scale;

    // The library lies at a page boundary in the host as it does here: the address within its
    // page, and so the tag, is the same in both.
    const TCandidate& candidate = Load(FIXTURE_CORRECT);
    EXPECT_EQ(candidate.Scale, nullptr) << "the program never calls a candidate itself";
    // The host maps the library at an address of its own, so whole addresses may differ; the
    // offset within a 4096-byte page does not. An offset of 0x230 here is 0x230 there, and both
    // give tag 0.
    EXPECT_EQ(candidate.ScaleAddress % 4096, reinterpret_cast<std::uintptr_t>(scale) % 4096);
    // The tag must describe the library's code and not the trampoline that Function points to,
    // whose own alignment says nothing about the candidate.
    EXPECT_EQ(AlignmentTag(candidate.Function), ExpectedTag(scale));
    EXPECT_EQ(AlignmentTag(ScaleDownFunctions()[kFirstCandidate]), ExpectedTag(scale));
    EXPECT_EQ(ScaleDownFunctions()[kFirstCandidate].CodeAddress, candidate.ScaleAddress);
    ::dlclose(handle);
}

TEST_F(CandidateLoaderTest, RefusalsNameTheFileAndTheReason)
{
    // The fixtures' folder serves two cases: a name in it that does not exist, and the folder
    // itself given as a file.
    const fs::path folder = fs::path(FIXTURE_CORRECT).parent_path();
    const struct {
        std::string File;
        std::string Reason;
    } cases[] = {
        {FIXTURE_NOT_A_LIBRARY, "is not a shared library"},
        {FIXTURE_NO_ENTRY, "has no function scaledown_candidate_entry"},
        {FIXTURE_VERSION_2, "is made for interface version 2; this program takes version 1"},
        {FIXTURE_BAD_NAME, "gives the name 'bad name!'; a name is 1 to 63 letters, digits or _"},
        {FIXTURE_OWN_NAME, "gives the name ScaleDownJVXPas1, which is one of this program's own implementations"},
        {FIXTURE_NO_SCALE, "gives no scale function"},
        // What runs when a library is loaded runs in its host: a crash or an exit there refuses
        // the file and leaves this process, and the other candidates, alone.
        {FIXTURE_LOAD_CRASH, "crashed with SIGSEGV while loading"},
        {FIXTURE_LOAD_EXIT, "called exit(4) while loading"},
        // The descriptor is read as a claim, in the host: garbage there is a refusal.
        {FIXTURE_BAD_DESCRIPTOR, "scaledown_candidate_entry returned an address that cannot be read"},
        {FIXTURE_ENDLESS_NAME,
         "gives a name without its end within 63 characters; a name is 1 to 63 letters, digits or _"},
        {(folder / "missing.so").string(), "cannot be read: No such file or directory"},
        {folder.string(), "is not a file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.File);
        const auto refusal = LoadCandidate(c.File);
        ASSERT_TRUE(refusal);
        EXPECT_EQ(refusal->File, c.File);
        EXPECT_EQ(refusal->Reason, c.Reason);
        EXPECT_EQ(refusal->Line(), "candidate " + c.File + " refused: " + c.Reason);
        // Checked after each case: a refused file leaves no entry behind, so the cases do not
        // affect one another.
        EXPECT_EQ(ScaleDownFunctions().size(), std::size_t(kScaleDownFunctionCount));
    }
}

TEST_F(CandidateLoaderTest, AnEntryFunctionThatHangsIsRefusedAfterTheTimeLimit)
{
    const auto before = CandidateTimeLimit();
    SetCandidateTimeLimit(std::chrono::milliseconds(500));
    const auto refusal = LoadCandidate(FIXTURE_ENTRY_HANG);
    // Put back before the assertion, which would leave the test at once on failure and keep the
    // short limit for later tests.
    SetCandidateTimeLimit(before);
    ASSERT_TRUE(refusal);
    EXPECT_EQ(refusal->Reason, "did not finish loading within 0.5 s");
    EXPECT_EQ(ScaleDownFunctions().size(), std::size_t(kScaleDownFunctionCount));
}

// The program killed while a library's entry function hangs in its host: the host goes with it.
TEST_F(CandidateLoaderTest, TheHostNeverOutlivesTheProgram)
{
    // A subreaper inherits descendants whose own parent has ended. The host is a grandchild of
    // this process, so without this it could not be waited for here once the program is gone.
    const TSubreaperScope subreaper;
    const pid_t program = ::fork();
    ASSERT_GE(program, 0);
    if (program == 0) {
        // The child is held here by the hanging entry function. Should the call return, _exit ends
        // the child without running the rest of the tests a second time.
        LoadCandidate(FIXTURE_ENTRY_HANG);
        ::_exit(0);
    }
    // Waits for the host to appear before the program is killed; otherwise the signal could come
    // before there is a host to observe.
    const pid_t host = AwaitChildOf(program);
    ::kill(program, SIGTERM);
    ::waitpid(program, nullptr, 0);
    // Asserted after the kill and the wait, so that a failure does not leave the program running.
    ASSERT_GT(host, 0);
    EXPECT_TRUE(WasKilled(AwaitEndOf(host))) << "the host outlived its program";
}

// A file name with a line break or an escape sequence in it still gives one plain line, and so
// does the loader's text, which names the libraries a file needs as the file spells them.
TEST_F(CandidateLoaderTest, ARefusalLineShowsControlCharactersOfTheNameAndTheReason)
{
    const TCandidateRefusal refusal{"two\nlines\x1b[31m.so", "is not a shared library"};
    EXPECT_EQ(refusal.Line(), "candidate two\\nlines\\x1B[31m.so refused: is not a shared library");
    // The literal is split after \x9b because a hexadecimal escape takes in every hexadecimal
    // digit that follows, and the 2 would become part of it. The byte 0x9B is a control character
    // above the ASCII range and must be shown as text too.
    const TCandidateRefusal loader{"x.so",
                                   "cannot be loaded: \x1b]0;title\a\x9b"
                                   "2J.so: cannot open shared object file"};
    EXPECT_EQ(loader.Line(),
              "candidate x.so refused: cannot be loaded: \\x1B]0;title\\x07\\x9B2J.so: cannot open shared object file");
    // The third field marks a refusal of the candidates folder as a whole, which gives the line a
    // different wording.
    const TCandidateRefusal folder{"/c", "cannot be read: \r\x1b[2J", true};
    EXPECT_EQ(folder.Line(), "candidates folder /c cannot be read: \\r\\x1B[2J");
}

TEST_F(CandidateLoaderTest, ASecondLibraryWithTheSameNameIsRefused)
{
    Load(FIXTURE_CORRECT);
    const auto refusal = LoadCandidate(FIXTURE_CORRECT_AGAIN);
    ASSERT_TRUE(refusal);
    // The reason names the file loaded first, which keeps the name; the later one is turned away.
    EXPECT_EQ(refusal->Reason,
              std::string("gives the name FixtureCorrect, which the candidate ") + FIXTURE_CORRECT + " already has");
    EXPECT_EQ(ScaleDownFunctions().size(), std::size_t(kScaleDownFunctionCount + 1));
}

TEST_F(CandidateLoaderTest, TheSameFileNamedTwiceIsLoadedOnce)
{
    Load(FIXTURE_CORRECT);
    // The extra "." spells the path differently while it leads to the same file, so comparing the
    // two strings would not find the repeat.
    const fs::path other = fs::path(FIXTURE_CORRECT).parent_path() / "." / fs::path(FIXTURE_CORRECT).filename();
    // A repeat is not a refusal: the answer is empty although nothing is added.
    EXPECT_FALSE(LoadCandidate(other.string()));
    EXPECT_EQ(ScaleDownFunctions().size(), std::size_t(kScaleDownFunctionCount + 1));
}

TEST_F(CandidateLoaderTest, ARelativeNameIsTheFileInTheWorkingFolderNeverASearchPath)
{
    const fs::path before = fs::current_path();
    fs::current_path(fs::path(FIXTURE_CORRECT).parent_path());
    const auto loaded = LoadCandidate("correct.so");
    // A bare name the dynamic loader would find on its own search path is not looked for there.
    const auto searched = LoadCandidate("libc.so.6");
    // Both loads need the changed working folder; it is put back before any check can end the
    // test.
    fs::current_path(before);
    // The streamed text is evaluated just when the check fails, and then there is a refusal to
    // read.
    EXPECT_FALSE(loaded) << loaded->Line();
    // The candidate keeps the name as it was given, not the full path.
    EXPECT_EQ(Candidates().back().File, "correct.so");
    ASSERT_TRUE(searched);
    EXPECT_EQ(searched->Reason, "cannot be read: No such file or directory");
}

TEST_F(CandidateLoaderTest, NamedFilesComeFirstThenTheFolderInNameOrder)
{
    const TScratchFolder folder("folder-order");
    // Links are made with b before a, so the order expected below cannot come from the order of
    // creation. The names d.so.1 and e.txt do not end in .so and must be passed over without a
    // refusal.
    fs::create_symlink(FIXTURE_CRASH, folder.Path() / "b.so");
    fs::create_symlink(FIXTURE_CORRECT, folder.Path() / "a.so");
    fs::create_symlink(FIXTURE_VERSION_2, folder.Path() / "c.so");
    fs::create_symlink(FIXTURE_HANG, folder.Path() / "d.so.1");
    fs::create_symlink(FIXTURE_HANG, folder.Path() / "e.txt");
    std::ofstream(folder.Path() / "notes") << "not a candidate\n";

    const auto refusals = LoadCandidates({FIXTURE_WRONG}, folder.Path());
    ASSERT_EQ(refusals.size(), 1u);
    EXPECT_EQ(refusals[0].File, (folder.Path() / "c.so").string());
    const auto functions = ScaleDownFunctions();
    // Three are taken: the named file, then a.so and b.so. The refusal of c.so does not undo the
    // others.
    ASSERT_EQ(functions.size(), std::size_t(kScaleDownFunctionCount + 3));
    EXPECT_EQ(functions[kFirstCandidate].Name, "FixtureWrong");
    // The order follows the file names, while the listed name comes from the library: a.so gives
    // FixtureCorrect, b.so FixtureCrash.
    EXPECT_EQ(functions[kFirstCandidate + 1].Name, "FixtureCorrect");
    EXPECT_EQ(functions[kFirstCandidate + 1].File, (folder.Path() / "a.so").string());
    EXPECT_EQ(functions[kFirstCandidate + 2].Name, "FixtureCrash");
}

TEST_F(CandidateLoaderTest, AMissingFolderLoadsNothingAndSaysNothing)
{
    EXPECT_TRUE(LoadCandidates({}, fs::current_path() / "no-such-folder").empty());
    // An empty path stands for no folder, which is what CandidatesFolder gives when neither
    // variable is set.
    EXPECT_TRUE(LoadCandidates({}, {}).empty());
    EXPECT_EQ(ScaleDownFunctions().size(), std::size_t(kScaleDownFunctionCount));
}

TEST(CandidatesFolder, FollowsXdgDataHomeThenHome)
{
    // XDG_DATA_HOME counts if it is an absolute path. Absent, empty or relative, it gives way to
    // .local/share under HOME, and with neither variable the result is an empty path.
    const struct {
        const char* DataHome;
        const char* Home;
        const char* Expected;
    } cases[] = {
        {"/data", "/home/u", "/data/scaledown-benchmark/candidates"},
        {nullptr, "/home/u", "/home/u/.local/share/scaledown-benchmark/candidates"},
        {"", "/home/u", "/home/u/.local/share/scaledown-benchmark/candidates"},
        {"relative/data", "/home/u", "/home/u/.local/share/scaledown-benchmark/candidates"},
        {nullptr, nullptr, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Expected);
        // Both objects end with the loop's body, so each case starts from the original
        // environment.
        const TScopedEnvironment dataHome("XDG_DATA_HOME", c.DataHome);
        const TScopedEnvironment home("HOME", c.Home);
        EXPECT_EQ(CandidatesFolder().string(), c.Expected);
    }
}

TEST(CandidateName, IsOneTo63LettersDigitsOrUnderscores)
{
    EXPECT_TRUE(IsValidCandidateName("A"));
    EXPECT_TRUE(IsValidCandidateName("_mine_2"));
    EXPECT_TRUE(IsValidCandidateName(std::string(63, 'x')));
    EXPECT_FALSE(IsValidCandidateName(std::string(64, 'x')));
    EXPECT_FALSE(IsValidCandidateName(""));
    EXPECT_FALSE(IsValidCandidateName("my-scale"));
    EXPECT_FALSE(IsValidCandidateName("my scale"));
    // The two escaped bytes are one letter in UTF-8, but neither is an ASCII letter, digit or
    // underscore.
    EXPECT_FALSE(IsValidCandidateName("sk\xC3\xA5l"));
}
