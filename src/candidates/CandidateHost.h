#pragma once

// A loaded candidate as this process knows it: its record, the trampoline that makes it a
// TScaleDownFunction (so that SelectedScaleDown, validation and timing reach it as they reach
// the eleven), and the contract's steps, which are made for it before it is called.
//
// A candidate's code never runs in the program itself: there the trampoline hands each call to
// the candidate's host process (HostProcess.h). Only a host, which loaded the library, calls
// the candidate's scale function directly.

#include <scaledown/candidate.h>

#include <cfenv>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "candidates/CallLayout.h"
#include "platform/Bitmap.h"
#include "platform/Exception.h"
#include "scaledown/ColorHelpers.h"
#include "scaledown/ScaleDown.h"

class TCandidateHostProcess;
struct TCandidateFile;
struct THostRecord;

struct TCandidate {
    std::string Name;
    std::string Description;
    std::string File;  // as the user named it, or its path in the candidates folder
    // In a host process: the candidate's scale function, called directly. Empty in the program.
    scaledown_scale_function Scale = nullptr;
    // Where the scale function lies in a process that loaded it, for the alignment tag (the
    // library lies at a page boundary, so its last digits are the same in every process).
    std::uintptr_t ScaleAddress = 0;
    TScaleDownFunction Function = nullptr;  // the trampoline, given by RegisterCandidate
    // The file's identity, so that a library named twice (on the command line and in the
    // folder) is loaded once.
    std::uint64_t Device = 0;
    std::uint64_t Inode = 0;
    // In the program: the library's sealed bytes, from which each host loads it, and the host
    // that runs its calls; none once a call ended that host, until the next command starts one.
    std::shared_ptr<const TCandidateFile> Library;
    std::shared_ptr<TCandidateHostProcess> Host;
    // Passed validation in this process run; only then is it run (timed, or on a picture),
    // unless the user says otherwise.
    bool Validated = false;
    // Why the last validation in this run failed, when it did.
    std::string ValidationFailure;
    // Why it is timed no more in this run: a crash or hang while it was timed, or results of a
    // timed run that differ from the reference's.
    std::string TimingFailure;
    // The results of a timed run of it (in its own host) were compared with the reference's in
    // this run, and agreed; later runs are not compared again.
    bool TimedResultsChecked = false;
};

// The trampolines are a fixed pool: SelectedScaleDown is a plain function pointer, so each
// candidate needs a function of its own to stand for it.
inline constexpr std::size_t kCandidateSlotCount = 64;
// Why one more library is refused once every slot is taken.
inline std::string TooManyCandidatesReason()
{
    return "cannot be loaded: at most " + std::to_string(kCandidateSlotCount) + " candidates can be loaded at once";
}

// A candidate broke the rules of the call in a way that only the guarded call sees after the
// fact ("wrote past its result"). Unlike a message the candidate raised, it is its fault.
class ECandidateFault : public Exception {
public:
    using Exception::Exception;
};

// The user stopped a call that gave no result ("stopped: MyScale gave no result"); its host was
// ended for it.
class ECandidateStopped : public ECandidateFault {
public:
    using ECandidateFault::ECandidateFault;
};

// Gives Candidate a trampoline and appends it to the registry's list after the eleven and the
// candidates before it. Returns the stored record, or nullptr when every slot is taken.
TCandidate* RegisterCandidate(TCandidate Candidate);
// The registered candidates in list order. A record stays where it is until it is withdrawn.
const std::list<TCandidate>& Candidates();
// The candidate whose trampoline or name this is, or nullptr.
TCandidate* FindCandidate(TScaleDownFunction Function);
TCandidate* FindCandidate(std::string_view Name);
// Takes Candidate (a record of the list) off the list and the registry and frees its slot: its
// trampoline raises from then on, and its host ends with the record. Its file is remembered
// (WithdrawnCandidates) with Reason, why it could not be taken.
void WithdrawCandidate(const TCandidate& Candidate, std::string Reason);
// A candidate withdrawn in this run. A file caught half-way through a rebuild is no reason to
// restart the program: a later reload takes the file again once it can be taken.
struct TWithdrawnCandidate {
    std::string Name;
    std::string File;
    std::string Sha256;  // of the build it had, whose report lines are still its own
    std::string Reason;  // why its file was last refused
};
// The candidates withdrawn and not taken back, oldest first, one per name. A reload takes an
// entry off when its candidate is back on the list, and keeps each one's latest reason.
std::vector<TWithdrawnCandidate>& WithdrawnCandidates();
// Removes every candidate from the list (and every withdrawn one from memory) and frees the
// slots; the libraries stay loaded, since code of theirs may still be referenced. For tests.
void ForgetCandidates();

