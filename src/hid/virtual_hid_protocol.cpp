// Frames of the virtual HID protocol over Unix stream sockets.
#include "hid/virtual_hid_protocol.h"

#include "hid/big_endian.h"

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>

namespace hid::vhid {

namespace {

using Clock = std::chrono::steady_clock;

// Received in pieces, so that a length prefix alone (garbled or hostile) costs no buffer
// of the size it claims.
constexpr std::size_t kReceiveChunk = 16 * 1024;

// Moves size bytes with step, which moves some and says how many: a signal retries, the end
// of the stream, an error or a step that gives up (0) ends it with false.
template <typename Byte, typename Step>
bool transferAll(Byte* data, std::size_t size, Step step)
{
    while (size > 0) {
        const ssize_t moved = step(data, size);
        if (moved < 0 && errno == EINTR) {
            continue;
        }
        if (moved <= 0) {
            return false;
        }
        data += moved;
        size -= static_cast<std::size_t>(moved);
    }
    return true;
}

bool sendAll(int fd, const std::uint8_t* data, std::size_t size)
{
    return transferAll(data, size, [fd](const std::uint8_t* at, std::size_t left) {
        // Without MSG_NOSIGNAL, sending to a peer that has closed would raise SIGPIPE, which ends
        // the process by default.
        return ::send(fd, at, left, MSG_NOSIGNAL);
    });
}

// Waits until fd is readable; false when the wait ends first.
bool waitReadable(int fd, const FrameWait& wait)
{
    for (;;) {
        int waitMs = -1;
        if (wait.deadline) {
            // Worked out anew on each pass, so that signals do not stretch the deadline. The cast
            // rounds toward zero: less than 1 ms left counts as expired.
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(*wait.deadline - Clock::now());
            if (left.count() <= 0) {
                return false;
            }
            waitMs = static_cast<int>(left.count());
        }
        // With stopFd at -1 only the first entry is polled, and the second keeps its zero revents,
        // which lets the test below pass.
        pollfd fds[2] = {{fd, POLLIN, 0}, {wait.stopFd, POLLIN, 0}};
        const int ready = ::poll(fds, wait.stopFd >= 0 ? 2 : 1, waitMs);
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        // A stop request wins over data that is ready too. A hang-up on fd also ends the wait with
        // true, and recv() then reports the end or the error.
        return ready > 0 && (fds[1].revents & POLLIN) == 0;
    }
}

bool receiveAll(int fd, std::uint8_t* data, std::size_t size, const FrameWait& wait)
{
    return transferAll(data, size, [fd, &wait](std::uint8_t* at, std::size_t left) -> ssize_t {
        // Each piece waits against the same fixed deadline, so a slow sender cannot renew it byte
        // by byte. The 0 on giving up makes transferAll() stop as at the end of the stream.
        return waitReadable(fd, wait) ? ::recv(fd, at, left, 0) : 0;
    });
}

// Takes the LIST data front to back, never past its end.
class ListReader
{
public:
    ListReader(const std::uint8_t* data, std::size_t size) : m_data(data), m_size(size) {}

