// The host's side of the exchange: load libraries, read their descriptors without trusting
// them, run the validation series, single calls and timed runs, and keep the shared record of
// the call under way up to date, so that the program can tell what a candidate was doing when
// it crashed, hung or ended this process.

#include "candidates/HostMode.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
#include <ucontext.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cfenv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "benchmark/Benchmark.h"
#include "benchmark/Workload.h"
#include "benchmark/Yardsticks.h"
#include "candidates/CandidateHost.h"
#include "candidates/CandidateLoader.h"
#include "candidates/CandidateValidation.h"
#include "candidates/ElfSymbols.h"
#include "candidates/GuardedBuffer.h"
#include "candidates/HostProtocol.h"
#include "candidates/TimedEntries.h"
#include "platform/Exception.h"
#include "scaledown/Registry.h"
#include "validation/Validation.h"

namespace {

// One per lane (HostProtocol.h).
THostRecord* gRecords = nullptr;
// The environment the program's code expects (round to nearest, no flush to zero), as this
// process had it before any candidate code ran.
std::fenv_t gDefaultEnvironment;
// The two ends of a pipe through which descriptors are read without trusting their addresses.
int gProbe[2] = {-1, -1};
// Loaded on lane 0 while other lanes may be calling.
std::mutex gLoadedMutex;
std::vector<TCandidate*> gLoaded;
std::atomic<int> gOwnThreads{1};
std::vector<int> gReceivedFds;

// The lane the thread serves: its record, socket and pixel memory; no record on a thread of
// the candidate's own.
thread_local THostRecord* tRecord = nullptr;
thread_local int tSocket = kHostSocketFd;
thread_local int tPixels = kHostPixelsFd;

void RecordFault(THostRecord& Record, const char* What)
{
    std::size_t length = 0;
    while (What[length] && length < sizeof Record.Fault) {
        Record.Fault[length] = What[length];
        ++length;
    }
    Record.FaultLength.store(std::uint32_t(length));
}

// Async-signal-safe: notes in the record what the fault hit (a guard page of the call's buffers)
// and on which thread, then lets the signal end the host as it would have without the handler
// (SA_RESETHAND has put the default back).
void OnFault(int Signal, siginfo_t* Info, void* Context)
{
    if (gRecords) {
        bool isWrite = true;
#if defined(__x86_64__) && defined(REG_ERR)
        // Bit 1 of the page-fault error code is set for a write.
        if (Signal == SIGSEGV && Context)
            isWrite = (static_cast<const ucontext_t*>(Context)->uc_mcontext.gregs[REG_ERR] & 2) != 0;
#else
        (void)Context;
#endif
        // A fault in the buffers of a call is that call's, on whichever thread (a candidate may
        // write its result from threads of its own); another fault on a thread that serves no
        // lane is the whole host's, told in lane 0's record.
        const char* what = nullptr;
        void* owner = nullptr;
        if (Signal == SIGSEGV || Signal == SIGBUS)
            what = DescribeBufferFault(reinterpret_cast<std::uintptr_t>(Info->si_addr), isWrite, &owner);
        THostRecord* const lane = owner ? static_cast<THostRecord*>(owner) : tRecord;
        THostRecord& record = lane ? *lane : gRecords[0];
        if (lane)
            lane->EndedHere.store(1);
        if (!tRecord)
            record.FaultOnOtherThread.store(1);
        if (what)
            RecordFault(record, what);
    }
    // Raised again for a signal that was sent rather than caused: it is blocked until this
    // handler returns and then takes its default action. A fault simply recurs.
    ::raise(Signal);
}

// A stack of the thread's own for the fault handler, so that a candidate that overflows the
// thread's stack is still reported.
void GiveThreadAlternateStack()
{
    static thread_local std::vector<char> stack(64 * 1024);
    stack_t alternate{};
    alternate.ss_sp = stack.data();
    alternate.ss_size = stack.size();
    ::sigaltstack(&alternate, nullptr);
}

void InstallFaultHandlers()
{
    GiveThreadAlternateStack();
    struct sigaction action {};
    action.sa_sigaction = &OnFault;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    for (const int signal : {SIGSEGV, SIGBUS, SIGILL, SIGFPE}) ::sigaction(signal, &action, nullptr);
}

// exit() from any thread of the candidate's runs the exit handlers and the destructors of every
// static object while the other threads still use them. The first handler to run is the last
// one registered, this one: it notes the status and ends the process at once, before anything
// can be destroyed under another thread's feet.
void OnExit(int Status, void*)
{
    if (gRecords) {
        if (tRecord)
            tRecord->EndedHere.store(1);
        gRecords[0].ExitStatus.store(Status);
        gRecords[0].Exited.store(1);
    }
    std::fflush(stdout);
    std::fflush(stderr);
    ::_exit(kHostCandidateExited);
}

// Registered again before each request: a handler a candidate (or a static object constructed
// on the way) registered since would otherwise run first.
void ArmExitTrap()
{
    ::on_exit(&OnExit, nullptr);
}

[[noreturn]] void Leave()
{
    std::fflush(stdout);
    std::fflush(stderr);
    ::_exit(0);
}

void Send(const std::string& Frame)
{
    if (!WriteFrame(tSocket, Frame))
        Leave();  // the program is gone
}

void SendRefusal(const std::string& Reason)
{
    Send(TMessageWriter(EHostMessage::Refused).Text(Reason).Frame());
}

// Copies Size bytes from Address, which the candidate gave and which may point anywhere, through
// the probe pipe: the kernel reports an address it cannot read instead of faulting. Each piece
// stays within one page, so that it is read whole or not at all.
bool SafeCopy(void* Into, std::uintptr_t Address, std::size_t Size)
{
    static const std::size_t page = std::size_t(::sysconf(_SC_PAGESIZE));
    auto* into = static_cast<char*>(Into);
    while (Size > 0) {
        const std::size_t piece = std::min(Size, page - Address % page);
        const ssize_t written = ::write(gProbe[1], reinterpret_cast<const void*>(Address), piece);
        if (written != ssize_t(piece))
            return false;
        if (::read(gProbe[0], into, piece) != ssize_t(piece))
            return false;
        into += piece;
        Address += piece;
        Size -= piece;
    }
    return true;
}

enum class ETextRead { Read, Unreadable, TooLong };

// The NUL-terminated text at Address, at most Limit bytes before its NUL.
ETextRead SafeText(std::uintptr_t Address, std::size_t Limit, std::string& Text)
{
    Text.clear();
    char chunk[64];
    while (Text.size() <= Limit) {
        const std::size_t page = std::size_t(::sysconf(_SC_PAGESIZE));
        const std::size_t piece = std::min(sizeof chunk, page - Address % page);
        if (!SafeCopy(chunk, Address, piece))
            return ETextRead::Unreadable;
        const void* end = std::memchr(chunk, '\0', piece);
        if (end) {
            Text.append(chunk, std::size_t(static_cast<const char*>(end) - chunk));
            return Text.size() <= Limit ? ETextRead::Read : ETextRead::TooLong;
        }
        Text.append(chunk, piece);
        Address += piece;
    }
    return ETextRead::TooLong;
}

// The descriptor's text at Address, What of it ("name"): the refusal when it cannot be read or
// has no end within Limit bytes.
std::optional<std::string> ReadDescriptorText(const char* Address, std::size_t Limit, const char* What,
                                              std::string& Text)
{
    switch (SafeText(reinterpret_cast<std::uintptr_t>(Address), Limit, Text)) {
        case ETextRead::Unreadable:
            return std::string("gives a ") + What + " at an address that cannot be read";
        case ETextRead::TooLong:
            return std::string("gives a ") + What + " without its end within " + std::to_string(Limit) + " characters";
        case ETextRead::Read:
            break;
    }
    return std::nullopt;
}

// A description as one line may show it: printable ASCII, cut short.
std::string Printable(std::string_view Text, std::size_t Limit)
{
    std::string shown;
    for (const char c : Text.substr(0, Limit)) shown += (c >= 0x20 && c < 0x7F) ? c : '?';
    if (Text.size() > Limit)
        shown += "...";
    return shown;
}

void SetActivity(EHostActivity Activity, std::uint32_t Candidate)
{
    tRecord->Width.store(0);
    tRecord->Height.store(0);
    tRecord->Layout.store(0);
    tRecord->Content.store(0);
    tRecord->ContentSeed.store(0);
    tRecord->Series.store(0);
    tRecord->Candidate.store(Candidate);
    tRecord->Activity.store(std::uint32_t(Activity));
}

// dlerror() names the path it was given first; the program names the file already.
std::string LoaderError(const std::string& Path)
{
    const char* error = ::dlerror();
    std::string text = error ? error : "unknown error";
    if (text.rfind(Path + ": ", 0) == 0)
        text.erase(0, Path.size() + 2);
    return text;
}

// What the library at Fd has in place of the entry function, read from its bytes.
std::string MissingEntryOf(int Fd)
{
    // Far above any library the program takes, so that a claim of the file's cannot make this
    // map more.
    constexpr off_t kLargestImage = off_t(1) << 30;
    struct stat status {};
    if (::fstat(Fd, &status) != 0 || status.st_size <= 0 || status.st_size > kLargestImage)
        return DescribeMissingEntry({});
    const std::size_t size = std::size_t(status.st_size);
    void* view = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, Fd, 0);
    if (view == MAP_FAILED)
        return DescribeMissingEntry({});
    const std::vector<TElfSymbol> symbols = ReadElfSymbols(std::string_view(static_cast<const char*>(view), size));
    ::munmap(view, size);
    return DescribeMissingEntry(symbols);
}