// Calls Candidate's scale function as a TScaleDownFunction: raises "Only pf32bit PixelFormat
// supported", "ScaleFactor must be bigger than 1" and "Destination Bitmap to small" as the
// eleven do, in their order, creates and sizes the result, and hands the candidate the source's
// and the result's rows: in a host as they lie in memory, or in guarded mode copied into guarded
// pages as the bitmaps lie; in the program through its host's shared memory, laid out as
// LayoutForCall gives for the call. Returns the result, owned by the caller; raises Exception
// with the candidate's message when it reports a failure, and ECandidateFault when it returns
// neither SCALEDOWN_OK nor SCALEDOWN_FAILED ("returned 2, which is neither ..."), in guarded
// mode when it wrote outside its result, and in the program when its host is gone or the call
// ended it ("crashed with SIGSEGV while scaling a 640 x 480 bitmap at factor 2, rows top-down").
std::unique_ptr<TBitmap> CallCandidate(const TCandidate& Candidate, const TBitmap& Source, float ScaleFactor);
// The same call, guarded, with the candidate's rows laid out as Layout says (in the program,
// through its host).
std::unique_ptr<TBitmap> CallCandidate(const TCandidate& Candidate, const TBitmap& Source, float ScaleFactor,
                                       const TCallLayout& Layout);
// The program's call of a candidate on Host (its own, or one started for this call alone),
// which may take at most TimeLimit: deep validation gives each case a limit of its own. Laid out
// as LayoutForCall gives, raising as CallCandidate does.
std::unique_ptr<TBitmap> CallCandidateOn(TCandidateHostProcess& Host, const TBitmap& Source, float ScaleFactor,
                                         std::chrono::milliseconds TimeLimit);

// What the sources of the guarded calls on this thread hold while it lives, for the record of
// the call under way, so that a crash there names the content and its seed; the series' own
// pixels by default.
class TRecordedContent {
public:
    TRecordedContent(std::uint32_t Content, std::uint32_t Seed);  // an EHostContent and its seed
    TRecordedContent(const TRecordedContent&) = delete;
    TRecordedContent& operator=(const TRecordedContent&) = delete;
    ~TRecordedContent();

private:
    std::uint32_t savedContent_;
    std::uint32_t savedSeed_;
};

// The last guarded call of a candidate on this thread (in a host, the one it made; in the
// program, the one its host made for it): its layout, and whether pixel (Column, Row) of its
// result still holds, in blue, green and red, the fill it started with, so that a mismatch found
// in that result can say "left unwritten" rather than give the fill as a colour. False when no
// guarded call was made here.
struct TGuardedCallNote {
    TCallLayout Layout;
    std::uint32_t FillKey = 0;  // ResultFill's key
};
std::optional<TGuardedCallNote> LastGuardedCall();
bool WasLeftUnwritten(int Column, int Row, const TBGRTriple& Pixel);
bool WasLeftUnwritten(const TGuardedCallNote& Call, int Column, int Row, const TBGRTriple& Pixel);
// Notes the last guarded call as its host reports it: the program's side of a single call.
void NoteLastGuardedCall(const TGuardedCallNote& Call);

// In a host process, for --timing kernel and profiling: the same call into Result, which the
// caller made before at the output size (and touched), so that no allocation is timed. Raises as
// CallCandidate does, and the contract's "Destination Bitmap to small" when Result has another
// size than the contract gives.
void CallCandidateInto(const TCandidate& Candidate, const TBitmap& Source, float ScaleFactor, TBitmap& Result);

// The null implementation of the candidates' path: a candidate whose scale function returns at
// once, called as every candidate is (the contract's steps and the result the host allocates),
// so that its time is the fixed cost a candidate pays inside the timed interval. In a host only.
std::unique_ptr<TBitmap> CallNullCandidate(const TBitmap& Source, float ScaleFactor);
void CallNullCandidateInto(const TBitmap& Source, float ScaleFactor, TBitmap& Result);

// In a host process: the record each candidate call writes its source and factor into first,
// and the floating-point environment (rounding mode, SSE control word) put back after each call,
// so that what a candidate sets there cannot change the reference's results. While Timed, a call
// does neither: the timed interval holds only the calls, and the environment is put back
// around each timed run instead. These, and guarded mode below, are the calling thread's own.
void SetHostCallRecord(THostRecord* Record, const std::fenv_t* Environment);
void SetTimedCalls(bool Timed);

// Guarded mode, for the validation in a host: every call copies the source into read-only pages
// and gives the candidate a result between guard pages, starting with a fill of the call's own,
// both laid out as the bitmaps lie, then copies the result back. Costs a copy per call, so the
// timing runs never use it.
void SetGuardedCalls(bool Guarded);
bool GuardedCalls();

// The candidate's message as the host raises it: the text up to the first NUL or line break
// within the buffer, or a sentence naming the candidate when it left the buffer empty.
std::string CandidateMessage(const char* Buffer, std::size_t Size, std::string_view CandidateName);
