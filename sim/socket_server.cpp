// The virtual HID socket protocol over the simulation hub.
#include "socket_server.h"

#include <fcntl.h>
#include <hid/big_endian.h>
#include <hid/virtual_hid_protocol.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

namespace sim {

namespace {

using hid::vhid::Opcode;
using hid::vhid::Status;

Status statusOf(HubStatus status)
{
    switch (status) {
    case HubStatus::Ok:
        return Status::Ok;
    case HubStatus::Timeout:
        return Status::Timeout;
    case HubStatus::Gone:
        return Status::Gone;
    case HubStatus::BadHandle:
        break;
    }
    return Status::BadHandle;
}

using hid::vhid::response;

WipedBytes response(HubStatus status)
{
    return response(statusOf(status));
}

Report reportAt(const WipedBytes& request, std::size_t offset)
{
    Report report{};
    std::copy(request.data() + offset, request.data() + offset + kReportBytes, report.begin());
    return report;
}

WipedBytes withReport(HubStatus status, const Report& report)
{
    WipedBytes body = response(status);
    if (status == HubStatus::Ok) {
        body.append(report.data(), report.size());
    }
    return body;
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
    WipedBytes request;
    while (hid::vhid::readFrame(connection.fd, request, hid::vhid::kMaxRequestLength)) {
        if (!hid::vhid::writeFrame(connection.fd, handle(request))) {
            break;
        }
    }
    // A malformed frame or a closed peer ends this connection only.
    ::shutdown(connection.fd, SHUT_RDWR);
    connection.finished.store(true);
}

WipedBytes SocketServer::handle(const WipedBytes& request)
{
    const auto opcode = static_cast<Opcode>(request[0]);
    const std::size_t arguments = request.size() - 1;
    const std::uint32_t handle = arguments >= 4 ? hid::readBe32(request.data() + 1) : 0;
    switch (opcode) {
    case Opcode::List: {
        if (arguments != 0) {
            break;
        }
        WipedBytes body = response(Status::Ok);
        hid::vhid::appendInterfaceList(body, m_hub.list());
        return body;
    }
    case Opcode::Open: {
        std::uint32_t opened = 0;
        const HubStatus status =
            m_hub.open(std::string(request.data() + 1, request.data() + request.size()), opened);
        WipedBytes body = response(status);
        if (status == HubStatus::Ok) {
            hid::vhid::appendBe32(body, opened);
        }
        return body;
    }
    case Opcode::Close:
        if (arguments != 4) {
            break;
        }
        return response(m_hub.close(handle));
    case Opcode::Write:
        if (arguments != 4 + kReportBytes) {
            break;
        }
        return response(m_hub.write(handle, reportAt(request, 5)));
    case Opcode::Read: {
        if (arguments != 8) {
            break;
        }
        const std::uint32_t limit = hid::readBe32(request.data() + 5);
        const int timeoutMs =
            limit == hid::vhid::kNoTimeLimit ? -1 : static_cast<int>(std::min<std::uint32_t>(limit, INT_MAX));
        Report report{};
        const HubStatus status = m_hub.read(handle, report, timeoutMs);
        return withReport(status, report);
    }
    case Opcode::SetFeature:
        if (arguments != 4 + kReportBytes) {
            break;
        }
        return response(m_hub.setFeature(handle, reportAt(request, 5)));
    case Opcode::GetFeature: {
        if (arguments != 4) {
            break;
        }
        Report report{};
        const HubStatus status = m_hub.getFeature(handle, report);
        return withReport(status, report);
    }
    case Opcode::Control: {
        const ControlResult result =
            m_control(std::string(request.data() + 1, request.data() + request.size()));
        WipedBytes body = response(result.ok ? Status::Ok : Status::BadRequest);
        body.append(reinterpret_cast<const std::uint8_t*>(result.text.data()), result.text.size());
        return body;
    }
    }
    return response(Status::BadRequest);
}

} // namespace sim
