#include "candidates/CandidateHost.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <utility>

#include "benchmark/Yardsticks.h"
#include "candidates/GuardedBuffer.h"
#include "candidates/HostProcess.h"
#include "candidates/HostProtocol.h"
#include "scaledown/Registry.h"
#include "scaledown/ScaleDownContract.h"
#include "text/Escape.h"

namespace {

std::list<TCandidate>& Records()
{
    // A list, so that withdrawing one leaves the others (and the slots' pointers to them) where
    // they are.
    static std::list<TCandidate> records;
    return records;
}

std::array<const TCandidate*, kCandidateSlotCount> gSlots{};
// Each thread's own: a host calls its candidates on several threads at once, one per lane.
thread_local bool gGuarded = false;
thread_local THostRecord* gCallRecord = nullptr;
thread_local const std::fenv_t* gEnvironment = nullptr;
thread_local bool gTimed = false;

// Around each candidate call outside timing: the call's source and factor in the record first,
// the floating-point environment put back after, however the call ends.
class TRecordedCall {
public:
    TRecordedCall(const TBitmap& Source, float ScaleFactor)
    {
        if (gTimed || !gCallRecord)
            return;
        std::uint32_t factorBits = 0;
        std::memcpy(&factorBits, &ScaleFactor, sizeof factorBits);
        gCallRecord->Width.store(Source.Width(), std::memory_order_relaxed);
        gCallRecord->Height.store(Source.Height(), std::memory_order_relaxed);
        gCallRecord->FactorBits.store(factorBits, std::memory_order_relaxed);
    }
    TRecordedCall(const TRecordedCall&) = delete;
    TRecordedCall& operator=(const TRecordedCall&) = delete;
    ~TRecordedCall()
    {
        if (!gTimed && gEnvironment)
            std::fesetenv(gEnvironment);
    }
};

template <std::size_t Slot>
std::unique_ptr<TBitmap> CandidateTrampoline(const TBitmap& Source, float ScaleFactor)
{
    const TCandidate* candidate = gSlots[Slot];
    if (!candidate)
        throw Exception("This candidate is no longer loaded");
    return CallCandidate(*candidate, Source, ScaleFactor);
}

template <std::size_t... Slot>
constexpr std::array<TScaleDownFunction, sizeof...(Slot)> MakeTrampolines(std::index_sequence<Slot...>)
{
    return {&CandidateTrampoline<Slot>...};
}

constexpr std::array<TScaleDownFunction, kCandidateSlotCount> kTrampolines =
    MakeTrampolines(std::make_index_sequence<kCandidateSlotCount>());

// Row 0 and the step to the next row, however the bitmap orders its rows.
struct TRows {
    std::uint8_t* Row0;
    std::ptrdiff_t Step;
};

TRows RowsOf(TBitmap& Bitmap)
{
    std::uint8_t* row0 = Bitmap.ScanLine(0);
    const std::ptrdiff_t step = Bitmap.Height() > 1 ? Bitmap.ScanLine(1) - row0 : std::ptrdiff_t(Bitmap.RowBytes());
    return {row0, step};
}

// The lowest address of the bitmap's pixel block, and the block's size.
struct TBlock {
    std::uint8_t* Begin;
    std::size_t Size;
};

TBlock BlockOf(TBitmap& Bitmap)
{
    std::uint8_t* first = Bitmap.ScanLine(0);
    std::uint8_t* last = Bitmap.ScanLine(Bitmap.Height() - 1);
    return {std::min(first, last), std::size_t(Bitmap.Height()) * Bitmap.RowBytes()};
}

int CallDirect(const TCandidate& Candidate, const TBitmap& Source, float ScaleFactor, TBitmap& Result, char* Message,
               std::size_t MessageSize)
{
    // The candidate only reads the source; the const_cast only serves RowsOf.
    const TRows sourceRows = RowsOf(const_cast<TBitmap&>(Source));
    const TRows resultRows = RowsOf(Result);
    const scaledown_source source{sourceRows.Row0, sourceRows.Step, Source.Width(), Source.Height()};
    const scaledown_result result{resultRows.Row0, resultRows.Step, Result.Width(), Result.Height()};
    return Candidate.Scale(&source, ScaleFactor, &result, Message, MessageSize);
}

// The same call with both blocks copied into guarded pages, laid out as the bitmaps lie, so the
// candidate meets the same row order as in the timing runs.
int CallGuarded(const TCandidate& Candidate, const TBitmap& Source, float ScaleFactor, TBitmap& Result, char* Message,
                std::size_t MessageSize)
{
    TBitmap& source = const_cast<TBitmap&>(Source);
    const TBlock sourceBlock = BlockOf(source);
    const TBlock resultBlock = BlockOf(Result);
    const TRows sourceRows = RowsOf(source);
    const TRows resultRows = RowsOf(Result);

    TGuardedBuffer guardedSource(sourceBlock.Size, 0);
    std::memcpy(guardedSource.Data(), sourceBlock.Begin, sourceBlock.Size);
    guardedSource.MakeReadOnly();
    // A new result holds white pixels, as the bitmap the candidate writes into when timed does.
    TGuardedBuffer guardedResult(resultBlock.Size, 255);

    const scaledown_source sourceView{guardedSource.Data() + (sourceRows.Row0 - sourceBlock.Begin), sourceRows.Step,
                                      Source.Width(), Source.Height()};
    const scaledown_result resultView{guardedResult.Data() + (resultRows.Row0 - resultBlock.Begin), resultRows.Step,
                                      Result.Width(), Result.Height()};
    // The message buffer too ends at a guard page: a candidate that writes past it would
    // otherwise pass here and then damage the tool's own stack when timed in process.
    TGuardedBuffer guardedMessage(MessageSize, 0);
    WatchCallBuffers(&guardedSource, &guardedResult, &guardedMessage);
    const int status = Candidate.Scale(&sourceView, ScaleFactor, &resultView,
                                       reinterpret_cast<char*>(guardedMessage.Data()), MessageSize);
    WatchCallBuffers(nullptr, nullptr);

    if (!guardedResult.IsSlackIntact())
        throw ECandidateFault("wrote past its result");
    if (!guardedMessage.IsSlackIntact())
        throw ECandidateFault("wrote before its message buffer");
    std::memcpy(resultBlock.Begin, guardedResult.Data(), resultBlock.Size);
    std::memcpy(Message, guardedMessage.Data(), MessageSize);
    return status;
}

}  // namespace

