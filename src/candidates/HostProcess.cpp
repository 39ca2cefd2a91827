/*
 * Runs candidate code in a separate process, this same program started again in host mode, and
 * returns its results or the reason the process ended. Requests and replies travel as frames over
 * a socket per lane, pixels through the lane's shared memory, and the host's current activity
 * through shared records. A call leases a lane, then Exchange sends its request and handles
 * replies until the final one. When the host dies, stays silent or breaks the protocol, Ended or
 * EndNow reaps it and fixes one reason for later calls. Requests other than scaling use lane 0;
 * scaling calls overlap once OpenLanes has added lanes.
 */
#include "candidates/HostProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>

#include "benchmark/Benchmark.h"
#include "candidates/CandidateFile.h"
#include "candidates/CandidateSandbox.h"
#include "candidates/CandidateValidation.h"
#include "platform/AvailableMemory.h"
#include "text/Escape.h"
#include "text/Format.h"
#include "validation/Validation.h"

namespace {

using std::chrono::steady_clock;

// What a candidate may print before the rest is dropped: enough for any diagnostic, too little
// to bury the program's own messages.
constexpr std::size_t kShownOutputBytes = 64 * 1024;

// The longest one poll sleeps when the caller gave a WhileWaiting hook, so the hook runs about
// every 50 ms even while the host says nothing.
constexpr std::chrono::milliseconds kSignOfLife{50};
// Shared pixel memory kept between calls; more is given back after the call that needed it.
constexpr std::uint64_t kKeptPixelBytes = std::uint64_t(16) << 20;
// How long a host whose socket closed may take to end before it is killed.
constexpr std::chrono::milliseconds kEndGrace{2000};

void PrintToStandardError(const std::string& Label, const std::string& Line)
{
    std::fprintf(stderr, "%s printed: %s\n", Label.c_str(), Line.c_str());
}

// Never destroyed: a host that ends while the program's static objects are destroyed still
// passes its last lines on.
TCandidateOutputSink& OutputSink()
{
    static auto* sink = new TCandidateOutputSink(&PrintToStandardError);
    return *sink;
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// A sanitizer's shadow memory reserves a huge range of addresses at startup, so a limit on address
// space would keep the host from starting. CandidateMemoryLimit reports no limit in such a build.
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
// The test is nested because a compiler without __has_feature could not parse the call in the same
// condition that asks whether it exists.
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

// Empty until the limit is first asked for or set, then fixed for later hosts. Zero means that no
// limit is placed on the host.
std::optional<std::uint64_t> gMemoryLimit;

// Room for the program's own mappings in a host (its libraries, stacks, arenas), beside what
// the candidate may use.
constexpr std::uint64_t kOwnMappings = std::uint64_t(1) << 30;

// On Linux the thread id of a process's first thread equals the process id; other threads have ids
// of their own.
bool OnMainThread()
{
    return ::syscall(SYS_gettid) == ::getpid();
}

// The lowest address of a bitmap's pixel block, and the block's size.
struct TBlock {
    std::uint8_t* Begin;
    std::uint64_t Bytes;
};

// Rows may be stored bottom-up, which puts row 0 at the highest address, so the lower of the first
// and last row is where the block begins. With three rows of 8 bytes and row 0 at offset 16, row 2
// is at offset 0, and the block is 24 bytes from there. The bitmap needs at least one row, as row
// Height - 1 is asked for.
TBlock BlockOf(const TBitmap& Bitmap)
{
    auto& bitmap = const_cast<TBitmap&>(Bitmap);  // ScanLine is not const; the source is only read
    std::uint8_t* first = bitmap.ScanLine(0);
    std::uint8_t* last = bitmap.ScanLine(Bitmap.Height() - 1);
    return {std::min(first, last), std::uint64_t(Bitmap.Height()) * Bitmap.RowBytes()};
}

void SetNonBlocking(int Fd)
{
    // The present flags are read first and kept, since F_SETFL replaces them as a whole. A
    // descriptor below zero stands for a stream that is not there and is passed over.
    if (Fd >= 0)
        ::fcntl(Fd, F_SETFL, ::fcntl(Fd, F_GETFL) | O_NONBLOCK);
}

// A second descriptor for the same open file, for the child setup to own while this process keeps
// the first. It closes on exec, so programs started elsewhere do not inherit it.
TFd Duplicate(int Fd)
{
    TFd copy(::fcntl(Fd, F_DUPFD_CLOEXEC, 0));
    if (!copy.IsOpen())
        throw EChildStartFailed(errno);
    return copy;
}

// Sealed against shrinking: a host that cut it short under this process's mapping would end
// this process with SIGBUS where it reads there. It grows as calls need; its pages go back by
// punching them out.
TFd SharedMemory(const char* Name)
{
    // Without MFD_ALLOW_SEALING the file would refuse the seal added next. F_SEAL_SHRINK still
    // lets ftruncate make it larger, which EnsurePixelRoom relies on.
    TFd memory(::memfd_create(Name, MFD_CLOEXEC | MFD_ALLOW_SEALING));
    if (!memory.IsOpen() || ::fcntl(memory.Get(), F_ADD_SEALS, F_SEAL_SHRINK) != 0)
        throw EChildStartFailed(errno);
    return memory;
}

// A failed fstat counts as size 0, which ReleasePixelRoom takes to mean that there are no pages to
// give back.
std::uint64_t SizeOf(const TFd& File)
{
    struct stat status {};
    return ::fstat(File.Get(), &status) == 0 ? std::uint64_t(status.st_size) : 0;
}

// The factor travels as its 32 raw bits, so they are copied into a float rather than converted:
// 0x40000000 is the factor 2, not 1073741824.
std::string FactorText(std::uint32_t Bits)
{
    float factor = 0;
    std::memcpy(&factor, &Bits, sizeof factor);
    return FormatShortest(factor);
}

// The call as the record (or a Fault reply) gives it: its series, source, factor, layout and
// content, as far as they are known.
struct TCallPlace {
    std::uint32_t Series = 0;
    int Width = 0;
    int Height = 0;
    std::uint32_t FactorBits = 0;
    std::uint32_t Layout = 0;
    std::uint32_t Content = 0;
    std::uint32_t Seed = 0;
};

// " in TestSmallRandom while scaling a 2 x 2 bitmap at factor 2.7, rows bottom-up".
std::string Place(const TCallPlace& Call)
{
    std::string place;
    if (const char* series = CandidateSeriesName(Call.Series))
        place = std::string(" in ") + series;
    // Without a real size the call is not known yet, so factor, layout and content are left out
    // too, and at most the series is named. If that is unknown as well, the text is empty and can
    // still be appended to a message.
    if (Call.Width > 0 && Call.Height > 0) {
        place += " while scaling a " + std::to_string(Call.Width) + " x " + std::to_string(Call.Height) +
                 " bitmap at factor " + FactorText(Call.FactorBits);
        // A layout number that does not decode is left out rather than failing the report it
        // belongs to.
        if (const std::optional<TCallLayout> layout = DecodeLayout(Call.Layout))
            place += ", " + DescribeLayout(*layout);
        if (const std::string content = DescribeCallContent(Call.Content, Call.Seed); !content.empty())
            place += ", " + content;
    }
    return place;
}

// The rest of a Fault reply: the message and where the host found it.
std::string FaultText(TMessageReader& Reply)
{
    // The fields have to be read in the order the host wrote them, text first. The state that
    // opens a Fault reply must already have been taken by the caller.
    const std::string what = EscapeForTerminal(Reply.Text());
    TCallPlace call;
    call.Series = Reply.U32();
    call.Width = Reply.I32();
    call.Height = Reply.I32();
    call.FactorBits = Reply.U32();
    call.Layout = Reply.U32();
    call.Content = Reply.U32();
    call.Seed = Reply.U32();
    return what + Place(call);
}

// A Raised reply to a request of the tool's own: what the host raised, as this process raises it.
[[noreturn]] void RaiseWhatTheHostRaised(TMessageReader& Reply)
{
    // Reading it moves the reader on to the text; without this step the text would be looked for
    // in the wrong place.
    Reply.U32();  // a validation's state, unused here
    throw Exception(EscapeForTerminal(Reply.Text()));
}

}  // namespace

void SetCandidateOutputSink(TCandidateOutputSink Sink)
{
    // An empty sink brings back the default one, so OutputSink can be called without a check.
    OutputSink() = Sink ? std::move(Sink) : TCandidateOutputSink(&PrintToStandardError);
}

// The limit is measured once, at the first call, and then reused. With 4 GiB available it is 5
// GiB, because kOwnMappings is added; a negative reading counts as 0 and leaves 1 GiB. If the
// available memory is unknown the result is 0, meaning no limit.
std::uint64_t CandidateMemoryLimit()
{
    if (kSanitized)
        return 0;
    if (!gMemoryLimit) {
        const std::optional<TAvailableMemory> available = AvailableMemory();
        gMemoryLimit = available ? std::uint64_t(std::max<std::int64_t>(available->Bytes, 0)) + kOwnMappings : 0;
    }
    return *gMemoryLimit;
}

// Replaces a measured limit as well as an unmeasured one, and 0 turns the limit off. Hosts already
// running keep what they were started with, and a sanitized build goes on without a limit.
void SetCandidateMemoryLimit(std::uint64_t Bytes)
{
    gMemoryLimit = Bytes;
}

// Sets up the socket, the record memory and the pixel memory of lane 0, then starts this program
// again with copies of them under descriptor numbers both sides agree on. A failed start becomes
// an Exception that gives the reason.
TCandidateHostProcess::TCandidateHostProcess(std::string Label, const std::vector<const TCandidateFile*>& Libraries)
    : label_(std::move(Label))
{
    try {
        // Whatever a host leaves behind comes to this process when the host ends, to be ended.
        BecomeChildSubreaper();
        int ends[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
            throw EChildStartFailed(errno);
        auto first = std::make_unique<TLane>();
        first->Socket = TFd(ends[0]);
        // The host's end goes into the setup and is not kept here. If this process held it open,
        // the end of the host would not show as the end of the stream.
        TFd theirs(ends[1]);
        record_ = SharedMemory("scaledown-host-record");
        if (::ftruncate(record_.Get(), off_t(RecordBytes())) != 0)
            throw EChildStartFailed(errno);
        void* view = ::mmap(nullptr, std::size_t(RecordBytes()), PROT_READ | PROT_WRITE, MAP_SHARED, record_.Get(), 0);
        if (view == MAP_FAILED)
            throw EChildStartFailed(errno);
        // Built in place in the shared mapping, one record per lane, with the lane's number as
        // index. The records stay readable here after the host has died, which is how Ended finds
        // out what it was doing.
        records_ = new (view) THostRecord[kHostLanes]();
        first->Pixels = SharedMemory("scaledown-host-pixels");

        TChildSetup setup;
        setup.Fds.push_back({std::move(theirs), kHostSocketFd});
        setup.Fds.push_back({Duplicate(record_.Get()), kHostRecordFd});
        setup.Fds.push_back({Duplicate(first->Pixels.Get()), kHostPixelsFd});
        lanes_.push_back(std::move(first));
        // Library i gets descriptor kHostFirstLibraryFd + i, and Load names a library by the same
        // sum, so the order of Libraries is what its index refers to.
        for (std::size_t i = 0; i < Libraries.size(); ++i)
            setup.Fds.push_back({Duplicate(Libraries[i]->Code.Get()), kHostFirstLibraryFd + int(i)});
        // A session of its own makes the host the leader of a process group numbered like its pid.
        // Stop needs that to signal the whole group.
        setup.OwnSession = true;
        // A candidate that reads its input would take the program's.
        setup.Stdin = EChildStream::Discard;
        setup.Stdout = EChildStream::Capture;
        setup.Stderr = EChildStream::Capture;
        setup.Limits = {{RLIMIT_CORE, 0}};
        // The limit covers the host's whole address space, libraries and stacks included, not just
        // what the candidate allocates.
        if (const std::uint64_t limit = CandidateMemoryLimit())
            setup.Limits.push_back({RLIMIT_AS, rlim_t(limit)});
        // The signal follows the thread that started the host; from another thread than the
        // main one the host would die with that thread. It ends at the end of its socket then.
        setup.ParentDeathSignal = OnMainThread() ? SIGKILL : 0;
        // /proc/self/exe: this very program, however it was started.
        child_.emplace(
            TChildProcess::Exec(std::move(setup), "/proc/self/exe", {"scaledown-candidate-host", kHostModeArgument}));
        // DrainOutput reads until nothing is left, and on a blocking pipe its last read would
        // hang.
        SetNonBlocking(child_->Stdout().Get());
        SetNonBlocking(child_->Stderr().Get());
        pid_ = child_->Pid();
    } catch (const EChildStartFailed& error) {
        // The destructor does not run for an object whose constructor threw, so the record mapping
        // has to be undone here. No lane has its pixels mapped yet.
        if (records_)
            ::munmap(records_, std::size_t(RecordBytes()));
        throw Exception("cannot start a process for the candidate: " + error.Reason());
    }
}

// No other thread may still be in a call, since the lanes and records go away here. A host that
// has already ended was reaped and drained by Ended or EndNow, so the first part is skipped for
// it.
TCandidateHostProcess::~TCandidateHostProcess()
{
    if (child_ && !ended_) {
        // An idle host leaves at the end of its first lane's socket; a busy one is killed after
        // a moment.
        lanes_.front()->Socket.Close();
        // An exception must not leave a destructor, so a failed wait is swallowed.
        try {
            child_->Wait(steady_clock::now() + std::chrono::milliseconds(200));
        } catch (const std::exception&) {
        }
        // Comes before child_ is reset, because the output pipes belong to the child object.
        DrainOutput(true);
    }
    child_.reset();
    if (records_)
        ::munmap(records_, std::size_t(RecordBytes()));
    for (const auto& lane : lanes_)
        if (lane->PixelView)
            ::munmap(lane->PixelView, std::size_t(lane->PixelBytes));
}

std::uint64_t TCandidateHostProcess::RecordBytes()
{
    return PageRounded(sizeof(THostRecord) * kHostLanes);
}

// Waits until a fitting lane is free and marks it busy until the lease ends. With FirstLane set
// just lane 0 will do, otherwise the first free lane is taken. A thread that already holds lane 0
// must not ask for it again, as it would wait for itself. The list is searched afresh after each
// wake-up, so a lane that OpenLanes has added meanwhile is found too.
TCandidateHostProcess::TLaneLease::TLaneLease(TCandidateHostProcess& Host, bool FirstLane) : host_(Host)
{
    std::unique_lock lock(Host.lanesMutex_);
    for (;;) {
        for (const auto& lane : Host.lanes_)
            if (!lane->Busy && (!FirstLane || lane->Number == 0)) {
                // The pointer outlasts a growing lanes_: the vector holds unique_ptrs, so the
                // lanes themselves do not move.
                lane_ = lane.get();
                lane_->Busy = true;
                return;
            }
        Host.laneFreed_.wait(lock);
    }
}

TCandidateHostProcess::TLaneLease::~TLaneLease()
{
    const std::lock_guard lock(host_.lanesMutex_);
    lane_->Busy = false;
    // Wakes all the waiters because they differ in what they need: a single one woken for lane 2
    // might be waiting for lane 0 and leave the free lane unused.
    host_.laneFreed_.notify_all();
}

void TCandidateHostProcess::Stop()
{
    // Set before the signal, so the call that sees the socket end already finds the flag and
    // reports a stop, not a crash. The check for a pid above 0 matters because kill with 0 would
    // hit this program's own process group.
    stopped_ = true;
    // Its whole group: the host leads one of its own. The waiting call sees the end of the
    // socket and says why.
    if (const pid_t pid = pid_.load(); pid > 0)
        ::kill(-pid, SIGKILL);
}

void TCandidateHostProcess::SetLabel(std::string Label)
{
    const std::lock_guard<std::mutex> lock(stateMutex_);
    label_ = std::move(Label);
}

std::string TCandidateHostProcess::Label() const
{
    const std::lock_guard<std::mutex> lock(stateMutex_);
    return label_;
}

bool TCandidateHostProcess::HasEnded() const
{
    return ended_;
}

std::string TCandidateHostProcess::EndReason() const
{
    const std::lock_guard<std::mutex> lock(stateMutex_);
    return endReason_;
}

// Ended sets this before NoteEnd sets ended_, so the answer holds once HasEnded returns true.
bool TCandidateHostProcess::EndedInOtherThread() const
{
    return endedInOtherThread_;
}

void TCandidateHostProcess::NoteEnd(std::string Reason)
{
    const std::lock_guard<std::mutex> lock(stateMutex_);
    // The first end is the one to tell: the calls on the other lanes only saw it.
    if (ended_)
        return;
    // The reason is stored before the flag, so a thread that sees the host as ended finds the
    // reason in place.
    endReason_ = std::move(Reason);
    ended_ = true;
}

// Splits a stream into lines and passes on the complete ones. With "ab" pending, the data "c\nde"
// shows "abc" and keeps "de". DrainOutput calls this with outputMutex_ held, which also guards the
// count of shown bytes that both streams share.
void TCandidateHostProcess::PassOn(std::string& Pending, std::string_view Data, bool Flush)
{
    Pending.append(Data);
    const auto show = [&](std::string_view Line) {
        if (outputShown_ > kShownOutputBytes)
            return;
        // The line break is counted too, so a flood of empty lines also reaches the limit. The
        // line that crosses it is replaced by the notice, and after that nothing more is shown.
        outputShown_ += Line.size() + 1;
        if (outputShown_ > kShownOutputBytes) {
            OutputSink()(Label(), "(more output not shown)");
            return;
        }
        OutputSink()(Label(), EscapeForTerminal(Line));
    };
    std::size_t start = 0;
    for (std::size_t end; (end = Pending.find('\n', start)) != std::string::npos; start = end + 1)
        show(std::string_view(Pending).substr(start, end - start));
    Pending.erase(0, start);
    // A line that never ends is shown in pieces rather than kept for ever.
    if ((Flush && !Pending.empty()) || Pending.size() > 4096) {
        show(Pending);
        Pending.clear();
    }
}

// Reads what stdout and stderr hold at the moment and passes it on by line. Flush also shows a
// last line without a line break, so it belongs at the end of the host, when no more can follow.
void TCandidateHostProcess::DrainOutput(bool Flush)
{
    if (!child_)
        return;
    // Every lane's exchange watches the output: the lines stay whole and in order.
    const std::lock_guard lock(outputMutex_);
    char buffer[4096];
    for (auto [fd, pending] :
         {std::pair{child_->Stdout().Get(), &pendingOut_}, std::pair{child_->Stderr().Get(), &pendingErr_}}) {
        // What is there now; a descendant that holds the pipe open cannot make this wait.
        for (int reads = 0; fd >= 0 && reads < 64; ++reads) {
            // A result of 0 or less ends the round: the pipe is closed, empty for now, or failed.
            // At 64 reads of 4096 bytes, one call takes at most 256 KiB from a stream, so a host
            // that prints without pause cannot hold the caller here.
            const ssize_t got = ::read(fd, buffer, sizeof buffer);
            if (got <= 0)
                break;
            PassOn(*pending, std::string_view(buffer, std::size_t(got)), false);
        }
        if (Flush)
            PassOn(*pending, {}, true);
    }
}

// Turns a record into the tail of a message, such as " while loading" or " between calls". It
// works from the shared memory alone and so also after the host is dead. An activity value it does
// not know leaves the tail empty.
std::string TCandidateHostProcess::DescribeActivity(const THostRecord& Record) const
{
    const THostRecord& record = Record;
    TCallPlace place;
    place.Width = record.Width.load();
    place.Height = record.Height.load();
    place.FactorBits = record.FactorBits.load();
    place.Layout = record.Layout.load();
    place.Content = record.Content.load();
    place.Seed = record.ContentSeed.load();
    std::string where;
    switch (EHostActivity(record.Activity.load())) {
        case EHostActivity::Loading:
            where = " while loading";
            break;
        case EHostActivity::Validating:
            place.Series = record.Series.load();
            where = Place(place);
            break;
        case EHostActivity::Scaling:
            where = Place(place);
            break;
        case EHostActivity::Timing: {
            const std::uint32_t call = record.Call.load();
            if (workloadKind_ != TWorkloadKind::BenchmarkSet) {
                where = " while timed";
                if (!workloadFacts_.empty()) {
                    // The calls run through the items over and over, so the remainder finds the
                    // item: with 3 items, call 7 is on index 1, the second.
                    const TWorkloadItemFacts& item = workloadFacts_[call % workloadFacts_.size()];
                    where += " on " +
                             (item.Picture.empty() ? std::to_string(item.Width) + " x " + std::to_string(item.Height)
                                                   : EscapeForTerminal(item.Picture)) +
                             " at factor " + FormatShortest(item.ScaleFactor);
                }
            } else if (call < std::uint32_t(BenchRepeatLimit + 1) * kBenchmarkSet.size()) {
                // The same remainder picks the bitmap in the fixed set. The message counts from 1,
                // so index 0 is called bitmap 1.
                const std::size_t bitmap = call % kBenchmarkSet.size();
                const TBenchmarkBitmap& set = kBenchmarkSet[bitmap];
                where = " while timed on bitmap " + std::to_string(bitmap + 1) + " (" + std::to_string(set.Width) +
                        " x " + std::to_string(set.Height) + " at factor " + FormatShortest(set.ScaleFactor) + ")";
            } else {
                where = " while timed";
            }
            // Round 0 means that no round was given, and none is named.
            if (const std::uint32_t round = record.Round.load())
                where += " in round " + std::to_string(round);
            break;
        }
        case EHostActivity::Idle:
            where = " between calls";
            break;
    }
    if (records_[0].FaultOnOtherThread.load())
        where += " (in a thread of its own)";
    return where;
}

// Reaps the host, works out why it ended and throws; it does not return to its caller. It holds
// endMutex_ while DrainOutput takes outputMutex_ and Label takes stateMutex_, so these locks must
// be taken in that order elsewhere too.
void TCandidateHostProcess::Ended(const TLane& Lane, std::optional<TChildEnd> How, bool TimedOut,
                                  const THostCallOptions& Options)
{
    // One thread reaps the host and says why it ended; the calls on the other lanes that saw
    // the end too say the same.
    const std::lock_guard lock(endMutex_);
    if (ended_) {
        if (stopped_)
            throw ECandidateStopped(EndReason());
        throw ECandidateFault(EndReason());
    }
    // Reaped below: its number may then be another process's.
    pid_ = 0;
    TChildEnd end;
    if (How) {
        end = *How;
    } else {
        // A host that ran out of time is still running and would sit out the grace period below.
        // In the other cases the socket has closed or failed, and the host gets kEndGrace to
        // finish by itself, so that its own exit status or signal can be told.
        if (TimedOut)
            child_->Kill(SIGKILL);
        try {
            end = child_->Wait(steady_clock::now() + kEndGrace);
        } catch (const std::exception&) {
        }
    }
    DrainOutput(true);
    if (stopped_) {
        NoteEnd("stopped: " + Label() + " gave no result");
        throw ECandidateStopped(EndReason());
    }
    // The call that ended it, when one did; else the one that waited.
    const THostRecord* culprit = &records_[Lane.Number];
    for (int lane = 0; lane < kHostLanes; ++lane)
        if (records_[lane].EndedHere.load()) {
            culprit = &records_[lane];
            break;
        }
    const THostRecord& host = records_[0];
    // What a fault on a thread of the candidate's own found is in the host's record.
    const THostRecord& record = culprit->FaultLength.load() > 0 ? *culprit : host;
    const bool loading = EHostActivity(culprit->Activity.load()) == EHostActivity::Loading;
    std::string what;
    // The order of these cases matters. A recorded exit is the most exact cause and comes first. A
    // timeout comes before the signal, because the SIGKILL sent above would otherwise be reported
    // as a crash of the candidate.
    if (host.Exited.load()) {
        what = "called exit(" + std::to_string(host.ExitStatus.load()) + ")";
    } else if (TimedOut) {
        what = loading ? "did not finish loading within " + FormatSeconds(Options.TimeLimit)
                       : "no result after " + FormatSeconds(Options.TimeLimit);
    } else if (end.How == EChildEnd::TimedOut) {
        what = "closed its end of the exchange and was killed";
    } else if (end.How == EChildEnd::Signaled) {
        // The length lies in memory the host can write, so it is capped at the size of the buffer
        // before the text is read. The host's own message is preferred to the bare name of the
        // signal.
        const std::size_t length = std::min<std::size_t>(record.FaultLength.load(), sizeof record.Fault);
        what = length > 0 ? EscapeForTerminal(std::string_view(record.Fault, length))
                          : "crashed with " + SignalName(end.Signal);
    } else {
        what = "ended without a result (exit status " + std::to_string(end.ExitStatus) + ")";
    }
    endedInOtherThread_ = host.FaultOnOtherThread.load() != 0;
    // The text of a loading timeout already says what was going on; adding the activity would say
    // "while loading" a second time.
    NoteEnd(TimedOut && loading ? what : what + DescribeActivity(*culprit));
    throw ECandidateFault(EndReason());
}

// Ends the host for a cause known on this side, such as a broken protocol or a stop by the caller.
// It kills, reaps, drains and notes the reason but leaves throwing to the caller. If the host has
// already ended, the earlier reason stays.
void TCandidateHostProcess::EndNow(std::string Reason)
{
    const std::lock_guard lock(endMutex_);
    if (ended_)
        return;
    // Cleared before the child is reaped, so a Stop from another thread cannot signal a process
    // that has since been given the same number.
    pid_ = 0;
    child_->Kill(SIGKILL);
    try {
        child_->Wait();
    } catch (const std::exception&) {
    }
    DrainOutput(true);
    NoteEnd(std::move(Reason));
}

// Sends one request and feeds the replies to Handle until it returns true; false means that more
// replies follow, as with the mismatches of a validation. The caller must hold the lane's lease.
// An exception Handle throws for a Raised reply passes through and leaves the host running, while
// EHostProtocolError costs the host its life.
void TCandidateHostProcess::Exchange(TLane& Lane, const std::string& Request,
                                     const std::function<bool(TMessageReader&)>& Handle,
                                     const THostCallOptions& Options, std::span<const int> Descriptors)
{
    if (ended_)
        throw ECandidateFault("not run: its process ended (" + EndReason() + ")");
    // A stop that came between two calls is settled here: the signal is sent again, and Ended
    // reaps the host and throws ECandidateStopped before a request goes out.
    if (stopped_) {
        Stop();
        Ended(Lane, std::nullopt, false, Options);
    }
    const TDeadline deadline = steady_clock::now() + Options.TimeLimit;
    THostRecord& record = records_[Lane.Number];
    // Cleared before the request is written, since the host may fill them as soon as it reads it.
    // Marks left by an earlier call would make Ended blame the wrong lane or quote an old fault.
    record.FaultLength.store(0);
    record.FaultOnOtherThread.store(0);
    record.EndedHere.store(0);
    if (!WriteFrame(Lane.Socket.Get(), Request, Descriptors))
        Ended(Lane, std::nullopt, false, Options);
    char buffer[65536];
    for (;;) {
        std::string body;
        try {
            // One read may bring several frames or part of one. Whole frames are handled before
            // the next poll, and the remainder stays in the lane's Received until more bytes
            // arrive.
            while (TakeFrame(Lane.Received, body)) {
                TMessageReader reply(body);
                if (Handle(reply))
                    return;
            }
        } catch (const EHostProtocolError& error) {
            EndNow(std::string("broke the exchange with the program: it ") + error.what());
            throw ECandidateFault(EndReason());
        }
        pollfd watched[3] = {
            {Lane.Socket.Get(), POLLIN, 0}, {child_->Stdout().Get(), POLLIN, 0}, {child_->Stderr().Get(), POLLIN, 0}};
        // Rounded up, so that 0.4 ms left still gives a poll of 1 ms; rounded down it would be 0
        // and count as a timeout too early.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - steady_clock::now());
        if (left.count() <= 0)
            Ended(Lane, std::nullopt, true, Options);
        const auto wait = Options.WhileWaiting ? std::min(left, kSignOfLife) : left;
        // poll takes an int of milliseconds, so a wait beyond 2147483647 ms is cut to that, and
        // the loop then polls again for the rest.
        const int timeout = int(std::min<long long>(wait.count(), std::numeric_limits<int>::max()));
        const int ready = ::poll(watched, 3, timeout);
        if (ready < 0 && errno != EINTR)
            Ended(Lane, std::nullopt, false, Options);
        if (Options.WhileWaiting) {
            try {
                Options.WhileWaiting();
            } catch (...) {
                // A stop: the call cannot be taken back from the candidate, only ended with its host.
                EndNow("stopped" + DescribeActivity(record));
                throw;
            }
        }
        // Nothing is ready after a timeout or an interrupting signal, and after the latter the
        // revents fields say nothing. The loop goes back to check the deadline.
        if (ready <= 0)
            continue;
        for (int i = 1; i < 3; ++i)
            if (watched[i].revents != 0)
                DrainOutput(false);
        if (watched[0].revents != 0) {
            const ssize_t got = ::read(Lane.Socket.Get(), buffer, sizeof buffer);
            if (got < 0 && (errno == EINTR || errno == EAGAIN))
                continue;
            // Zero is the end of the stream: the host has closed its socket or died before giving
            // a final reply.
            if (got <= 0)
                Ended(Lane, std::nullopt, false, Options);
            Lane.Received.append(buffer, std::size_t(got));
        }
    }
}

// Returns what the library says of itself, or a text saying why it could not be loaded. A refusal
// by the host and a host that faults while loading both come back as text, so the caller has one
// kind of failure to handle.
std::variant<TCandidateHostProcess::TLoaded, std::string> TCandidateHostProcess::Load(int Library,
                                                                                      const std::string& File,
                                                                                      const THostCallOptions& Options)
{
    const TLaneLease lane(*this, true);
    std::variant<TLoaded, std::string> outcome;
    try {
        Exchange(
            *lane,
            TMessageWriter(EHostMessage::Load).U32(std::uint32_t(kHostFirstLibraryFd + Library)).Text(File).Frame(),
            [&](TMessageReader& Reply) {
                if (Reply.Kind() == EHostMessage::Loaded) {
                    TLoaded loaded;
                    loaded.Name = Reply.Text();
                    loaded.Description = Reply.Text();
                    loaded.ScaleAddress = Reply.U64();
                    outcome = std::move(loaded);
                    return true;
                }
                if (Reply.Kind() == EHostMessage::Refused) {
                    outcome = Reply.Text();
                    return true;
                }
                throw EHostProtocolError("sent another reply than one to loading");
            },
            Options);
    } catch (const ECandidateFault& fault) {
        outcome = std::string(fault.what());
    }
    return outcome;
}

// Runs the validation series in the host as if it had run here: the state of the random generator
// goes out with the request, and the state after the run comes back and is set here. Mismatches
// are collected and reported at the end, while sweep messages are shown as they arrive.
bool TCandidateHostProcess::Validate(int Candidate, const THostCallOptions& Options)
{
    const TLaneLease lane(*this, true);
    std::vector<TValidationMismatch> mismatches;
    std::optional<bool> passed;
    std::optional<std::uint32_t> state;
    std::optional<std::string> raised;
    std::optional<std::string> fault;
    // What the series would have done here happens here, whichever way the host's run ends.
    const auto carryOver = [&] {
        // If the host died before a final reply there is no new state, and the generator here
        // stays as it was. The mismatches received up to then are still reported.
        if (state)
            ResetRandomState(*state);
        for (const TValidationMismatch& mismatch : mismatches) NotifyMismatch(mismatch);
    };
    try {
        Exchange(
            *lane, TMessageWriter(EHostMessage::Validate).U32(std::uint32_t(Candidate)).U32(RandomState()).Frame(),
            [&](TMessageReader& Reply) {
                switch (Reply.Kind()) {
                    case EHostMessage::Mismatch: {
                        TValidationMismatch mismatch;
                        mismatch.Series = Reply.Text();
                        mismatch.SourceWidth = Reply.I32();
                        mismatch.SourceHeight = Reply.I32();
                        mismatch.ScaleFactor = Reply.F32();
                        mismatch.Column = Reply.I32();
                        mismatch.Row = Reply.I32();
                        for (TBGRTriple* triple : {&mismatch.Reference, &mismatch.Candidate})
                            for (std::uint8_t& channel : *triple) channel = std::uint8_t(Reply.U32());
                        mismatch.LeftUnwritten = Reply.U32() != 0;
                        mismatch.Layout = Reply.Text();
                        mismatch.Content = Reply.Text();
                        mismatch.ReferenceOutcome = Reply.Text();
                        mismatch.CandidateOutcome = Reply.Text();
                        // Texts of the host's making, but from a process the candidate shares, and
                        // an outcome quotes the candidate's own message.
                        for (std::string* text : {&mismatch.Series, &mismatch.Layout, &mismatch.Content,
                                                  &mismatch.ReferenceOutcome, &mismatch.CandidateOutcome})
                            *text = EscapeForTerminal(*text);
                        mismatches.push_back(std::move(mismatch));
                        return false;
                    }
                    case EHostMessage::SweepMessage: {
                        const std::string caption = Reply.Text();
                        const std::string text = Reply.Text();
                        ShowFactorSweepMessage(caption, text);
                        return false;
                    }
                    case EHostMessage::Validated:
                        passed = Reply.U32() != 0;
                        state = Reply.U32();
                        return true;
                    case EHostMessage::Raised:
                        state = Reply.U32();
                        raised = Reply.Text();
                        return true;
                    case EHostMessage::Fault:
                        // The state has to be read first, as FaultText goes on from the text
                        // behind it.
                        state = Reply.U32();
                        fault = FaultText(Reply);
                        return true;
                    default:
                        throw EHostProtocolError("sent another reply than one to validation");
                }
            },
            Options);
    } catch (...) {
        carryOver();
        throw;
    }
    carryOver();
    // Thrown here and not within the handler, so that the exchange is complete and carryOver has
    // run.
    if (fault)
        throw ECandidateFault(*fault);
    if (raised)
        throw Exception(*raised);
    return passed.value_or(false);
}

// Maps at least Bytes of the lane's pixel file, and does nothing if the present mapping is large
// enough. Growing drops the old contents, so room must be made before pixels are copied in, and
// pointers into the former view are no longer valid.
void TCandidateHostProcess::EnsurePixelRoom(TLane& Lane, std::uint64_t Bytes)
{
    if (Bytes <= Lane.PixelBytes)
        return;
    // Also sets the view to null and its size to 0, so if growing or mapping fails below, the next
    // call starts from a consistent empty lane.
    ReleasePixelRoom(Lane);
    if (SizeOf(Lane.Pixels) < Bytes && ::ftruncate(Lane.Pixels.Get(), off_t(Bytes)) != 0)
        throw EOutOfMemory("Out of memory for the pixels of a candidate call");
    void* view = ::mmap(nullptr, std::size_t(Bytes), PROT_READ | PROT_WRITE, MAP_SHARED, Lane.Pixels.Get(), 0);
    if (view == MAP_FAILED)
        throw EOutOfMemory("Out of memory for the pixels of a candidate call");
    Lane.PixelView = static_cast<std::uint8_t*>(view);
    Lane.PixelBytes = Bytes;
}

// Copies the source into the lane's shared memory, has the host scale it there and copies the
// result out. Result must already have its final size. It is written after a Scaled reply and
// otherwise stays as it was. Any free lane will do, so as many calls can run at once as there are
// lanes.
void TCandidateHostProcess::Scale(int Candidate, const TBitmap& Source, float ScaleFactor, TBitmap& Result,
                                  const THostCallOptions& Options, const TCallLayout& Layout)
{
    const TLaneLease lane(*this, false);
    if (ended_)
        throw ECandidateFault("not run: its process ended (" + EndReason() + ")");
    const TBlock source = BlockOf(Source);
    const TBlock result = BlockOf(Result);
    THostScaleCall call;
    call.Candidate = std::uint32_t(Candidate);
    call.Factor = ScaleFactor;
    call.SourceWidth = Source.Width();
    call.SourceHeight = Source.Height();
    call.SourceBytes = source.Bytes;
    call.ResultWidth = Result.Width();
    call.ResultHeight = Result.Height();
    call.ResultBytes = result.Bytes;
    // The source lies at offset 0 and the result starts on the next page boundary: with pages of
    // 4096 bytes, a source of 10000 bytes puts the result at 12288.
    call.ResultOffset = PageRounded(source.Bytes);
    call.Layout = EncodeLayout(Layout);
    // The memory of a large picture goes back after the call, however it ends; small calls, as
    // deep validation makes them by the thousand, keep theirs.
    struct TGiveBackLarge {
        TCandidateHostProcess& Host;
        TLane& Lane;
        ~TGiveBackLarge()
        {
            if (Lane.PixelBytes > kKeptPixelBytes)
                Host.ReleasePixelRoom(Lane);
        }
    } giveBack{*this, *lane};
    EnsurePixelRoom(*lane, call.ResultOffset + PageRounded(result.Bytes));
    std::memcpy(lane->PixelView, source.Begin, std::size_t(source.Bytes));
    std::optional<std::string> fault;
    Exchange(
        *lane, TMessageWriter(EHostMessage::Scale).Scale(call).Frame(),
        [&](TMessageReader& Reply) {
            switch (Reply.Kind()) {
                case EHostMessage::Scaled:
                    NoteLastGuardedCall({Layout, Reply.U32()});
                    return true;
                case EHostMessage::Raised:
                    // Does not return, so control cannot run on into the Fault case.
                    RaiseWhatTheHostRaised(Reply);
                case EHostMessage::Fault:
                    Reply.U32();
                    fault = FaultText(Reply);
                    return true;
                default:
                    throw EHostProtocolError("sent another reply than one to a call");
            }
        },
        Options);
    if (fault)
        throw ECandidateFault(*fault);
    // The size is the one computed here from Result, not one sent by the host, so the copy stays
    // within both blocks.
    std::memcpy(result.Begin, lane->PixelView + call.ResultOffset, std::size_t(result.Bytes));
}

// Unmaps the view and frees the pages behind it. The seal forbids making the file smaller, so a
// hole is punched over its whole length instead: the size stays and the pages read as zeros from
// then on.
void TCandidateHostProcess::ReleasePixelRoom(TLane& Lane)
{
    if (Lane.PixelView)
        ::munmap(Lane.PixelView, std::size_t(Lane.PixelBytes));
    Lane.PixelView = nullptr;
    Lane.PixelBytes = 0;
    if (const std::uint64_t size = SizeOf(Lane.Pixels)) {
        // A failure merely leaves the pages allocated, so the result is dropped. PUNCH_HOLE has to
        // be combined with KEEP_SIZE to be accepted.
        const int ignored = ::fallocate(Lane.Pixels.Get(), FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, 0, off_t(size));
        (void)ignored;
    }
}

TCandidateHostProcess::TTimed TCandidateHostProcess::Benchmark(std::string_view Implementation, int Number, int Round,
                                                               const THostCallOptions& Options, bool CheckResults)
{
    return Benchmark(Implementation, Number, Round, kWholeRun, Options, CheckResults);
}

// Sends the host the list of items to time and puts their pictures into lane 0's shared memory. An
// item without a picture goes out with its facts alone.
void TCandidateHostProcess::SetWorkload(const TWorkload& Workload, TTimingMode Mode, const std::vector<int>& ReadCpus,
                                        const THostCallOptions& Options)
{
    // On lane 0, whose pixel memory the host reads the pictures from.
    const TLaneLease lane(*this, true);
    if (ended_)
        throw ECandidateFault("not run: its process ended (" + EndReason() + ")");
    // Each source once, however many items share it (the factors of a sweep), page-aligned.
    std::vector<const TBitmap*> sources;
    std::vector<std::uint64_t> offsets;
    std::uint64_t bytes = 0;
    std::vector<std::size_t> sourceOf;
    // Sources are compared by address. For picture A at two factors and then picture B, sourceOf
    // becomes 0, 0, 1; if A has 10000 bytes and pages are 4096, the offsets are 0 and 12288. An
    // item without a picture gets -1.
    for (const TWorkloadItem& item : Workload.Items) {
        const TBitmap* source = item.Facts.Picture.empty() ? nullptr : item.Source.get();
        std::size_t index = sources.size();
        for (std::size_t i = 0; i < sources.size(); ++i)
            if (sources[i] == source)
                index = i;
        if (source && index == sources.size()) {
            sources.push_back(source);
            offsets.push_back(bytes);
            bytes += PageRounded(BlockOf(*source).Bytes);
        }
        sourceOf.push_back(source ? index : std::size_t(-1));
    }
    struct TGiveBack {
        TCandidateHostProcess& Host;
        TLane& Lane;
        // Runs once the exchange is over, whatever its outcome. The pages read as zeros
        // afterwards, so the host has until its WorkloadSet reply to take what it needs from them.
        ~TGiveBack() { Host.ReleasePixelRoom(Lane); }
    } giveBack{*this, *lane};
    if (bytes > 0) {
        EnsurePixelRoom(*lane, bytes);
        for (std::size_t i = 0; i < sources.size(); ++i) {
            const TBlock block = BlockOf(*sources[i]);
            std::memcpy(lane->PixelView + offsets[i], block.Begin, std::size_t(block.Bytes));
        }
    }
    TMessageWriter request(EHostMessage::Workload);
    request.U32(std::uint32_t(Workload.Kind)).U32(std::uint32_t(Mode)).U32(std::uint32_t(ReadCpus.size()));
    for (const int cpu : ReadCpus) request.U32(std::uint32_t(cpu));
    request.U32(std::uint32_t(Workload.Items.size()));
    for (std::size_t i = 0; i < Workload.Items.size(); ++i) {
        const TWorkloadItemFacts& facts = Workload.Items[i].Facts;
        request.I32(facts.Width).I32(facts.Height).F32(facts.ScaleFactor).U32(std::uint32_t(facts.Base));
        request.Text(facts.Picture);
        const bool picture = sourceOf[i] != std::size_t(-1);
        // The flag tells an item without a picture from one whose picture lies at offset 0, since
        // both send 0 as the offset.
        request.U32(picture ? 1 : 0).U64(picture ? offsets[sourceOf[i]] : 0);
    }
    Exchange(
        *lane, request.Frame(),
        [&](TMessageReader& Reply) {
            if (Reply.Kind() == EHostMessage::Raised)
                RaiseWhatTheHostRaised(Reply);
            if (Reply.Kind() != EHostMessage::WorkloadSet)
                throw EHostProtocolError("sent another reply than one to a workload");
            return true;
        },
        Options);
    // Stored after the host has accepted the workload, so a refused one leaves the former facts in
    // place. DescribeActivity uses them to name the item a timed call was on.
    workloadKind_ = Workload.Kind;
    workloadFacts_ = Workload.Facts();
}

// Has the host run an implementation for profiling, and returns the passes and seconds the host
// reports, not the seconds that were asked for.
TCandidateHostProcess::TProfiled TCandidateHostProcess::Profile(std::string_view Implementation, double Seconds,
                                                                const THostCallOptions& Options)
{
    const TLaneLease lane(*this, true);
    TProfiled profiled;
    Exchange(
        *lane, TMessageWriter(EHostMessage::Profile).Text(Implementation).F64(Seconds).Frame(),
        [&](TMessageReader& Reply) {
            if (Reply.Kind() == EHostMessage::Raised)
                RaiseWhatTheHostRaised(Reply);
            if (Reply.Kind() != EHostMessage::Profiled)
                throw EHostProtocolError("sent another reply than one to profiling");
            profiled.Passes = Reply.I64();
            profiled.Seconds = Reply.F64();
            return true;
        },
        Options);
    return profiled;
}

// Times one part of a run in the host, or the whole of it when Part is kWholeRun, as the shorter
// overload passes. Lane 0 is held throughout, so timed runs in the same host follow one another.
TCandidateHostProcess::TTimed TCandidateHostProcess::Benchmark(std::string_view Implementation, int Number, int Round,
                                                               int Part, const THostCallOptions& Options,
                                                               bool CheckResults)
{
    const TLaneLease lane(*this, true);
    TTimed timed;
    Exchange(
        *lane,
        TMessageWriter(EHostMessage::Benchmark)
            .Text(Implementation)
            .U32(std::uint32_t(Number))
            .U32(std::uint32_t(Round))
            .I32(Part)
            .U32(CheckResults ? 1 : 0)
            .Frame(),
        [&](TMessageReader& Reply) {
            if (Reply.Kind() == EHostMessage::Raised) {
                Reply.U32();
                throw Exception(Reply.Text());
            }
            if (Reply.Kind() != EHostMessage::Benchmarked)
                throw EHostProtocolError("sent another reply than one to a timed run");
            timed.Score = Reply.F64();
            timed.LeftThreads = int(Reply.U32());
            timed.LeftThreadsSeconds = Reply.F64();
            timed.Difference = EscapeForTerminal(Reply.Text());
            return true;
        },
        Options);
    return timed;
}

// Opens lanes one at a time until there are Count of them, and returns how many are open, which
// may be more than was asked for. Count is first brought into the range from 1 to kHostLanes, the
// number of records. If one fails to open, those opened before it stay usable.
int TCandidateHostProcess::OpenLanes(int Count, const THostCallOptions& Options)
{
    Count = std::clamp(Count, 1, kHostLanes);
    // Besides carrying the requests, holding lane 0 keeps a second OpenLanes out, so the number
    // taken below is still the next free one when the lane is appended.
    const TLaneLease first(*this, true);
    for (;;) {
        int number = 0;
        {
            const std::lock_guard lock(lanesMutex_);
            if (int(lanes_.size()) >= Count)
                return int(lanes_.size());
            number = int(lanes_.size());
        }
        auto lane = std::make_unique<TLane>();
        lane->Number = number;
        TFd theirs;
        try {
            int ends[2];
            if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
                throw EChildStartFailed(errno);
            lane->Socket = TFd(ends[0]);
            theirs = TFd(ends[1]);
            lane->Pixels = SharedMemory("scaledown-host-pixels");
        } catch (const EChildStartFailed& error) {
            throw Exception("cannot open another lane to the candidate's process: " + error.Reason());
        }
        // Sent along with the request. The host receives descriptors of its own, and this
        // process's copy of the far end closes when the pass ends, so the end of the host can be
        // seen on this lane too.
        const int descriptors[] = {theirs.Get(), lane->Pixels.Get()};
        std::optional<std::string> refused;
        Exchange(
            *first, TMessageWriter(EHostMessage::OpenLane).U32(std::uint32_t(number)).Frame(),
            [&](TMessageReader& Reply) {
                if (Reply.Kind() == EHostMessage::Refused)
                    refused = EscapeForTerminal(Reply.Text());
                else if (Reply.Kind() != EHostMessage::LaneOpened)
                    throw EHostProtocolError("sent another reply than one to opening a lane");
                return true;
            },
            Options, descriptors);
        if (refused)
            throw Exception("its process opened no other lane: " + *refused);
        const std::lock_guard lock(lanesMutex_);
        // Added after the host has confirmed it, so no call can lease a lane that nobody serves.
        // Its place in lanes_ equals its number and so also the index of its record.
        lanes_.push_back(std::move(lane));
        laneFreed_.notify_all();
    }
}