std::uint32_t LoadedCount()
{
    const std::lock_guard lock(gLoadedMutex);
    return std::uint32_t(gLoaded.size());
}

void Load(TMessageReader& Request)
{
    const int fd = int(Request.U32());
    const std::string file = Request.Text();
    SetActivity(EHostActivity::Loading, LoadedCount());
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    if (fd < kHostFirstLibraryFd)
        return SendRefusal("cannot be loaded: no such library");
    // Constructors run here; what they do to the floating-point environment is undone.
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    std::fesetenv(&gDefaultEnvironment);
    if (!handle)
        return SendRefusal("cannot be loaded: " + LoaderError(path));
    const auto entry =
        reinterpret_cast<scaledown_candidate_entry_function>(::dlsym(handle, SCALEDOWN_CANDIDATE_ENTRY_NAME));
    if (!entry)
        return SendRefusal(MissingEntryOf(fd));
    const scaledown_candidate* descriptor = entry();
    std::fesetenv(&gDefaultEnvironment);
    if (!descriptor)
        return SendRefusal(SCALEDOWN_CANDIDATE_ENTRY_NAME " returned no descriptor");

    // The descriptor and its texts are read as claims: a bad address or a name without its end
    // is a refusal, never a crash of this process, let alone of the program.
    scaledown_candidate copy{};
    const auto address = reinterpret_cast<std::uintptr_t>(descriptor);
    if (!SafeCopy(&copy.interface_version, address, sizeof copy.interface_version))
        return SendRefusal(SCALEDOWN_CANDIDATE_ENTRY_NAME " returned an address that cannot be read");
    if (copy.interface_version != SCALEDOWN_CANDIDATE_INTERFACE_VERSION)
        return SendRefusal("is made for interface version " + std::to_string(copy.interface_version) +
                           "; this program takes version " + std::to_string(SCALEDOWN_CANDIDATE_INTERFACE_VERSION));
    if (!SafeCopy(&copy, address, sizeof copy))
        return SendRefusal(SCALEDOWN_CANDIDATE_ENTRY_NAME " returned a descriptor that cannot be read whole");
    if (!copy.name)
        return SendRefusal("gives no name");
    std::string name;
    if (const auto refusal = ReadDescriptorText(copy.name, SCALEDOWN_CANDIDATE_NAME_MAX, "name", name))
        return SendRefusal(*refusal + "; a name is 1 to 63 letters, digits or _");
    if (!IsValidCandidateName(name))
        return SendRefusal("gives the name '" + Printable(name, SCALEDOWN_CANDIDATE_NAME_MAX) +
                           "'; a name is 1 to 63 letters, digits or _");
    std::string description;
    if (copy.description) {
        constexpr std::size_t kLongestDescription = 4096;
        if (const auto refusal = ReadDescriptorText(copy.description, kLongestDescription, "description", description))
            return SendRefusal(*refusal);
        // One line: the description ends at the first line break.
        description = Printable(description.substr(0, description.find_first_of("\r\n")), 200);
    }
    if (!copy.scale)
        return SendRefusal("gives no scale function");

    TCandidate candidate;
    candidate.Name = name;
    candidate.Description = description;
    candidate.File = file;
    candidate.Scale = copy.scale;
    TCandidate* registered = RegisterCandidate(std::move(candidate));
    if (!registered)
        return SendRefusal(TooManyCandidatesReason());
    {
        const std::lock_guard lock(gLoadedMutex);
        gLoaded.push_back(registered);
    }
    Send(TMessageWriter(EHostMessage::Loaded)
             .Text(name)
             .Text(description)
             .U64(reinterpret_cast<std::uintptr_t>(copy.scale))
             .Frame());
}

