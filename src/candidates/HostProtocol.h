#pragma once

// What the program and a candidate's host process say to each other: requests and replies in
// frames over a socket, and a record in shared memory that the host keeps of the call it is in,
// so that the program can say what a candidate was doing when its host crashed, hung or ended.
//
// A frame is a 32-bit length, then that many bytes: the kind of message and its fields, each a
// fixed-size number or a length-prefixed text. Everything the program reads from a host comes
// from code it does not trust: every read is checked, and a frame that breaks the rules is a
// fault of the candidate's, never of the program's.

#include <sys/types.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Exception.h"

// The argument that starts this program's executable as a host: argv[1] of the host process.
inline constexpr const char* kHostModeArgument = "--candidate-host";

// The descriptors a host finds open when it starts: the request socket, the call records, the
// shared pixel memory, and from kHostFirstLibraryFd on the candidate libraries.
inline constexpr int kHostSocketFd = 3;
inline constexpr int kHostRecordFd = 4;
inline constexpr int kHostPixelsFd = 5;
inline constexpr int kHostFirstLibraryFd = 6;

// A host serves requests on lanes, each a socket and shared pixel memory of its own, served by
// a thread of its own: calls the program makes from several threads at once reach the
// candidate at once, as they would reach a library linked into a program. Lane 0 is the one the
// host starts with (the descriptors above), on which everything but calls is asked; the others
// are opened on it (OpenLane) and take calls only. The record memory holds a record per lane.
inline constexpr int kHostLanes = 8;

// The exit status of a host whose candidate called exit() (the status it asked for is in the
// record), and of one started without the descriptors above.
inline constexpr int kHostCandidateExited = 86;
inline constexpr int kHostWithoutProgram = 2;

// A frame longer than this is a broken frame: nothing the host has to say is that long.
inline constexpr std::uint32_t kLongestFrame = 1u << 20;

enum class EHostMessage : std::uint8_t {
    // Requests.
    Load = 1,   // library number, file name
    Validate,   // candidate number, random state
    Scale,      // candidate number, the call's geometry (THostScaleCall)
    Benchmark,  // implementation name, number, round, part (kWholeRun or an item of the workload),
                // whether to check the run's results
    OpenLane,   // lane number; the lane's socket and pixel memory travel with it as descriptors
    Workload,   // the workload, the timing mode and the CPUs of the threaded read kernel
    Profile,    // implementation name, seconds
    // Replies.
    Loaded = 64,   // name, description, scale function address
    Refused,       // reason
    Mismatch,      // the first mismatch of a failing series, as the validation reports it (TValidationMismatch)
    SweepMessage,  // caption, text
    Validated,     // passed, random state
    Raised,        // random state, message: an exception ended the request
    Fault,         // random state, message, series, width, height, factor, layout, content, seed: a
                   // guarded call found the candidate's fault after it returned
    Scaled,        // the fill its result started with: the result lies in the shared pixel memory
    Benchmarked,   // score, threads beyond the host's own, processor time of those threads, and
                   // where the results of a checked run differ from what they must be (or empty)
    LaneOpened,    // the lane takes calls now
    WorkloadSet,   // the workload is in place
    Profiled,      // passes made, seconds spent
};

// What the source of the call under way holds, as the record keeps it: the series' own pixels,
// or a picture drawn from a seed (validation/RandomPicture.h, validation/PhotoLike.h).
enum class EHostContent : std::uint32_t { Series, Random, PhotoLike };

// What the host was doing, as the record keeps it.
enum class EHostActivity : std::uint32_t { Idle, Loading, Validating, Scaling, Timing };

