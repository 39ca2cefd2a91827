/*
 * Builds, sends, receives and takes apart the length-prefixed frames that the program and a host
 * exchange. A sender fills a TMessageWriter and hands its Frame to WriteFrame. A receiver appends
 * what it reads to a buffer, has TakeFrame cut whole bodies off it, and reads each body through a
 * TMessageReader. Fields carry no tags or types, so the reader must ask for them in exactly the
 * order they were written.
 */
#include "candidates/HostProtocol.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace {

// Copies the value in the machine's own byte order, without conversion: both ends run on one
// machine, from the same executable.
template <typename T>
void Append(std::string& Bytes, T Value)
{
    char raw[sizeof Value];
    std::memcpy(raw, &Value, sizeof Value);
    Bytes.append(raw, sizeof raw);
}

std::uint64_t PageSize()
{
    static const std::uint64_t size = std::uint64_t(::sysconf(_SC_PAGESIZE));
    return size;
}

}  // namespace

TMessageWriter::TMessageWriter(EHostMessage Kind)
{
    bytes_.assign(4, '\0');  // the length, filled in by Frame
    bytes_ += char(Kind);
}

TMessageWriter& TMessageWriter::U32(std::uint32_t Value)
{
    Append(bytes_, Value);
    return *this;
}

TMessageWriter& TMessageWriter::U64(std::uint64_t Value)
{
    Append(bytes_, Value);
    return *this;
}

TMessageWriter& TMessageWriter::F32(float Value)
{
    Append(bytes_, Value);
    return *this;
}

TMessageWriter& TMessageWriter::F64(double Value)
{
    Append(bytes_, Value);
    return *this;
}

TMessageWriter& TMessageWriter::Text(std::string_view Value)
{
    U32(std::uint32_t(Value.size()));
    bytes_.append(Value);
    return *this;
}

// The order here must match TMessageReader::Scale field for field. The fields take 52 bytes, so
// with the kind the body is 53 bytes long.
TMessageWriter& TMessageWriter::Scale(const THostScaleCall& Call)
{
    U32(Call.Candidate).F32(Call.Factor).I32(Call.SourceWidth).I32(Call.SourceHeight).U64(Call.SourceBytes);
    return I32(Call.ResultWidth).I32(Call.ResultHeight).U64(Call.ResultBytes).U64(Call.ResultOffset).U32(Call.Layout);
}

// The length leaves out its own four bytes: a kind and one U32 make 9 bytes with length 5. The
// reference is to the writer's own buffer, so the writer must outlive its use.
const std::string& TMessageWriter::Frame()
{
    const std::uint32_t length = std::uint32_t(bytes_.size() - 4);
    std::memcpy(bytes_.data(), &length, sizeof length);
    return bytes_;
}

// Keeps a view, not a copy, so Body must outlive the reader. The kind is cast unchecked and may
// match no enumerator.
TMessageReader::TMessageReader(std::string_view Body) : rest_(Body)
{
    std::uint8_t kind = 0;
    Take(&kind, 1);
    kind_ = EHostMessage(kind);
}

void TMessageReader::Take(void* Into, std::size_t Size)
{
    if (rest_.size() < Size)
        throw EHostProtocolError("sent a message that ends early");
    std::memcpy(Into, rest_.data(), Size);
    rest_.remove_prefix(Size);
}

std::uint32_t TMessageReader::U32()
{
    std::uint32_t value = 0;
    Take(&value, sizeof value);
    return value;
}

std::uint64_t TMessageReader::U64()
{
    std::uint64_t value = 0;
    Take(&value, sizeof value);
    return value;
}

float TMessageReader::F32()
{
    float value = 0;
    Take(&value, sizeof value);
    return value;
}

double TMessageReader::F64()
{
    double value = 0;
    Take(&value, sizeof value);
    return value;
}

std::string TMessageReader::Text()
{
    const std::uint32_t size = U32();
    // Compared before the copy, so a huge claimed size raises instead of allocating.
    if (size > rest_.size())
        throw EHostProtocolError("sent a message that ends early");
    std::string text(rest_.substr(0, size));
    rest_.remove_prefix(size);
    return text;
}

THostScaleCall TMessageReader::Scale()
{
    THostScaleCall call;
    call.Candidate = U32();
    call.Factor = F32();
    call.SourceWidth = I32();
    call.SourceHeight = I32();
    call.SourceBytes = U64();
    call.ResultWidth = I32();
    call.ResultHeight = I32();
    call.ResultBytes = U64();
    call.ResultOffset = U64();
    call.Layout = U32();
    return call;
}