TCandidate* Loaded(std::uint32_t Candidate)
{
    const std::lock_guard lock(gLoadedMutex);
    return Candidate < gLoaded.size() ? gLoaded[Candidate] : nullptr;
}

// A mismatch of the four series comes from the validation's own comparison, which knows nothing
// of the candidate's last call: its layout and whether the differing pixel was left unwritten
// are added here, where the call was made.
void SendMismatch(const TValidationMismatch& Found)
{
    TValidationMismatch mismatch = Found;
    const bool pixel = mismatch.ReferenceOutcome.empty() && mismatch.CandidateOutcome.empty();
    if (const std::optional<TGuardedCallNote> last = LastGuardedCall(); last && mismatch.Layout.empty()) {
        mismatch.Layout = DescribeLayout(last->Layout);
        mismatch.LeftUnwritten = pixel && WasLeftUnwritten(mismatch.Column, mismatch.Row, mismatch.Candidate);
    }
    TMessageWriter message(EHostMessage::Mismatch);
    message.Text(mismatch.Series).I32(mismatch.SourceWidth).I32(mismatch.SourceHeight).F32(mismatch.ScaleFactor);
    message.I32(mismatch.Column).I32(mismatch.Row);
    for (const TBGRTriple* triple : {&mismatch.Reference, &mismatch.Candidate})
        for (const std::uint8_t channel : *triple) message.U32(channel);
    message.U32(mismatch.LeftUnwritten ? 1 : 0);
    message.Text(mismatch.Layout)
        .Text(mismatch.Content)
        .Text(mismatch.ReferenceOutcome)
        .Text(mismatch.CandidateOutcome);
    Send(message.Frame());
}