    const std::uint8_t* take(std::size_t length)
    {
        // m_offset never exceeds m_size, so the subtraction cannot wrap. With 10 bytes and offset
        // 8, take(5) finds 2 left and moves nothing.
        if (m_size - m_offset < length) {
            return nullptr;
        }
        const std::uint8_t* at = m_data + m_offset;
        m_offset += length;
        return at;
    }

private:
    const std::uint8_t* m_data;
    std::size_t m_size;
    std::size_t m_offset = 0;
};

void appendBe16(WipedBytes& body, std::uint16_t value)
{
    std::uint8_t bytes[2];
    writeBe16(bytes, value);
    body.append(bytes, sizeof bytes);
}

} // namespace

bool writeFrame(int fd, const std::uint8_t* body, std::size_t size)
{
    std::uint8_t prefix[kLengthPrefixSize];
    writeBe32(prefix, static_cast<std::uint32_t>(size));
    return sendAll(fd, prefix, sizeof prefix) && sendAll(fd, body, size);
}

bool readFrame(int fd, WipedBytes& body, std::uint32_t maxLength, const FrameWait& wait)
{
    body.clear();
    std::uint8_t prefix[kLengthPrefixSize];
    if (!receiveAll(fd, prefix, sizeof prefix, wait)) {
        return false;
    }
    const std::uint32_t length = readBe32(prefix);
    // Refusing zero lets callers read the first byte, the status or opcode, without a length
    // check.
    if (length == 0 || length > maxLength) {
        return false;
    }
    WipedArray<kReceiveChunk> chunk;
    for (std::size_t left = length; left > 0;) {
        // A length of 40000 is taken as 16384, 16384 and 7232 bytes. A break in between leaves the
        // earlier pieces in body.
        const std::size_t piece = std::min(left, kReceiveChunk);
        if (!receiveAll(fd, chunk.data(), piece, wait)) {
            return false;
        }
        body.append(chunk.data(), piece);
        left -= piece;
    }
    return true;
}

WipedBytes request(Opcode opcode)
{
    WipedBytes body;
    body.push_back(static_cast<std::uint8_t>(opcode));
    return body;
}

WipedBytes handleRequest(Opcode opcode, std::uint32_t handle)
{
    WipedBytes body = request(opcode);
    appendBe32(body, handle);
    return body;
}

WipedBytes response(Status status)
{
    WipedBytes body;
    body.push_back(static_cast<std::uint8_t>(status));
    return body;
}

void appendBe32(WipedBytes& body, std::uint32_t value)
{
    std::uint8_t bytes[4];
    writeBe32(bytes, value);
    body.append(bytes, sizeof bytes);
}

void appendInterfaceList(WipedBytes& body, const std::vector<InterfaceInfo>& interfaces)
{
    // The cap keeps the count within its single byte; interfaces beyond it are left out without
    // notice.
    const std::size_t count = std::min(interfaces.size(), kMaxListed);
    body.push_back(static_cast<std::uint8_t>(count));
    for (std::size_t i = 0; i < count; ++i) {
        const InterfaceInfo& info = interfaces[i];
        // An entry is path length (2), path, vendor (2), product (2) and interface number (1): a
        // 12-byte path makes 19 bytes.
        appendBe16(body, static_cast<std::uint16_t>(info.path.size()));
        body.append(reinterpret_cast<const std::uint8_t*>(info.path.data()), info.path.size());
        appendBe16(body, info.vendorId);
        appendBe16(body, info.productId);
        // An interface number of -1 is sent as 0xFF, and the signed cast in parseInterfaceList()
        // turns it back into -1.
        body.push_back(static_cast<std::uint8_t>(static_cast<std::int8_t>(info.interfaceNumber)));
    }
}

std::optional<std::vector<InterfaceInfo>> parseInterfaceList(const std::uint8_t* data, std::size_t size)
{
    ListReader reader(data, size);
    const std::uint8_t* count = reader.take(1);
    if (count == nullptr) {
        return std::nullopt;
    }
    // The one-byte count bounds this to 255 entries whatever the data holds. A count of 0 gives an
    // empty list, not nullopt.
    std::vector<InterfaceInfo> interfaces(*count);
    for (InterfaceInfo& info : interfaces) {
        const std::uint8_t* pathLength = reader.take(2);
        // A failed take() carries null down the chain, so one test of ids covers all three. An
        // empty path passes, since take(0) still returns a pointer into the data.
        const std::uint8_t* path = pathLength != nullptr ? reader.take(readBe16(pathLength)) : nullptr;
        const std::uint8_t* ids = path != nullptr ? reader.take(5) : nullptr;
        if (ids == nullptr) {
            return std::nullopt;
        }
        info.path.assign(reinterpret_cast<const char*>(path), readBe16(pathLength));
        info.vendorId = readBe16(ids);
        info.productId = readBe16(ids + 2);
        info.interfaceNumber = static_cast<std::int8_t>(ids[4]);
    }
    // Bytes after the last counted entry are ignored.
    return interfaces;
}

} // namespace hid::vhid