bool WriteFrame(int Fd, const std::string& Frame, std::span<const int> Descriptors)
{
    const char* data = Frame.data();
    std::size_t left = Frame.size();
    // Only one byte goes with the descriptors, so this send cannot be partial: they leave with it
    // or not at all, and the loop below sends the rest without attaching them again.
    if (!Descriptors.empty() && left > 0) {
        std::vector<char> control(CMSG_SPACE(Descriptors.size_bytes()));
        iovec first{const_cast<char*>(data), 1};
        msghdr message{};
        message.msg_iov = &first;
        message.msg_iovlen = 1;
        message.msg_control = control.data();
        message.msg_controllen = control.size();
        cmsghdr* header = CMSG_FIRSTHDR(&message);
        header->cmsg_level = SOL_SOCKET;
        header->cmsg_type = SCM_RIGHTS;
        header->cmsg_len = CMSG_LEN(Descriptors.size_bytes());
        std::memcpy(CMSG_DATA(header), Descriptors.data(), Descriptors.size_bytes());
        ssize_t written;
        while ((written = ::sendmsg(Fd, &message, MSG_NOSIGNAL)) < 0 && errno == EINTR) {
        }
        if (written != 1)
            return false;
        ++data;
        --left;
    }
    // A stream socket may accept only part of what is left. When this ends in false, part of the
    // frame may already be out, so the frame cannot simply be sent again on that socket.
    while (left > 0) {
        // A far end that has gone is an answer (false), never a SIGPIPE that ends this process.
        const ssize_t written = ::send(Fd, data, left, MSG_NOSIGNAL);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        data += written;
        left -= std::size_t(written);
    }
    return true;
}

ssize_t ReadWithDescriptors(int Fd, char* Buffer, std::size_t Size, std::vector<int>& Descriptors)
{
    // Room for more than any request carries: what does not fit is closed by the kernel.
    constexpr std::size_t kMostDescriptors = 8;
    alignas(cmsghdr) char control[CMSG_SPACE(kMostDescriptors * sizeof(int))];
    iovec into{Buffer, Size};
    msghdr message{};
    message.msg_iov = &into;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    // Close-on-exec is set as the descriptors arrive, leaving no gap in which another thread could
    // start a process that inherits them. An interrupted call returns negative, with errno left
    // for the caller.
    const ssize_t got = ::recvmsg(Fd, &message, MSG_CMSG_CLOEXEC);
    if (got < 0)
        return got;
    for (cmsghdr* header = CMSG_FIRSTHDR(&message); header; header = CMSG_NXTHDR(&message, header)) {
        if (header->cmsg_level != SOL_SOCKET || header->cmsg_type != SCM_RIGHTS)
            continue;
        const std::size_t count = (header->cmsg_len - CMSG_LEN(0)) / sizeof(int);
        for (std::size_t i = 0; i < count; ++i) {
            int fd;
            std::memcpy(&fd, CMSG_DATA(header) + i * sizeof(int), sizeof fd);
            // The caller now owns the descriptor and has to close it.
            Descriptors.push_back(fd);
        }
    }
    return got;
}

bool TakeFrame(std::string& Buffer, std::string& Body)
{
    std::uint32_t length = 0;
    if (Buffer.size() < sizeof length)
        return false;
    std::memcpy(&length, Buffer.data(), sizeof length);
    // Checked before waiting for the body, so that an oversized claim fails at once instead of
    // letting the buffer grow towards it.
    if (length == 0 || length > kLongestFrame)
        throw EHostProtocolError("sent a message of " + std::to_string(length) + " bytes");
    if (Buffer.size() < sizeof length + length)
        return false;
    Body.assign(Buffer, sizeof length, length);
    // What follows stays as the start of the next frame. With 12 bytes buffered and length 5, 9 go
    // and 3 remain, too few for a length, so the next call returns false.
    Buffer.erase(0, sizeof length + length);
    return true;
}

// With pages of 4096 bytes, 1 gives 4096, 4096 stays 4096, 4097 gives 8192, and 0 stays 0.
std::uint64_t PageRounded(std::uint64_t Size)
{
    const std::uint64_t page = PageSize();
    return (Size + page - 1) / page * page;
}
