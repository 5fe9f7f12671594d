// The virtual HID socket protocol over the simulation hub.
#include "sim/socket_server.h"

#include "hid/virtual_hid_protocol.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace sim {

// Runs a Unix socket server in which run() accepts peers and gives each one a thread that answers
// request frames in turn through a shared handler. Use starts with listen(), which creates the
// wake pipe and the socket; run() then loops until stop() writes to that pipe. Connection records
// live in a list guarded by a mutex, and a connection's descriptor is closed only after its thread
// is joined.
SocketServer::SocketServer(SimHub& hub, RequestHandler::ControlHandler control)
    : m_handler(hub, std::move(control))
{}

SocketServer::~SocketServer()
{
    stop();
    std::list<Connection> connections;
    {
        std::lock_guard lock(m_mutex);
        for (Connection& connection : m_connections) {
            ::shutdown(connection.fd, SHUT_RDWR);
        }
        // Splicing hands over the list nodes without moving the records, so the references held by
        // the threads stay valid while they are joined outside the lock.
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
    // The path must leave room for the terminating zero: with the 108-byte array of Linux, 107
    // characters fit.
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
    // The byte is never read back, so the pipe stays readable and a run() started later returns at
    // once too.
    if (m_wakePipe[1] >= 0) {
        const char byte = 1;
        [[maybe_unused]] const ssize_t n = ::write(m_wakePipe[1], &byte, 1);
    }
}

void SocketServer::run()
{
    for (;;) {
        pollfd fds[2] = {{m_listenFd, POLLIN, 0}, {m_wakePipe[0], POLLIN, 0}};
        // The one-second timeout lets finished threads be reaped while no new peer arrives. An
        // interrupted poll leaves both revents at 0 and goes round again.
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
        // serve() keeps a reference to this record, which a std::list does not move as it grows.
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
        if (!hid::vhid::writeFrame(connection.fd, m_handler.answer(request))) {
            break;
        }
    }
    // A malformed frame or a closed peer ends this connection only.
    ::shutdown(connection.fd, SHUT_RDWR);
    // Set last, because reapFinished() joins under the mutex as soon as it sees the flag, and
    // run() waits for that join.
    connection.finished.store(true);
}

} // namespace sim
