// Reloading candidates in the program: a changed file brings its new code under the same name and
// trampoline, an unchanged one is left alone, one that can no longer be taken withdraws its
// candidate, and a withdrawn candidate's file that can be taken again brings it back.

#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "CandidateTesting.h"
#include "candidates/CandidateFile.h"
#include "candidates/CandidateReload.h"
#include "candidates/HostProcess.h"

namespace fs = std::filesystem;

namespace {

// Runs ReloadChangedCandidates against one library in a temporary folder, which is loaded as a
// candidate before each test and then replaced, emptied, deleted or given other permissions. After
// each reload the tests compare the lists in the returned TCandidateReload with the registry
// lookups, the host's lifetime and the bytes the trampoline produces. The callback passed to a
// reload decides about code that has loaded: an empty optional lets it in, a string refuses it
// with that reason. mine_ points at the registry's own record, so a test that withdraws a
// candidate and brings it back must take the pointer afresh.
class CandidateReloadTest : public CandidateTest {
protected:
    void SetUp() override
    {
        CandidateTest::SetUp();
        std::string folder = "/tmp/CandidateReloadTest.XXXXXX";
        // mkdtemp replaces the X's in the string's own buffer, so folder holds the real path only
        // after this call.
        ASSERT_NE(::mkdtemp(folder.data()), nullptr);
        folder_ = folder;
        file_ = folder_ / "mine.so";
        Build(FIXTURE_CORRECT);
        mine_ = &Load(file_.string());
    }
    // The base forgets the candidates first, so the folder goes only after they do. The error_code
    // overload keeps a failed removal from throwing.
    void TearDown() override
    {
        CandidateTest::TearDown();
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }
    // As a linker writes a library: a new file put in the old one's place.
    void Build(const char* Fixture) const
    {
        // The copy is made beside the target so that the rename stays within one file system and
        // swaps the file in one step. Whatever still has the old file open or mapped keeps its old
        // inode instead of seeing the bytes change underneath it.
        const fs::path next = file_.string() + ".new";
        fs::copy_file(Fixture, next, fs::copy_options::overwrite_existing);
        fs::rename(next, file_);
    }
    // As a linker that writes the library in place leaves it before its first bytes.
    void HalfWrite() const { std::ofstream(file_, std::ios::binary | std::ios::trunc).flush(); }
    // Calls through the trampoline. Comparing results from before and after a reload relies on
    // MakeRandomSource giving the same pixels for the same size.
    std::vector<std::uint8_t> ScaledByMine() const
    {
        return AllBytes(*mine_->Function(*MakeRandomSource(40, 30), 3.0f));
    }

    fs::path folder_;
    fs::path file_;
    // Not owned; the record belongs to the registry.
    TCandidate* mine_ = nullptr;
};

}  // namespace

TEST_F(CandidateReloadTest, AChangedFileBringsItsNewCodeUnderTheSameNameAndTrampoline)
{
    // Everything to compare with is copied first, because the reload changes this same record.
    const std::vector<std::uint8_t> before = ScaledByMine();
    const TScaleDownFunction function = mine_->Function;
    const std::string oldHash = mine_->Library->Sha256;
    // Weak, so that the test itself does not keep the old host alive and expired() can show that
    // the reload let it go.
    const std::weak_ptr<TCandidateHostProcess> oldHost = mine_->Host;
    // Set by hand to give the reload something to clear.
    mine_->Validated = true;

    Build(FIXTURE_CORRECT_REBUILT_WRONG);
    int asked = 0;
    const TCandidateReload reload = ReloadChangedCandidates([&](const TCandidate& Candidate) {
        ++asked;
        EXPECT_EQ(Candidate.Library->Sha256, oldHash) << "asked while the old build is still the candidate's";
        return std::optional<std::string>();
    });
    EXPECT_EQ(asked, 1);
    ASSERT_EQ(reload.Reloaded, std::vector<TCandidate*>{mine_});
    EXPECT_TRUE(reload.Withdrawn.empty());
    EXPECT_TRUE(reload.Kept.empty());
    // An unchanged address means that a function pointer taken before the reload still works and
    // reaches the new code.
    EXPECT_EQ(mine_->Function, function);
    // Candidates are numbered from kScaleDownFunctionCount on, so the first one keeps its place.
    EXPECT_EQ(FindScaleDown("FixtureCorrect"), kScaleDownFunctionCount);
    EXPECT_NE(mine_->Library->Sha256, oldHash);
    EXPECT_FALSE(mine_->Validated) << "the new code has passed nothing yet";
    EXPECT_TRUE(oldHost.expired()) << "the old build's host ends";
    EXPECT_NE(ScaledByMine(), before) << "the new code is the one called";
}