// A fault the guarded call found after the candidate returned, with the call it was found in.
void SendFault(std::uint32_t State, const std::string& What)
{
    Send(TMessageWriter(EHostMessage::Fault)
             .U32(State)
             .Text(What)
             .U32(tRecord->Series.load())
             .I32(tRecord->Width.load())
             .I32(tRecord->Height.load())
             .U32(tRecord->FactorBits.load())
             .U32(tRecord->Layout.load())
             .U32(tRecord->Content.load())
             .U32(tRecord->ContentSeed.load())
             .Frame());
}

void Validate(TMessageReader& Request)
{
    const std::uint32_t number = Request.U32();
    ResetRandomState(Request.U32());
    TCandidate* candidate = Loaded(number);
    if (!candidate) {
        Send(TMessageWriter(EHostMessage::Raised).U32(RandomState()).Text("no such candidate").Frame());
        return;
    }
    SetActivity(EHostActivity::Validating, number);
    SelectedScaleDown = candidate->Function;
    SetGuardedCalls(true);
    SetMismatchObserver(&SendMismatch);
    SetFactorSweepMessageHook([](const std::string& Caption, const std::string& Text) {
        Send(TMessageWriter(EHostMessage::SweepMessage).Text(Caption).Text(Text).Frame());
    });
    // The four series every implementation meets, then the two a candidate meets beyond them.
    const std::array<std::function<bool()>, kCandidateSeriesCount> series{
        &TestUnitScale,
        &TestConstantColor,
        &TestSmallRandom,
        &TestFactorSweep,
        [candidate] { return TestBenchmarkSizes(*candidate); },
        [candidate] { return TestLayouts(*candidate); },
    };
    try {
        bool passed = true;
        for (std::uint32_t number = 0; number < series.size() && passed; ++number) {
            tRecord->Series.store(number + 1);
            passed = series[number]();
        }
        Send(TMessageWriter(EHostMessage::Validated).U32(passed ? 1 : 0).U32(RandomState()).Frame());
    } catch (const ECandidateFault& fault) {
        SendFault(RandomState(), fault.what());
    } catch (const std::exception& error) {
        Send(TMessageWriter(EHostMessage::Raised).U32(RandomState()).Text(error.what()).Frame());
    } catch (...) {
        Send(TMessageWriter(EHostMessage::Raised).U32(RandomState()).Text("unknown exception").Frame());
    }
    SetGuardedCalls(false);
    SetMismatchObserver({});
    SetFactorSweepMessageHook({});
    std::fesetenv(&gDefaultEnvironment);
}