TCandidate* RegisterCandidate(TCandidate Candidate)
{
    const auto freeSlot = std::find(gSlots.begin(), gSlots.end(), nullptr);
    if (freeSlot == gSlots.end())
        return nullptr;
    const std::size_t slot = std::size_t(freeSlot - gSlots.begin());
    Candidate.Function = kTrampolines[slot];
    if (Candidate.ScaleAddress == 0)
        Candidate.ScaleAddress = reinterpret_cast<std::uintptr_t>(Candidate.Scale);
    TCandidate& stored = Records().emplace_back(std::move(Candidate));
    gSlots[slot] = &stored;
    AddScaleDownCandidate({stored.Name, stored.Function, stored.ScaleAddress, stored.File});
    return &stored;
}

const std::list<TCandidate>& Candidates()
{
    return Records();
}

TCandidate* FindCandidate(TScaleDownFunction Function)
{
    for (TCandidate& candidate : Records())
        if (candidate.Function == Function)
            return &candidate;
    return nullptr;
}

TCandidate* FindCandidate(std::string_view Name)
{
    for (TCandidate& candidate : Records())
        if (candidate.Name == Name)
            return &candidate;
    return nullptr;
}

void WithdrawCandidate(const TCandidate& Candidate)
{
    RemoveScaleDownCandidate(Candidate.Function);
    std::replace(gSlots.begin(), gSlots.end(), &Candidate, static_cast<const TCandidate*>(nullptr));
    Records().remove_if([&](const TCandidate& Record) { return &Record == &Candidate; });
}

void ForgetCandidates()
{
    RemoveScaleDownCandidates();
    gSlots.fill(nullptr);
    Records().clear();
}