TEST_F(CandidateReloadTest, AnUnchangedFileKeepsItsHostEvenAsANewFile)
{
    // Holding the host keeps its address from being reused, so equal pointers below do mean the
    // same host.
    const std::shared_ptr<TCandidateHostProcess> host = mine_->Host;
    mine_->Validated = true;
    Build(FIXTURE_CORRECT);  // the same bytes under a new inode
    const TCandidateReload reload = ReloadChangedCandidates([](const TCandidate&) {
        ADD_FAILURE() << "nothing is to be replaced";
        return std::optional<std::string>();
    });
    EXPECT_TRUE(reload.Reloaded.empty());
    EXPECT_TRUE(reload.Withdrawn.empty());
    EXPECT_EQ(mine_->Host, host);
    EXPECT_TRUE(mine_->Validated);
    struct stat status {};
    ASSERT_EQ(::stat(file_.c_str(), &status), 0);
    EXPECT_EQ(mine_->Inode, std::uint64_t(status.st_ino)) << "the file to know it by now";
}

TEST_F(CandidateReloadTest, ARefusedFileWithdrawsItsCandidateAndACallerKeepsTheOldCodeByAReason)
{
    // A second candidate behind the first, to show that the later ones move up when the first is
    // withdrawn.
    Load(EXAMPLE_CANDIDATE);
    const std::vector<std::uint8_t> before = ScaledByMine();
    std::shared_ptr<TCandidateHostProcess> host = mine_->Host;

    // The caller's reason: the new code loaded but does not take the old one's place.
    Build(FIXTURE_CORRECT_REBUILT_WRONG);
    const TCandidateReload kept =
        ReloadChangedCandidates([](const TCandidate&) { return std::optional<std::string>("no room"); });
    EXPECT_TRUE(kept.Reloaded.empty());
    ASSERT_EQ(kept.Kept.size(), 1u);
    EXPECT_EQ(kept.Kept[0].Line(),
              "candidate " + file_.string() + " refused: no room; FixtureCorrect keeps the code it had");
    EXPECT_EQ(mine_->Host, host);
    EXPECT_EQ(ScaledByMine(), before);

    // Now the file itself is refused because its group may write to it, before any caller's reason
    // counts; the reload below passes no callback.
    fs::permissions(file_, fs::perms::group_write, fs::perm_options::add);
    // The trampoline and the pid are copied now, since mine_ is not to be read once its candidate
    // is withdrawn.
    const TScaleDownFunction function = mine_->Function;
    const pid_t pid = host->Pid();
    const std::weak_ptr<TCandidateHostProcess> ended = host;
    // Without this the test's own share would keep the host alive, and the checks that it ended
    // would fail.
    host.reset();
    const TCandidateReload withdrawn = ReloadChangedCandidates();
    ASSERT_EQ(withdrawn.Withdrawn.size(), 1u);
    const std::string line = withdrawn.Withdrawn[0].Line();
    EXPECT_TRUE(line.starts_with("candidate " + file_.string() + " refused: ")) << line;
    EXPECT_NE(line.find("chmod go-w"), std::string::npos) << line;
    EXPECT_TRUE(line.ends_with("; FixtureCorrect is taken off the lists")) << line;

    EXPECT_EQ(FindCandidate(std::string_view("FixtureCorrect")), nullptr);
    EXPECT_FALSE(FindScaleDown("FixtureCorrect"));
    EXPECT_EQ(FindScaleDown("ScaleDownExampleBox"), kScaleDownFunctionCount) << "the next one moves up";
    EXPECT_EQ(Candidates().size(), 1u);
    EXPECT_THROW(function(*MakeRandomSource(4, 4), 2.0f), Exception) << "its trampoline leads nowhere";
    EXPECT_TRUE(ended.expired()) << "its host ends";
    // Signal 0 sends nothing and only asks whether the pid exists. An ended child that nobody has
    // waited for still counts as existing, so this also requires the host to have been reaped.
    EXPECT_NE(::kill(pid, 0), 0) << "and its process with it";
}