// The shared pixel memory of a Scale request, mapped for as long as the request runs.
class TPixelMapping {
public:
    explicit TPixelMapping(std::uint64_t Bytes) : size_(std::size_t(Bytes))
    {
        void* view = ::mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_SHARED, tPixels, 0);
        if (view == MAP_FAILED)
            throw EOutOfMemory("Out of memory for the pixels of a call");
        view_ = static_cast<std::uint8_t*>(view);
    }
    TPixelMapping(const TPixelMapping&) = delete;
    TPixelMapping& operator=(const TPixelMapping&) = delete;
    ~TPixelMapping() { ::munmap(view_, size_); }
    std::uint8_t* Data() const { return view_; }

private:
    std::uint8_t* view_ = nullptr;
    std::size_t size_ = 0;
};

// The lowest address of a bitmap's pixel block.
std::uint8_t* BlockBegin(TBitmap& Bitmap)
{
    return std::min(Bitmap.ScanLine(0), Bitmap.ScanLine(Bitmap.Height() - 1));
}

// One call on the program's pixels, guarded as in validation, in the layout the program asks
// for: the candidate meets its source in read-only pages and its result between guard pages, so
// that a write past it is its fault here too, and the program gets the result only from a call
// that kept to its bounds.
void Scale(TMessageReader& Request)
{
    const THostScaleCall call = Request.Scale();
    TCandidate* candidate = Loaded(call.Candidate);
    struct stat pixels {};
    const std::uint64_t needed = call.ResultOffset + call.ResultBytes;
    if (!candidate || ::fstat(tPixels, &pixels) != 0 || needed > std::uint64_t(pixels.st_size) ||
        call.SourceBytes > call.ResultOffset || call.SourceWidth <= 0 || call.SourceHeight <= 0 ||
        call.SourceBytes != std::uint64_t(call.SourceWidth) * std::uint64_t(call.SourceHeight) * 4) {
        Send(TMessageWriter(EHostMessage::Raised).U32(0).Text("no such candidate or pixels").Frame());
        return;
    }
    const std::optional<TCallLayout> layout = DecodeLayout(call.Layout);
    if (!layout) {
        Send(TMessageWriter(EHostMessage::Raised).U32(0).Text("no such layout").Frame());
        return;
    }
    SetActivity(EHostActivity::Scaling, call.Candidate);
    try {
        const TPixelMapping mapping(needed);
        TBitmap source;
        source.SetPixelFormat(pf32bit);
        source.SetHeight(call.SourceHeight);
        source.SetWidth(call.SourceWidth);
        std::memcpy(BlockBegin(source), mapping.Data(), std::size_t(call.SourceBytes));
        const std::unique_ptr<TBitmap> result = CallCandidate(*candidate, source, call.Factor, *layout);
        const std::uint64_t resultBytes = std::uint64_t(result->Height()) * result->RowBytes();
        if (result->Width() != call.ResultWidth || result->Height() != call.ResultHeight ||
            resultBytes != call.ResultBytes)
            throw Exception("the result has another size here than the program gave it");
        std::memcpy(mapping.Data() + call.ResultOffset, BlockBegin(*result), std::size_t(resultBytes));
    } catch (const ECandidateFault& fault) {
        SendFault(0, fault.what());
        return;
    } catch (const std::exception& error) {
        Send(TMessageWriter(EHostMessage::Raised).U32(0).Text(error.what()).Frame());
        return;
    }
    const std::optional<TGuardedCallNote> last = LastGuardedCall();
    Send(TMessageWriter(EHostMessage::Scaled).U32(last ? last->FillKey : 0).Frame());
}

// Threads of this process now, from the kernel's count.
int ThreadCount()
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("Threads:", 0) == 0)
            return std::atoi(line.c_str() + 8);
    return 1;
}

double Seconds(clockid_t Clock)
{
    timespec time{};
    ::clock_gettime(Clock, &time);
    return double(time.tv_sec) + double(time.tv_nsec) * 1e-9;
}

