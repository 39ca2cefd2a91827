#include "candidates/CandidateHost.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

#include "benchmark/Yardsticks.h"
#include "candidates/CandidateFile.h"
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

// What the sources of this thread's guarded calls hold, for the record.
thread_local std::uint32_t tContent = std::uint32_t(EHostContent::Series);
thread_local std::uint32_t tContentSeed = 0;

// The last guarded call on this thread, for the mismatch that may be found in its result.
thread_local std::optional<TGuardedCallNote> tLastCall;
// Every guarded call a fill of its own, whichever thread makes it.
std::atomic<std::uint32_t> gNextFillKey{1};

// What the bytes between rows hold: in a source, something no pixel is made of; in a result, a
// pattern the candidate must leave as it found it. Each side's is its own, so that bytes copied
// from the source's padding into the result's show.
std::uint8_t PaddingByte(std::uint32_t Seed, std::size_t Offset)
{
    return ResultFill(Seed, int(Offset / 4 % 0x100000), int(Offset / 4 / 0x100000))[Offset % 4];
}

// Around each candidate call outside timing: the call's source and factor in the record first,
// the floating-point environment put back after, however the call ends.
class TRecordedCall {
public:
    TRecordedCall(const TBitmap& Source, float ScaleFactor, const TCallLayout* Layout)
    {
        if (gTimed || !gCallRecord)
            return;
        std::uint32_t factorBits = 0;
        std::memcpy(&factorBits, &ScaleFactor, sizeof factorBits);
        gCallRecord->Width.store(Source.Width(), std::memory_order_relaxed);
        gCallRecord->Height.store(Source.Height(), std::memory_order_relaxed);
        gCallRecord->FactorBits.store(factorBits, std::memory_order_relaxed);
        gCallRecord->Layout.store(Layout ? EncodeLayout(*Layout) : 0, std::memory_order_relaxed);
        gCallRecord->Content.store(tContent, std::memory_order_relaxed);
        gCallRecord->ContentSeed.store(tContentSeed, std::memory_order_relaxed);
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

// One side of a guarded call: Height rows of Width pixels in guarded pages, laid out as the
// layout says. The block ends with the last pixel of its highest row in memory (or starts with
// the first of its lowest), so that a step past either end of the rows meets a guard page or
// the checked slack, never another row's bytes.
class TGuardedRows {
public:
    TGuardedRows(int Width, int Height, int Padding, const TCallLayout& Layout, std::uint32_t PaddingSeed)
        : width_(Width),
          height_(Height),
          topDown_(Layout.TopDown),
          rowBytes_(std::size_t(Width) * 4 + std::size_t(Padding)),
          paddingSeed_(PaddingSeed),
          buffer_((std::size_t(Height) - 1) * rowBytes_ + std::size_t(Width) * 4, 0, Layout.AgainstLowerGuard)
    {
        ForEachPaddingByte(
            [this](std::uint8_t& Byte, std::size_t Offset) { Byte = PaddingByte(paddingSeed_, Offset); });
    }

    std::uint8_t* Row(int Row) { return buffer_.Data() + std::size_t(topDown_ ? Row : height_ - 1 - Row) * rowBytes_; }
    std::ptrdiff_t Step() const { return topDown_ ? std::ptrdiff_t(rowBytes_) : -std::ptrdiff_t(rowBytes_); }
    TGuardedBuffer& Buffer() { return buffer_; }

    // True while the bytes between the rows hold what they were given.
    bool IsPaddingIntact()
    {
        bool intact = true;
        ForEachPaddingByte([&](std::uint8_t& Byte, std::size_t Offset) {
            intact = intact && Byte == PaddingByte(paddingSeed_, Offset);
        });
        return intact;
    }

private:
    // Visit each byte between a row and the next one up in memory, with its offset in the block.
    template <typename TVisit>
    void ForEachPaddingByte(TVisit Visit)
    {
        const std::size_t pixelBytes = std::size_t(width_) * 4;
        for (int row = 0; row + 1 < height_; ++row)
            for (std::size_t offset = std::size_t(row) * rowBytes_ + pixelBytes;
                 offset < std::size_t(row + 1) * rowBytes_; ++offset)
                Visit(buffer_.Data()[offset], offset);
    }

    int width_;
    int height_;
    bool topDown_;
    std::size_t rowBytes_;
    std::uint32_t paddingSeed_;
    TGuardedBuffer buffer_;
};

// The call with both sides copied into guarded pages, laid out as Layout says: the source
// read-only, the result starting with a fill of this call's own. Throws ECandidateFault for a
// write outside the result (or before the message buffer) that did not fault at once.
int CallGuarded(const TCandidate& Candidate, const TBitmap& Source, float ScaleFactor, TBitmap& Result, char* Message,
                std::size_t MessageSize, const TCallLayout& Layout)
{
    const std::uint32_t fillKey = gNextFillKey.fetch_add(1, std::memory_order_relaxed);
    TGuardedRows source(Source.Width(), Source.Height(), Layout.SourcePadding, Layout, ~fillKey);
    for (int row = 0; row < Source.Height(); ++row)
        std::memcpy(source.Row(row), Source.ScanLine(row), std::size_t(Source.Width()) * 4);
    source.Buffer().MakeReadOnly();

    // Not white, as a new bitmap is, nor anything else a colour could be: a pattern of this
    // call's own, so that a pixel left unwritten shows as one (only here: a timed run's result
    // is the bitmap as it comes).
    // Blue, green and red only: the fourth byte a candidate leaves stays the one the result came
    // with, as in a call on the bitmap itself (the reference leaves a new bitmap's there too), so
    // that a result outside validation does not carry the pattern.
    TGuardedRows result(Result.Width(), Result.Height(), Layout.ResultPadding, Layout, fillKey ^ 0x80000000u);
    for (int row = 0; row < Result.Height(); ++row) {
        std::uint8_t* pixel = result.Row(row);
        const std::uint8_t* given = Result.ScanLine(row);
        for (int col = 0; col < Result.Width(); ++col, pixel += 4, given += 4) {
            const std::array<std::uint8_t, 4> fill = ResultFill(fillKey, col, row);
            std::memcpy(pixel, fill.data(), 3);
            pixel[3] = given[3];
        }
    }
    tLastCall = TGuardedCallNote{Layout, fillKey};

    const scaledown_source sourceView{source.Row(0), source.Step(), Source.Width(), Source.Height()};
    const scaledown_result resultView{result.Row(0), result.Step(), Result.Width(), Result.Height()};
    // The message buffer too ends at a guard page: a candidate that writes past it would
    // otherwise pass here and then damage the tool's own stack when timed in process.
    TGuardedBuffer guardedMessage(MessageSize, 0);
    int status = SCALEDOWN_OK;
    {
        // A fault in these buffers, on whichever thread, belongs to this call's record.
        const TWatchedCallBuffers watched(source.Buffer(), result.Buffer(), guardedMessage, gCallRecord);
        status = Candidate.Scale(&sourceView, ScaleFactor, &resultView, reinterpret_cast<char*>(guardedMessage.Data()),
                                 MessageSize);
    }

    if (!result.Buffer().IsSlackIntact())
        throw ECandidateFault("wrote past its result");
    if (!result.IsPaddingIntact())
        throw ECandidateFault("wrote between the rows of its result");
    if (!guardedMessage.IsSlackIntact())
        throw ECandidateFault("wrote before its message buffer");
    for (int row = 0; row < Result.Height(); ++row)
        std::memcpy(Result.ScanLine(row), result.Row(row), std::size_t(Result.Width()) * 4);
    std::memcpy(Message, guardedMessage.Data(), MessageSize);
    return status;
}

// What the candidate's status says: its result, its failure, or a value the header has no
// meaning for.
void CheckStatus(int Status, const char* Message, std::size_t MessageSize, const std::string& Name)
{
    if (Status == SCALEDOWN_OK)
        return;
    if (Status == SCALEDOWN_FAILED)
        throw Exception(CandidateMessage(Message, MessageSize, Name));
    throw ECandidateFault("returned " + std::to_string(Status) +
                          ", which is neither SCALEDOWN_OK (0) nor SCALEDOWN_FAILED (1)");
}

// The result, sized by the contract's steps, which raise their messages first.
std::unique_ptr<TBitmap> SizedResult(const TBitmap& Source, float ScaleFactor)
{
    contract::CheckInput(Source, ScaleFactor);
    auto result = contract::NewResult();
    contract::SizeResult(*result, contract::OutputSize(Source, ScaleFactor));
    return result;
}

std::unique_ptr<TBitmap> CallThroughHost(const TCandidate& Candidate, const TBitmap& Source, float ScaleFactor,
                                         const TCallLayout& Layout)
{
    auto result = SizedResult(Source, ScaleFactor);
    // The program: the call goes to the candidate's host (the only one in it).
    const std::shared_ptr<TCandidateHostProcess> host = Candidate.Host;
    if (!host)
        throw ECandidateFault("not run: its process has ended");
    host->Scale(0, Source, ScaleFactor, *result, {}, Layout);
    return result;
}

std::unique_ptr<TBitmap> CallInHost(const TCandidate& Candidate, const TBitmap& Source, float ScaleFactor,
                                    const TCallLayout* Layout)
{
    auto result = SizedResult(Source, ScaleFactor);
    char message[SCALEDOWN_MESSAGE_SIZE] = {};
    int status = SCALEDOWN_OK;
    {
        const TRecordedCall recorded(Source, ScaleFactor, Layout);
        status = Layout ? CallGuarded(Candidate, Source, ScaleFactor, *result, message, sizeof message, *Layout)
                        : CallDirect(Candidate, Source, ScaleFactor, *result, message, sizeof message);
    }
    CheckStatus(status, message, sizeof message, Candidate.Name);
    return result;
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

void WithdrawCandidate(const TCandidate& Candidate, std::string Reason)
{
    std::vector<TWithdrawnCandidate>& withdrawn = WithdrawnCandidates();
    std::erase_if(withdrawn, [&](const TWithdrawnCandidate& Entry) { return Entry.Name == Candidate.Name; });
    withdrawn.push_back(
        {Candidate.Name, Candidate.File, Candidate.Library ? Candidate.Library->Sha256 : "", std::move(Reason)});
    RemoveScaleDownCandidate(Candidate.Function);
    std::replace(gSlots.begin(), gSlots.end(), &Candidate, static_cast<const TCandidate*>(nullptr));
    Records().remove_if([&](const TCandidate& Record) { return &Record == &Candidate; });
}

std::vector<TWithdrawnCandidate>& WithdrawnCandidates()
{
    static std::vector<TWithdrawnCandidate> withdrawn;
    return withdrawn;
}

void ForgetCandidates()
{
    WithdrawnCandidates().clear();
    RemoveScaleDownCandidates();
    gSlots.fill(nullptr);
    Records().clear();
}

std::unique_ptr<TBitmap> CallCandidate(const TCandidate& Candidate, const TBitmap& Source, float ScaleFactor)
{
    if (!Candidate.Scale)
        return CallThroughHost(Candidate, Source, ScaleFactor,
                               LayoutForCall(Source.Width(), Source.Height(), ScaleFactor));
    return CallInHost(Candidate, Source, ScaleFactor, gGuarded ? &kBitmapLayout : nullptr);
}

std::unique_ptr<TBitmap> CallCandidate(const TCandidate& Candidate, const TBitmap& Source, float ScaleFactor,
                                       const TCallLayout& Layout)
{
    if (!Candidate.Scale)
        return CallThroughHost(Candidate, Source, ScaleFactor, Layout);
    return CallInHost(Candidate, Source, ScaleFactor, &Layout);
}

TRecordedContent::TRecordedContent(std::uint32_t Content, std::uint32_t Seed)
    : savedContent_(tContent), savedSeed_(tContentSeed)
{
    tContent = Content;
    tContentSeed = Seed;
}

TRecordedContent::~TRecordedContent()
{
    tContent = savedContent_;
    tContentSeed = savedSeed_;
}

std::unique_ptr<TBitmap> CallCandidateOn(TCandidateHostProcess& Host, const TBitmap& Source, float ScaleFactor,
                                         std::chrono::milliseconds TimeLimit)
{
    auto result = SizedResult(Source, ScaleFactor);
    THostCallOptions options;
    options.TimeLimit = TimeLimit;
    Host.Scale(0, Source, ScaleFactor, *result, options, LayoutForCall(Source.Width(), Source.Height(), ScaleFactor));
    return result;
}

std::optional<TGuardedCallNote> LastGuardedCall()
{
    return tLastCall;
}

bool WasLeftUnwritten(int Column, int Row, const TBGRTriple& Pixel)
{
    return tLastCall && WasLeftUnwritten(*tLastCall, Column, Row, Pixel);
}

bool WasLeftUnwritten(const TGuardedCallNote& Call, int Column, int Row, const TBGRTriple& Pixel)
{
    const std::array<std::uint8_t, 4> fill = ResultFill(Call.FillKey, Column, Row);
    return fill[0] == Pixel[0] && fill[1] == Pixel[1] && fill[2] == Pixel[2];
}

void NoteLastGuardedCall(const TGuardedCallNote& Call)
{
    tLastCall = Call;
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
        const TRecordedCall recorded(Source, ScaleFactor, nullptr);
        status = CallDirect(Candidate, Source, ScaleFactor, Result, message, sizeof message);
    }
    CheckStatus(status, message, sizeof message, Candidate.Name);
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