// The call under way on one lane, in shared memory: the host writes it before it calls
// candidate code, and the program reads it after the host has ended. The host's code and the
// candidate's share the host's memory, so the program reads every field as a claim to be
// checked, never trusted. What concerns the whole host (an exit, a fault on a thread that serves
// no lane) is in lane 0's record.
struct THostRecord {
    std::atomic<std::uint32_t> Activity{0};
    std::atomic<std::uint32_t> Candidate{0};  // the number the request gave
    std::atomic<std::uint32_t> Round{0};      // timing: the round the request gave
    std::atomic<std::uint32_t> Call{0};       // timing: which of the benchmark's calls (or the item), from 0
    std::atomic<std::int32_t> Part{-1};       // timing: the part of the workload (kWholeRun or an item)
    std::atomic<std::uint32_t> Series{0};     // validating: which series, from 1; 0 before the first
    std::atomic<std::int32_t> Width{0};       // the source of the candidate call under way
    std::atomic<std::int32_t> Height{0};
    std::atomic<std::uint32_t> FactorBits{0};
    std::atomic<std::uint32_t> Layout{0};       // EncodeLayout of the call's layout (CallLayout.h); 0 for none
    std::atomic<std::uint32_t> Content{0};      // EHostContent of its source
    std::atomic<std::uint32_t> ContentSeed{0};  // the seed the source was drawn from, for random or photo-like
    std::atomic<std::uint32_t> Exited{0};       // 1 once a candidate called exit()
    std::atomic<std::int32_t> ExitStatus{0};
    std::atomic<std::uint32_t> FaultOnOtherThread{0};  // the fault came from a thread of the candidate's
    std::atomic<std::uint32_t> EndedHere{0};           // this lane's call faulted or called exit()
    std::atomic<std::uint32_t> FaultLength{0};
    char Fault[120] = {};  // what the fault handler found ("wrote past its result"), not terminated
};
static_assert(std::atomic<std::uint32_t>::is_always_lock_free, "the record is shared between processes");

// The geometry of a Scale request: the pixel blocks of the source and of the result lie in the
// shared pixel memory as a pf32bit bitmap lays them out, the source from offset 0, the result
// from ResultOffset on. The sizes let the host check that both sides agree on the layout.
struct THostScaleCall {
    std::uint32_t Candidate = 0;
    float Factor = 1;
    std::int32_t SourceWidth = 0;
    std::int32_t SourceHeight = 0;
    std::uint64_t SourceBytes = 0;
    std::int32_t ResultWidth = 0;
    std::int32_t ResultHeight = 0;
    std::uint64_t ResultBytes = 0;
    std::uint64_t ResultOffset = 0;
    std::uint32_t Layout = 0;  // EncodeLayout of the layout the candidate is handed (CallLayout.h)
};

// The host broke the rules of the exchange ("sent a frame of 5000000 bytes").
class EHostProtocolError : public Exception {
public:
    using Exception::Exception;
};

class TMessageWriter {
public:
    explicit TMessageWriter(EHostMessage Kind);
    TMessageWriter& U32(std::uint32_t Value);
    TMessageWriter& I32(std::int32_t Value) { return U32(std::uint32_t(Value)); }
    TMessageWriter& U64(std::uint64_t Value);
    TMessageWriter& I64(std::int64_t Value) { return U64(std::uint64_t(Value)); }
    TMessageWriter& F32(float Value);
    TMessageWriter& F64(double Value);
    TMessageWriter& Text(std::string_view Value);
    TMessageWriter& Scale(const THostScaleCall& Call);
    // The whole frame, its length first.
    const std::string& Frame();

private:
    std::string bytes_;
};

// Reads the fields of one frame's body in order; raises EHostProtocolError when one is missing
// or a text is longer than the frame.
class TMessageReader {
public:
    explicit TMessageReader(std::string_view Body);
    EHostMessage Kind() const { return kind_; }
    std::uint32_t U32();
    std::int32_t I32() { return std::int32_t(U32()); }
    std::uint64_t U64();
    std::int64_t I64() { return std::int64_t(U64()); }
    float F32();
    double F64();
    std::string Text();
    THostScaleCall Scale();

private:
    void Take(void* Into, std::size_t Size);

    std::string_view rest_;
    EHostMessage kind_;
};

// Writes Frame to Fd, a socket, whole; false when the far end is gone. With Descriptors, they
// travel with the frame's first byte.
bool WriteFrame(int Fd, const std::string& Frame, std::span<const int> Descriptors = {});

// Reads what Fd, a socket, has (at most Size bytes, waiting for some) into Buffer, as read()
// does; descriptors that came with it are appended to Descriptors, close-on-exec.
ssize_t ReadWithDescriptors(int Fd, char* Buffer, std::size_t Size, std::vector<int>& Descriptors);

// Takes complete frames off the front of Buffer: the body of the first one, or false when Buffer
// does not hold a whole frame yet. Raises EHostProtocolError for a frame above kLongestFrame or
// an empty one.
bool TakeFrame(std::string& Buffer, std::string& Body);

// The bytes a block of Size occupies in shared memory: whole pages.
std::uint64_t PageRounded(std::uint64_t Size);