// The workload of the timed runs (the benchmark set until the program sends another), its
// timing mode, the results made beforehand for --timing kernel, and the threads of the threaded
// read kernel.
TWorkload gWorkload = BenchmarkSetWorkload();
TTimingMode gMode = TTimingMode::Score;
std::unique_ptr<TReusedResults> gReused;
std::unique_ptr<TReadThreads> gReadThreads;
std::size_t gReadThreadCount = 0;  // the host's own, not threads a candidate left behind

void SetWorkload(TMessageReader& Request)
{
    TWorkload workload;
    workload.Kind = TWorkloadKind(Request.U32());
    const TTimingMode mode = TTimingMode(Request.U32());
    std::vector<int> cpus(Request.U32());
    for (int& cpu : cpus) cpu = int(Request.U32());
    const std::uint32_t items = Request.U32();
    struct stat pixels {};
    const bool mapped = ::fstat(tPixels, &pixels) == 0;
    try {
        std::unique_ptr<TPixelMapping> mapping;
        if (mapped && pixels.st_size > 0)
            mapping = std::make_unique<TPixelMapping>(std::uint64_t(pixels.st_size));
        // One source for all the items of one picture or size, as the program has it.
        std::vector<std::pair<std::uint64_t, std::shared_ptr<const TBitmap>>> pictures;
        std::vector<std::pair<std::pair<int, int>, std::shared_ptr<const TBitmap>>> whites;
        for (std::uint32_t i = 0; i < items; ++i) {
            TWorkloadItem item;
            item.Facts.Width = Request.I32();
            item.Facts.Height = Request.I32();
            item.Facts.ScaleFactor = Request.F32();
            item.Facts.Base = int(Request.U32());
            item.Facts.Picture = Request.Text();
            const bool picture = Request.U32() != 0;
            const std::uint64_t offset = Request.U64();
            if (item.Facts.Width <= 0 || item.Facts.Height <= 0)
                throw Exception("a bitmap without pixels");
            if (workload.Kind != TWorkloadKind::BenchmarkSet && picture) {
                const std::uint64_t bytes = std::uint64_t(item.Facts.Width) * std::uint64_t(item.Facts.Height) * 4;
                if (!mapping || offset + bytes > std::uint64_t(pixels.st_size))
                    throw Exception("a picture outside the shared pixels");
                for (const auto& [at, source] : pictures)
                    if (at == offset)
                        item.Source = source;
                if (!item.Source) {
                    auto source = std::make_shared<TBitmap>();
                    source->SetPixelFormat(pf32bit);
                    source->SetHeight(item.Facts.Height);
                    source->SetWidth(item.Facts.Width);
                    std::memcpy(BlockBegin(*source), mapping->Data() + offset, std::size_t(bytes));
                    item.Source = source;
                    pictures.emplace_back(offset, item.Source);
                }
            } else if (workload.Kind != TWorkloadKind::BenchmarkSet) {
                const std::pair<int, int> size{item.Facts.Width, item.Facts.Height};
                for (const auto& [at, source] : whites)
                    if (at == size)
                        item.Source = source;
                if (!item.Source) {
                    item.Source = WhiteSource(size.first, size.second);
                    whites.emplace_back(size, item.Source);
                }
            }
            workload.Items.push_back(std::move(item));
        }
        gReadThreads.reset();
        UseReadThreads(nullptr);
        if (!cpus.empty()) {
            gReadThreads = std::make_unique<TReadThreads>(cpus);
            gReadThreadCount = cpus.size();
            UseReadThreads(gReadThreads.get());
        }
        gReused = mode == TTimingMode::Kernel ? std::make_unique<TReusedResults>(workload) : nullptr;
        gWorkload = std::move(workload);
        gMode = mode;
    } catch (const std::exception& error) {
        Send(TMessageWriter(EHostMessage::Raised).U32(0).Text(error.what()).Frame());
        return;
    }
    Send(TMessageWriter(EHostMessage::WorkloadSet).Frame());
}

