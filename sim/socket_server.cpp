// The virtual HID socket protocol over the simulation hub.
#include "socket_server.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

namespace sim {

namespace vhid {

namespace {

// Moves size bytes with step, which moves some and says how many; a signal retries, the end
// of the stream or an error gives false.
template <typename Byte, typename Step>
bool transferAll(Byte* data, std::size_t size, Step step)
{
    while (size > 0) {
        const ssize_t n = step(data, size);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

bool readAll(int fd, std::uint8_t* data, std::size_t size)
{
    return transferAll(data, size,
                       [fd](std::uint8_t* at, std::size_t left) { return ::recv(fd, at, left, 0); });
}

bool writeAll(int fd, const std::uint8_t* data, std::size_t size)
{
    return transferAll(data, size, [fd](const std::uint8_t* at, std::size_t left) {
        return ::send(fd, at, left, MSG_NOSIGNAL);
    });
}

} // namespace

bool readFrame(int fd, Bytes& body)
{
    std::uint8_t header[4];
    if (!readAll(fd, header, sizeof(header))) {
        return false;
    }
    const std::uint32_t length = readU32(header);
    if (length == 0 || length > kMaxFrame) {
        return false;
    }
    body.resize(length);
    return readAll(fd, body.data(), body.size());
}

bool writeFrame(int fd, const Bytes& body)
{
    Bytes frame;
    appendU32(frame, static_cast<std::uint32_t>(body.size()));
    append(frame, body);
    return writeAll(fd, frame.data(), frame.size());
}

} // namespace vhid

namespace {

using namespace vhid;

std::uint8_t statusOf(HubStatus status)
{
    switch (status) {
    case HubStatus::Ok:
        return kOk;
    case HubStatus::Timeout:
        return kTimeout;
    case HubStatus::Gone:
        return kGone;
    case HubStatus::BadHandle:
        break;
    }
    return kBadHandle;
}

Report reportAt(const Bytes& request, std::size_t offset)
{
    Report report{};
    std::copy(request.begin() + static_cast<std::ptrdiff_t>(offset),
              request.begin() + static_cast<std::ptrdiff_t>(offset + kReportBytes), report.begin());
    return report;
}

Bytes withReport(HubStatus status, const Report& report)
{
    Bytes response(status == HubStatus::Ok ? 1 + kReportBytes : 1);
    response[0] = statusOf(status);
    if (status == HubStatus::Ok) {
        std::copy(report.begin(), report.end(), response.begin() + 1);
    }
    return response;
}

} // namespace

SocketServer::SocketServer(SimHub& hub, ControlHandler control) : m_hub(hub), m_control(std::move(control)) {}

SocketServer::~SocketServer()
{
    stop();
    std::list<Connection> connections;
    {
        std::lock_guard lock(m_mutex);
        for (Connection& connection : m_connections) {
            ::shutdown(connection.fd, SHUT_RDWR);
        }
        connections.splice(connections.begin(), m_connections);
    }
    for (Connection& connection : connections) {
        if (connection.thread.joinable()) {
            connection.thread.join();
        }
        ::close(connection.fd);
    }
    if (m_listenFd >= 0) {
        ::close(m_listenFd);
        ::unlink(m_path.c_str());
    }
    for (int fd : m_wakePipe) {
        if (fd >= 0) {
            ::close(fd);
        }
    }
}

bool SocketServer::listen(const std::string& path, std::string& error)
{
    sockaddr_un address{};
    if (path.empty() || path.size() >= sizeof(address.sun_path)) {
        error = "socket path empty or too long: " + path;
        return false;
    }
    if (::pipe2(m_wakePipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        error = std::strerror(errno);
        return false;
    }
    struct stat existing
    {
    };
    if (::lstat(path.c_str(), &existing) == 0 && S_ISSOCK(existing.st_mode)) {
        ::unlink(path.c_str());
    }
    m_listenFd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size());
    const mode_t previous = ::umask(0077);
    const bool bound =
        m_listenFd >= 0 && ::bind(m_listenFd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
    ::umask(previous);
    if (!bound || ::listen(m_listenFd, 16) != 0) {
        error = path + ": " + std::strerror(errno);
        return false;
    }
    m_path = path;
    return true;
}

void SocketServer::stop()
{
    if (m_wakePipe[1] >= 0) {
        const char byte = 1;
        [[maybe_unused]] const ssize_t n = ::write(m_wakePipe[1], &byte, 1);
    }
}

void SocketServer::run()
{
    for (;;) {
        pollfd fds[2] = {{m_listenFd, POLLIN, 0}, {m_wakePipe[0], POLLIN, 0}};
        if (::poll(fds, 2, 1000) < 0 && errno != EINTR) {
            return;
        }
        if (fds[1].revents & POLLIN) {
            return;
        }
        reapFinished();
        if (!(fds[0].revents & POLLIN)) {
            continue;
        }
        const int fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            continue;
        }
        std::lock_guard lock(m_mutex);
        Connection& connection = m_connections.emplace_back();
        connection.fd = fd;
        connection.thread = std::thread([this, &connection] { serve(connection); });
    }
}

void SocketServer::reapFinished()
{
    std::lock_guard lock(m_mutex);
    for (auto it = m_connections.begin(); it != m_connections.end();) {
        if (it->finished.load()) {
            it->thread.join();
            ::close(it->fd);
            it = m_connections.erase(it);
        } else {
            ++it;
        }
    }
}

void SocketServer::serve(Connection& connection)
{
    Bytes request;
    while (vhid::readFrame(connection.fd, request)) {
        Bytes response = handle(request);
        wipe(request);
        const bool sent = vhid::writeFrame(connection.fd, response);
        wipe(response);
        if (!sent) {
            break;
        }
    }
    // A malformed frame or a closed peer ends this connection only.
    ::shutdown(connection.fd, SHUT_RDWR);
    connection.finished.store(true);
}

Bytes SocketServer::handle(const Bytes& request)
{
    const std::uint8_t opcode = request[0];
    const std::size_t arguments = request.size() - 1;
    const std::uint32_t handle = arguments >= 4 ? readU32(request.data() + 1) : 0;
    switch (opcode) {
    case kList: {
        if (arguments != 0) {
            break;
        }
        const std::vector<hid::InterfaceInfo> interfaces = m_hub.list();
        Bytes response{kOk, static_cast<std::uint8_t>(std::min<std::size_t>(interfaces.size(), 255))};
        for (std::size_t i = 0; i < interfaces.size() && i < 255; ++i) {
            const hid::InterfaceInfo& info = interfaces[i];
            appendU16(response, static_cast<std::uint16_t>(info.path.size()));
            response.insert(response.end(), info.path.begin(), info.path.end());
            appendU16(response, info.vendorId);
            appendU16(response, info.productId);
            response.push_back(static_cast<std::uint8_t>(static_cast<std::int8_t>(info.interfaceNumber)));
        }
        return response;
    }
    case kOpen: {
        std::uint32_t opened = 0;
        const HubStatus status = m_hub.open(std::string(request.begin() + 1, request.end()), opened);
        Bytes response{statusOf(status)};
        if (status == HubStatus::Ok) {
            appendU32(response, opened);
        }
        return response;
    }
    case kClose:
        if (arguments != 4) {
            break;
        }
        return Bytes{statusOf(m_hub.close(handle))};
    case kWrite:
        if (arguments != 4 + kReportBytes) {
            break;
        }
        return Bytes{statusOf(m_hub.write(handle, reportAt(request, 5)))};
    case kRead: {
        if (arguments != 8) {
            break;
        }
        const std::uint32_t limit = readU32(request.data() + 5);
        const int timeoutMs =
            limit == kNoTimeLimit ? -1 : static_cast<int>(std::min<std::uint32_t>(limit, INT_MAX));
        Report report{};
        const HubStatus status = m_hub.read(handle, report, timeoutMs);
        return withReport(status, report);
    }
    case kSetFeature:
        if (arguments != 4 + kReportBytes) {
            break;
        }
        return Bytes{statusOf(m_hub.setFeature(handle, reportAt(request, 5)))};
    case kGetFeature: {
        if (arguments != 4) {
            break;
        }
        Report report{};
        const HubStatus status = m_hub.getFeature(handle, report);
        return withReport(status, report);
    }
    case kControl: {
        const ControlResult result = m_control(std::string(request.begin() + 1, request.end()));
        Bytes response{result.ok ? kOk : kBadRequest};
        response.insert(response.end(), result.text.begin(), result.text.end());
        return response;
    }
    default:
        break;
    }
    return Bytes{kBadRequest};
}

} // namespace sim
