// Length-prefixed frames over Unix stream sockets, with idle connections kept for reuse.
#include "socket_client.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

namespace hid {

namespace {

// A LIST of 255 interfaces with the longest paths stays below this.
constexpr std::uint32_t kMaxFrameLength = 1u << 25;
constexpr std::size_t kMaxIdleConnections = 8;
constexpr std::size_t kReceiveChunk = 16 * 1024;

using Clock = std::chrono::steady_clock;

int Connect(const std::string& path)
{
    sockaddr_un address{};
    if (path.size() >= sizeof address.sun_path)
        return -1;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool SendAll(int fd, const std::uint8_t* data, std::size_t length)
{
    while (length > 0) {
        const ssize_t sent = ::send(fd, data, length, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent <= 0)
            return false;
        data += sent;
        length -= static_cast<std::size_t>(sent);
    }
    return true;
}

// Receives exactly length bytes before the deadline (none when unlimited).
bool ReceiveAll(int fd, std::uint8_t* data, std::size_t length, bool limited, Clock::time_point deadline)
{
    while (length > 0) {
        int waitMs = -1;
        if (limited) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0)
                return false;
            waitMs = static_cast<int>(left.count());
        }
        pollfd readable{fd, POLLIN, 0};
        const int ready = ::poll(&readable, 1, waitMs);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return false;
        const ssize_t received = ::recv(fd, data, length, 0);
        if (received < 0 && errno == EINTR)
            continue;
        if (received <= 0)
            return false;
        data += received;
        length -= static_cast<std::size_t>(received);
    }
    return true;
}

void PutBe32(std::uint8_t* p, std::uint32_t value)
{
    p[0] = static_cast<std::uint8_t>(value >> 24);
    p[1] = static_cast<std::uint8_t>(value >> 16);
    p[2] = static_cast<std::uint8_t>(value >> 8);
    p[3] = static_cast<std::uint8_t>(value);
}

enum class Trip
{
    Done,
    Closed, // the server had closed the connection: the request was not served
    Failed,
};

// Whether the server has closed this (idle) connection: readable with nothing to read.
bool ClosedByServer(int fd)
{
    pollfd readable{fd, POLLIN, 0};
    if (::poll(&readable, 1, 0) <= 0)
        return false;
    std::uint8_t byte = 0;
    return ::recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT) == 0 ||
           (readable.revents & (POLLHUP | POLLERR)) != 0;
}

Trip RoundTrip(int fd, const WipedBytes& request, WipedBytes& response, int responseTimeoutMs)
{
    std::uint8_t prefix[4];
    PutBe32(prefix, static_cast<std::uint32_t>(request.size()));
    if (!SendAll(fd, prefix, sizeof prefix) || !SendAll(fd, request.data(), request.size()))
        return Trip::Closed;
    const bool limited = responseTimeoutMs >= 0;
    const auto deadline = Clock::now() + std::chrono::milliseconds(limited ? responseTimeoutMs : 0);
    if (!ReceiveAll(fd, prefix, sizeof prefix, limited, deadline))
        return Trip::Failed;
    const std::uint32_t length = std::uint32_t{prefix[0]} << 24 | std::uint32_t{prefix[1]} << 16 |
                                 std::uint32_t{prefix[2]} << 8 | prefix[3];
    if (length == 0 || length > kMaxFrameLength)
        return Trip::Failed;
    response.clear();
    // Taken piece by piece, so that a length prefix alone (garbled or hostile) costs no buffer
    // of the size it claims.
    WipedArray<kReceiveChunk> chunk;
    for (std::size_t left = length; left > 0;) {
        const std::size_t piece = std::min(left, kReceiveChunk);
        if (!ReceiveAll(fd, chunk.data(), piece, limited, deadline))
            return Trip::Failed;
        response.append(chunk.data(), piece);
        left -= piece;
    }
    return Trip::Done;
}

} // namespace

SocketClient::SocketClient(std::string socketPath) : socketPath_(std::move(socketPath)) {}

SocketClient::~SocketClient()
{
    for (const int fd : idle_)
        ::close(fd);
}

bool SocketClient::exchange(const WipedBytes& request, WipedBytes& response, int responseTimeoutMs)
{
    // A pooled connection the server closed meanwhile (it restarted, or dropped idle
    // connections) is replaced by a fresh one; a fresh one that fails is a real failure.
    for (;;) {
        bool pooled = false;
        const int fd = takeConnection(pooled);
        if (fd < 0)
            return false;
        const Trip trip = RoundTrip(fd, request, response, responseTimeoutMs);
        if (trip == Trip::Done) {
            giveBack(fd);
            return true;
        }
        // The stream may be out of step now; it is not used again.
        ::close(fd);
        if (trip != Trip::Closed || !pooled)
            return false;
    }
}

int SocketClient::takeConnection(bool& pooled)
{
    {
        std::lock_guard guard(lock_);
        while (!idle_.empty()) {
            const int fd = idle_.back();
            idle_.pop_back();
            if (!ClosedByServer(fd)) {
                pooled = true;
                return fd;
            }
            ::close(fd);
        }
    }
    pooled = false;
    return Connect(socketPath_);
}

void SocketClient::giveBack(int fd)
{
    {
        std::lock_guard guard(lock_);
        if (idle_.size() < kMaxIdleConnections) {
            idle_.push_back(fd);
            return;
        }
    }
    ::close(fd);
}

} // namespace hid