void Profile(TMessageReader& Request)
{
    const std::string name = Request.Text();
    const double seconds = Request.F64();
    const std::optional<TScaleDownEntry> entry = FindTimedEntry(name);
    if (!entry) {
        Send(TMessageWriter(EHostMessage::Raised).U32(0).Text("no implementation " + name + " here").Frame());
        return;
    }
    SetActivity(EHostActivity::Timing, 0);
    TProfileOutcome outcome;
    try {
        std::fesetenv(&gDefaultEnvironment);
        SetTimedCalls(true);
        outcome = LoopOnWorkload(*entry, gWorkload, seconds, gMode, gReused.get());
        SetTimedCalls(false);
        std::fesetenv(&gDefaultEnvironment);
    } catch (const std::exception& error) {
        SetTimedCalls(false);
        std::fesetenv(&gDefaultEnvironment);
        SetActivity(EHostActivity::Idle, 0);
        Send(TMessageWriter(EHostMessage::Raised).U32(0).Text(error.what()).Frame());
        return;
    }
    SetActivity(EHostActivity::Idle, 0);
    Send(TMessageWriter(EHostMessage::Profiled).I64(outcome.Passes).F64(outcome.Seconds).Frame());
}

void Benchmark(TMessageReader& Request)
{
    const std::string name = Request.Text();
    const std::uint32_t number = Request.U32();
    const std::uint32_t round = Request.U32();
    const std::int32_t part = Request.I32();
    const bool checkResults = Request.U32() != 0;
    const std::optional<TScaleDownEntry> entry = FindTimedEntry(name);
    if (!entry) {
        Send(TMessageWriter(EHostMessage::Raised).U32(0).Text("no implementation " + name + " here").Frame());
        return;
    }
    SetActivity(EHostActivity::Timing, number);
    tRecord->Round.store(round);
    tRecord->Call.store(0);
    tRecord->Part.store(part);
    double score = 0;
    std::string difference;
    TBenchmarkResultsCheck check;
    if (checkResults)
        check = [&](std::span<const std::unique_ptr<TBitmap>> Sources,
                    std::span<const std::unique_ptr<TBitmap>> Results) {
            // The candidate's calls are over: the comparison runs in the program's own environment.
            std::fesetenv(&gDefaultEnvironment);
            difference = TimedResultsDifference(*entry, Sources, Results);
        };
    try {
        // Whatever an earlier call left in the floating-point environment, each run starts in the
        // program's own; inside the run only the calls are made.
        std::fesetenv(&gDefaultEnvironment);
        SetTimedCalls(true);
        // Only a whole run of the benchmark set as the score times it has results to check: the
        // run itself, with the check after its timed interval.
        if (checkResults && part == kWholeRun && gWorkload.Kind == TWorkloadKind::BenchmarkSet &&
            gMode == TTimingMode::Score) {
            SelectScaleDown(*entry);
            score = RunBenchmark(DefaultPerformanceCounter(), tRecord->Call, check);
        } else {
            score = TimeEntryPart(*entry, gWorkload, part, gMode, gReused.get(), &tRecord->Call);
        }
        SetTimedCalls(false);
        std::fesetenv(&gDefaultEnvironment);
    } catch (const std::exception& error) {
        SetTimedCalls(false);
        std::fesetenv(&gDefaultEnvironment);
        SetActivity(EHostActivity::Idle, number);
        Send(TMessageWriter(EHostMessage::Raised).U32(0).Text(error.what()).Frame());
        return;
    }
    SetActivity(EHostActivity::Idle, number);
    // Threads a candidate left behind keep running while the others are timed, and slow them.
    const int readThreads = gReadThreads ? int(gReadThreadCount) : 0;
    const int left = std::max(0, ThreadCount() - gOwnThreads - readThreads);
    const double leftSeconds =
        left > 0 ? std::max(0.0, Seconds(CLOCK_PROCESS_CPUTIME_ID) - Seconds(CLOCK_THREAD_CPUTIME_ID)) : 0.0;
    Send(TMessageWriter(EHostMessage::Benchmarked)
             .F64(score)
             .U32(std::uint32_t(left))
             .F64(leftSeconds)
             .Text(difference)
             .Frame());
}

bool StartedByTheProgram()
{
    for (const int fd : {kHostSocketFd, kHostRecordFd, kHostPixelsFd})
        if (::fcntl(fd, F_GETFD) < 0)
            return false;
    return true;
}

void ServeLane(int Lane, int Socket, int Pixels);