std::unique_ptr<TBitmap> CallCandidate(const TCandidate& Candidate, const TBitmap& Source, float ScaleFactor)
{
    contract::CheckInput(Source, ScaleFactor);
    auto result = contract::NewResult();
    const contract::TOutputSize size = contract::OutputSize(Source, ScaleFactor);
    contract::SizeResult(*result, size);

    if (!Candidate.Scale) {
        // The program: the call goes to the candidate's host (the only one in it).
        const std::shared_ptr<TCandidateHostProcess> host = Candidate.Host;
        if (!host)
            throw ECandidateFault("not run: its process has ended");
        host->Scale(0, Source, ScaleFactor, *result);
        return result;
    }
    char message[SCALEDOWN_MESSAGE_SIZE] = {};
    int status = SCALEDOWN_OK;
    {
        const TRecordedCall recorded(Source, ScaleFactor);
        status = gGuarded ? CallGuarded(Candidate, Source, ScaleFactor, *result, message, sizeof message)
                          : CallDirect(Candidate, Source, ScaleFactor, *result, message, sizeof message);
    }
    if (status != SCALEDOWN_OK)
        throw Exception(CandidateMessage(message, sizeof message, Candidate.Name));
    return result;
}

void CallCandidateInto(const TCandidate& Candidate, const TBitmap& Source, float ScaleFactor, TBitmap& Result)
{
    contract::CheckInput(Source, ScaleFactor);
    const contract::TOutputSize size = contract::OutputSize(Source, ScaleFactor);
    if (Result.PixelFormat() != pf32bit || std::uint32_t(Result.Width()) != size.Width ||
        std::uint32_t(Result.Height()) != size.Height)
        throw Exception(contract::kDestinationTooSmall);
    if (!Candidate.Scale)
        throw ECandidateFault("not run: a result made beforehand is for a host's own calls");
    char message[SCALEDOWN_MESSAGE_SIZE] = {};
    int status = SCALEDOWN_OK;
    {
        const TRecordedCall recorded(Source, ScaleFactor);
        status = CallDirect(Candidate, Source, ScaleFactor, Result, message, sizeof message);
    }
    if (status != SCALEDOWN_OK)
        throw Exception(CandidateMessage(message, sizeof message, Candidate.Name));
}

namespace {

int ComputeNothing(const scaledown_source*, float, const scaledown_result*, char*, std::size_t)
{
    return SCALEDOWN_OK;
}

const TCandidate& NullCandidate()
{
    static const TCandidate null = [] {
        TCandidate candidate;
        candidate.Name = std::string(kCandidateFixedCostName);
        candidate.Scale = &ComputeNothing;
        return candidate;
    }();
    return null;
}

}  // namespace

std::unique_ptr<TBitmap> CallNullCandidate(const TBitmap& Source, float ScaleFactor)
{
    return CallCandidate(NullCandidate(), Source, ScaleFactor);
}

void CallNullCandidateInto(const TBitmap& Source, float ScaleFactor, TBitmap& Result)
{
    CallCandidateInto(NullCandidate(), Source, ScaleFactor, Result);
}

void SetHostCallRecord(THostRecord* Record, const std::fenv_t* Environment)
{
    gCallRecord = Record;
    gEnvironment = Environment;
}

void SetTimedCalls(bool Timed)
{
    gTimed = Timed;
}

void SetGuardedCalls(bool Guarded)
{
    gGuarded = Guarded;
}

bool GuardedCalls()
{
    return gGuarded;
}

std::string CandidateMessage(const char* Buffer, std::size_t Size, std::string_view CandidateName)
{
    std::size_t length = 0;
    while (length < Size && Buffer[length] != '\0' && Buffer[length] != '\n' && Buffer[length] != '\r') ++length;
    if (length == 0)
        return std::string(CandidateName) + " reported a failure without a message";
    // Printed as it is by every command: other control characters (an escape sequence, say)
    // are shown, not sent to the terminal.
    return EscapeForTerminal(std::string_view(Buffer, length));
}