TEST_F(CandidateReloadTest, AWithdrawnCandidateWhoseFileIsALibraryAgainComesBackAtTheEndWithAWorkingHost)
{
    const struct {
        const char* Name;
        const char* Fixture;
        int Asked;  // whether the caller is asked before it goes back, the lines to be marked
    } cases[] = {
        {"the build it had", FIXTURE_CORRECT, 0},
        {"another build", FIXTURE_CORRECT_REBUILT_WRONG, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        Build(FIXTURE_CORRECT);
        // The first pass uses the candidate from SetUp; the second finds the list emptied by
        // ForgetCandidates below and loads it again.
        if (Candidates().empty())
            mine_ = &Load(file_.string());
        // Takes the first place once the other is withdrawn, so the returning one must land at
        // kScaleDownFunctionCount + 1.
        Load(EXAMPLE_CANDIDATE);
        const std::string oldHash = mine_->Library->Sha256;

        HalfWrite();
        const TCandidateReload withdrawn = ReloadChangedCandidates();
        ASSERT_EQ(withdrawn.Withdrawn.size(), 1u);
        EXPECT_NE(withdrawn.Withdrawn[0].Line().find("is not a shared library"), std::string::npos);
        EXPECT_EQ(FindCandidate(std::string_view("FixtureCorrect")), nullptr);
        ASSERT_EQ(WithdrawnCandidates().size(), 1u);
        EXPECT_EQ(WithdrawnCandidates()[0].Sha256, oldHash);

        // Still half-written: remembered, not told again.
        const TCandidateReload still = ReloadChangedCandidates([](const TCandidate&) {
            ADD_FAILURE() << "nothing loaded";
            return std::optional<std::string>();
        });
        EXPECT_TRUE(still.Withdrawn.empty());
        EXPECT_TRUE(still.Readmitted.empty());
        EXPECT_TRUE(still.StillRefused.empty()) << "the same reason is told once";
        // StillWithdrawn names what is off the lists after every reload, while StillRefused holds
        // only a reason not told before.
        ASSERT_EQ(still.StillWithdrawn.size(), 1u);
        EXPECT_EQ(still.StillWithdrawn[0].Name, "FixtureCorrect");
        EXPECT_EQ(still.StillWithdrawn[0].Reason, "is not a shared library");

        Build(c.Fixture);
        int asked = 0;
        const TCandidateReload back = ReloadChangedCandidates([&](const TCandidate& Candidate) {
            ++asked;
            EXPECT_EQ(Candidate.Name, "FixtureCorrect");
            EXPECT_EQ(FindCandidate(std::string_view("FixtureCorrect")), nullptr) << "asked before it is listed";
            return std::optional<std::string>();
        });
        // The withdrawn entry remembers its hash: the same bytes come back without a question,
        // another build is put to the caller once.
        EXPECT_EQ(asked, c.Asked);
        ASSERT_EQ(back.Readmitted.size(), 1u);
        EXPECT_TRUE(back.Reloaded.empty());
        EXPECT_TRUE(back.StillWithdrawn.empty());
        EXPECT_TRUE(WithdrawnCandidates().empty());
        // The old pointer belonged to the withdrawn record.
        mine_ = back.Readmitted[0];
        EXPECT_EQ(mine_, FindCandidate(std::string_view("FixtureCorrect")));
        EXPECT_EQ(&Candidates().back(), mine_) << "at the end of the candidates";
        EXPECT_EQ(FindScaleDown("FixtureCorrect"), kScaleDownFunctionCount + 1);
        EXPECT_EQ(FindScaleDown("ScaleDownExampleBox"), kScaleDownFunctionCount);
        EXPECT_EQ(mine_->File, file_.string());
        EXPECT_FALSE(mine_->Validated) << "it has passed nothing in its new life";
        ASSERT_TRUE(mine_->Host && !mine_->Host->HasEnded());
        // Both sides are truth values: with Asked 0 the hashes must match, with Asked 1 they must
        // differ.
        EXPECT_EQ(mine_->Library->Sha256 == oldHash, c.Asked == 0);
        // The reference's bytes from the build it had, other bytes from the wrong one.
        const auto source = MakeRandomSource(40, 30);
        EXPECT_EQ(SameColours(*ScaleDownJVXPas1(*source, 3.0f), *mine_->Function(*source, 3.0f)), c.Asked == 0)
            << "the code the file holds runs";
        ForgetCandidates();
    }
}

TEST_F(CandidateReloadTest, AWithdrawnFileStillRefusedIsToldOncePerReasonAndACallerCanKeepItOff)
{
    HalfWrite();
    ASSERT_EQ(ReloadChangedCandidates().Withdrawn.size(), 1u);

    // The order matters, as each step is judged against the reason the step before it left behind.
    const struct {
        const char* Name;
        std::function<void()> Change;
        std::optional<std::string> CallerReason;
        std::string Told;  // the reason told, or nothing when the last one stays
    } steps[] = {
        {"another name", [&] { Build(FIXTURE_CRASH); }, {}, "gives the name FixtureCrash now"},
        {"the same name again", [&] { Build(FIXTURE_CRASH); }, {}, ""},
        {"gone", [&] { fs::remove(file_); }, {}, "cannot be read: No such file or directory"},
        {"still gone", [] {}, {}, ""},
        {"refused by the caller", [&] { Build(FIXTURE_CORRECT_REBUILT_WRONG); }, "no room", "no room"},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.Name);
        step.Change();
        // Without a CallerReason this would let the code in, so in those steps the refusal has to
        // come from the reload itself.
        const TCandidateReload reload = ReloadChangedCandidates([&](const TCandidate&) { return step.CallerReason; });
        EXPECT_TRUE(reload.Readmitted.empty());
        ASSERT_EQ(reload.StillWithdrawn.size(), 1u);
        // An empty Told is found in any text, so such a step is really checked by the empty
        // StillRefused below.
        EXPECT_NE(reload.StillWithdrawn[0].Reason.find(step.Told), std::string::npos)
            << reload.StillWithdrawn[0].Reason;
        if (step.Told.empty()) {
            EXPECT_TRUE(reload.StillRefused.empty());
            continue;
        }
        ASSERT_EQ(reload.StillRefused.size(), 1u);
        const std::string line = reload.StillRefused[0].Line();
        EXPECT_TRUE(line.starts_with("candidate " + file_.string() + " refused: " + step.Told)) << line;
        EXPECT_TRUE(line.ends_with("; FixtureCorrect stays off the lists")) << line;
        EXPECT_EQ(FindCandidate(std::string_view("FixtureCorrect")), nullptr);
        EXPECT_TRUE(Candidates().empty()) << "no host of a refused build is left running";
    }
}