// Opens the lane the request names on the two descriptors that came with it: a thread of its
// own serves it from now on.
void OpenLane(TMessageReader& Request)
{
    static bool opened[kHostLanes] = {};
    const std::uint32_t lane = Request.U32();
    std::vector<int> fds;
    fds.swap(gReceivedFds);
    const auto refuse = [&](const std::string& Reason) {
        for (const int fd : fds) ::close(fd);
        SendRefusal(Reason);
    };
    if (lane == 0 || lane >= std::uint32_t(kHostLanes) || opened[lane] || fds.size() != 2)
        return refuse("no such lane");
    try {
        std::thread(&ServeLane, int(lane), fds[0], fds[1]).detach();
    } catch (const std::system_error& error) {
        return refuse(std::string("cannot serve another lane: ") + error.what());
    }
    opened[lane] = true;
    // The lane's thread is the host's own, not one a candidate left behind.
    ++gOwnThreads;
    Send(TMessageWriter(EHostMessage::LaneOpened).Frame());
}

// Serves the requests of one lane until the program closes its socket: on lane 0 every kind,
// which ends the host then; on the others calls only.
void ServeLane(int Lane, int Socket, int Pixels)
{
    tRecord = &gRecords[Lane];
    tSocket = Socket;
    tPixels = Pixels;
    SetHostCallRecord(tRecord, &gDefaultEnvironment);
    if (Lane != 0) {
        GiveThreadAlternateStack();
        std::fesetenv(&gDefaultEnvironment);
    }
    std::string received;
    std::string body;
    char buffer[4096];
    for (;;) {
        try {
            if (!TakeFrame(received, body)) {
                // Descriptors come with the requests of lane 0 only.
                const ssize_t got = Lane == 0 ? ReadWithDescriptors(Socket, buffer, sizeof buffer, gReceivedFds)
                                              : ::read(Socket, buffer, sizeof buffer);
                if (got < 0 && errno == EINTR)
                    continue;
                if (got <= 0)
                    break;  // the program closed the socket, or is gone
                received.append(buffer, std::size_t(got));
                continue;
            }
            ArmExitTrap();
            TMessageReader request(body);
            if (Lane != 0 && request.Kind() != EHostMessage::Scale)
                Leave();
            switch (request.Kind()) {
                case EHostMessage::Load:
                    Load(request);
                    break;
                case EHostMessage::Validate:
                    Validate(request);
                    break;
                case EHostMessage::Scale:
                    Scale(request);
                    break;
                case EHostMessage::Benchmark:
                    Benchmark(request);
                    break;
                case EHostMessage::OpenLane:
                    OpenLane(request);
                    break;
                case EHostMessage::Workload:
                    SetWorkload(request);
                    break;
                case EHostMessage::Profile:
                    Profile(request);
                    break;
                default:
                    Leave();
            }
            SetActivity(EHostActivity::Idle, tRecord->Candidate.load());
        } catch (const EHostProtocolError&) {
            Leave();
        }
    }
    if (Lane == 0)
        Leave();
    ::close(Socket);
    ::close(Pixels);
}

int RunHost()
{
    if (!StartedByTheProgram()) {
        std::fprintf(stderr, "%s is for the program's own use: it starts its candidates' processes with it\n",
                     kHostModeArgument);
        return kHostWithoutProgram;
    }
    std::fegetenv(&gDefaultEnvironment);
    gOwnThreads = ThreadCount();
    const std::size_t recordBytes = sizeof(THostRecord) * kHostLanes;
    void* records = ::mmap(nullptr, recordBytes, PROT_READ | PROT_WRITE, MAP_SHARED, kHostRecordFd, 0);
    if (records == MAP_FAILED)
        return kHostWithoutProgram;
    gRecords = static_cast<THostRecord*>(records);
    if (::pipe2(gProbe, O_CLOEXEC) != 0)
        return kHostWithoutProgram;
    InstallFaultHandlers();
    // A candidate's output goes to the program line by line, not when a buffer happens to fill.
    std::setvbuf(stdout, nullptr, _IOLBF, BUFSIZ);
    ServeLane(0, kHostSocketFd, kHostPixelsFd);
    return 0;
}

}  // namespace

std::optional<int> RunCandidateHostIfAsked(int argc, char* argv[])
{
    if (argc < 2 || std::string_view(argv[1]) != kHostModeArgument)
        return std::nullopt;
    return RunHost();
}
