// Length-prefixed frames over Unix stream sockets, with idle connections kept for reuse.
#include "hid/socket_client.h"

#include "hid/virtual_hid_protocol.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

namespace hid {

namespace {

constexpr std::size_t kMaxIdleConnections = 8;

int connectTo(const std::string& path)
{
    sockaddr_un address{};
    if (path.size() >= sizeof address.sun_path) {
        return -1;
    }
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return -1;
    }
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

enum class Trip
{
    Done,
    Closed, // the server had closed the connection: the request was not served
    Failed,
};

// Whether the server has closed this (idle) connection: readable with nothing to read.
bool closedByServer(int fd)
{
    pollfd readable{fd, POLLIN, 0};
    if (::poll(&readable, 1, 0) <= 0) {
        return false;
    }
    std::uint8_t byte = 0;
    return ::recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT) == 0 ||
           (readable.revents & (POLLHUP | POLLERR)) != 0;
}

Trip roundTrip(int fd, const WipedBytes& request, WipedBytes& response, int responseTimeoutMs)
{
    if (!vhid::writeFrame(fd, request)) {
        return Trip::Closed;
    }
    vhid::FrameWait wait;
    if (responseTimeoutMs >= 0) {
        wait.deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(responseTimeoutMs);
    }
    return vhid::readFrame(fd, response, vhid::kMaxResponseLength, wait) ? Trip::Done : Trip::Failed;
}

} // namespace

SocketClient::SocketClient(std::string socketPath) : m_socketPath(std::move(socketPath)) {}

SocketClient::~SocketClient()
{
    for (const int fd : m_idle) {
        ::close(fd);
    }
}

bool SocketClient::exchange(const WipedBytes& request, WipedBytes& response, int responseTimeoutMs)
{
    // A pooled connection the server closed meanwhile (it restarted, or dropped idle
    // connections) is replaced by a fresh one; a fresh one that fails is a real failure.
    for (;;) {
        bool pooled = false;
        const int fd = takeConnection(pooled);
        if (fd < 0) {
            return false;
        }
        const Trip trip = roundTrip(fd, request, response, responseTimeoutMs);
        if (trip == Trip::Done) {
            giveBack(fd);
            return true;
        }
        // The stream may be out of step now; it is not used again.
        ::close(fd);
        if (trip != Trip::Closed || !pooled) {
            return false;
        }
    }
}

int SocketClient::takeConnection(bool& pooled)
{
    {
        std::lock_guard guard(m_lock);
        while (!m_idle.empty()) {
            const int fd = m_idle.back();
            m_idle.pop_back();
            if (!closedByServer(fd)) {
                pooled = true;
                return fd;
            }
            ::close(fd);
        }
    }
    pooled = false;
    return connectTo(m_socketPath);
}

void SocketClient::giveBack(int fd)
{
    {
        std::lock_guard guard(m_lock);
        if (m_idle.size() < kMaxIdleConnections) {
            m_idle.push_back(fd);
            return;
        }
    }
    ::close(fd);
}

} // namespace hid
