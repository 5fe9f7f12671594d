// The server side of the virtual HID protocol: one thread per connection, frames in, frames out.
#include "virtual_hid_server.h"

#include "hid/big_endian.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>

namespace testhid {

namespace {

using hid::vhid::Opcode;
using hid::vhid::Status;

// Copies a whole report without checking the length, so the caller must have checked it. answer()
// does so before it passes offset 5, just behind the opcode and the handle.
Report reportAt(const WipedBytes& body, std::size_t offset)
{
    Report report;
    std::memcpy(report.data(), body.data() + offset, report.size());
    return report;
}

} // namespace

VirtualHidServer::VirtualHidServer()
{
    // The process id keeps test programs running side by side apart, and the counter does so for
    // several servers within one process.
    static std::atomic<int> serial{0};
    m_socketPath = (std::filesystem::temp_directory_path() /
                    ("vhid-" + std::to_string(::getpid()) + "-" + std::to_string(serial++) + ".sock"))
                       .string();
    ::unlink(m_socketPath.c_str());
    m_listenFd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The address starts zeroed and its last byte is left out of the copy, so the path stays
    // terminated.
    std::strncpy(address.sun_path, m_socketPath.c_str(), sizeof address.sun_path - 1);
    if (::bind(m_listenFd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(m_listenFd, 16) != 0 || ::pipe(m_stopPipe) != 0) {
        throw std::runtime_error("cannot listen on " + m_socketPath);
    }
    // Started last, because the loop uses the listening socket and the stop pipe at once. Clients
    // can connect as soon as the constructor returns, since the socket is already listening.
    m_acceptThread = std::thread([this] { acceptLoop(); });
}

VirtualHidServer::~VirtualHidServer()
{
    // Threads can be blocked in two ways: the flag with the notification ends a READ waiting in
    // read(), and the pipe ends the waits for a connection or a frame.
    m_stopping = true;
    const char stop = 1;
    [[maybe_unused]] const ssize_t ignored = ::write(m_stopPipe[1], &stop, 1);
    {
        // The lock closes a gap: a reader that saw the flag unset holds it until it sleeps, so the
        // notification cannot fall between its check and its sleep.
        std::lock_guard guard(m_lock);
        m_changed.notify_all();
    }
    // The accept thread is the one that adds to m_connectionThreads, so it must end before that
    // vector is walked.
    m_acceptThread.join();
    for (std::thread& thread : m_connectionThreads) {
        thread.join();
    }
    // Descriptors are closed only now, after the joins. Closing one earlier would let its number
    // be reused while serve() or closeConnections() still works with it.
    for (const int fd : m_connectionFds) {
        ::close(fd);
    }
    ::close(m_listenFd);
    ::close(m_stopPipe[0]);
    ::close(m_stopPipe[1]);
    ::unlink(m_socketPath.c_str());
}

void VirtualHidServer::plug(const hid::InterfaceInfo& info)
{
    std::lock_guard guard(m_lock);
    Interface interface;
    interface.info = info;
    // May move the existing entries, so a pointer to an Interface holds only while m_lock is held.
    m_interfaces.push_back(std::move(interface));
}

void VirtualHidServer::unplug(const std::string& path)
{
    std::lock_guard guard(m_lock);
    for (Interface& interface : m_interfaces) {
        if (interface.info.path == path) {
            // The entry stays in the list, so its recorded reports can still be read. Its handles
            // stay too and are answered with Gone.
            interface.plugged = false;
        }
    }
    // Waiting reads wake up and answer Gone at once instead of sitting out their time limit.
    m_changed.notify_all();
}

// With no handle open on the path, the report is dropped; a handle opened later does not get it.
void VirtualHidServer::sendInput(const std::string& path, const Report& report)
{
    std::lock_guard guard(m_lock);
    for (auto& [number, handle] : m_handles) {
        if (handle.path == path) {
            handle.queue.push_back(report);
        }
    }
    // Reads on all handles share this condition, so waking just one could pick a reader whose
    // queue is still empty.
    m_changed.notify_all();
}

void VirtualHidServer::setFeature(const std::string& path, const Report& report)
{
    std::lock_guard guard(m_lock);
    for (Interface& interface : m_interfaces) {
        if (interface.info.path == path) {
            interface.feature = report;
        }
    }
}

// Adds behind reports still queued from an earlier call.
void VirtualHidServer::queueFeatures(const std::string& path, const std::vector<Report>& reports)
{
    std::lock_guard guard(m_lock);
    for (Interface& interface : m_interfaces) {
        if (interface.info.path == path) {
            interface.queuedFeatures.insert(interface.queuedFeatures.end(), reports.begin(), reports.end());
        }
    }
}

void VirtualHidServer::setOnOutput(std::function<void(const std::string&, const Report&)> onOutput)
{
    std::lock_guard guard(m_lock);
    // answer() copies the callback under the lock and calls the copy later, so a call already on
    // its way still uses the old one.
    m_onOutput = std::move(onOutput);
}

void VirtualHidServer::setOnFeature(std::function<void(const std::string&, const Report&)> onFeature)
{
    std::lock_guard guard(m_lock);
    m_onFeature = std::move(onFeature);
}

// Returns a copy, which later writes do not change. An unknown path gives an empty list, just like
// an interface without output.
std::vector<Report> VirtualHidServer::outputs(const std::string& path) const
{
    std::lock_guard guard(m_lock);
    for (const Interface& interface : m_interfaces) {
        if (interface.info.path == path) {
            return interface.outputs;
        }
    }
    return {};
}

// Holds what clients sent with SET_FEATURE, not what GET_FEATURE answers.
std::vector<Report> VirtualHidServer::features(const std::string& path) const
{
    std::lock_guard guard(m_lock);
    for (const Interface& interface : m_interfaces) {
        if (interface.info.path == path) {
            return interface.features;
        }
    }
    return {};
}

void VirtualHidServer::dropNextLists(int count)
{
    std::lock_guard guard(m_lock);
    // Replaces the earlier count instead of adding to it, so 0 cancels what is left.
    m_listsToDrop = count;
}

void VirtualHidServer::closeConnections()
{
    std::lock_guard guard(m_lock);
    // Shuts down without closing, which ends the connection threads' reads while the descriptor
    // numbers stay taken until the destructor.
    for (const int fd : m_connectionFds) {
        ::shutdown(fd, SHUT_RDWR);
    }
}

// Counts the dropped requests too.
int VirtualHidServer::listRequests() const
{
    std::lock_guard guard(m_lock);
    return m_listRequests;
}

int VirtualHidServer::openHandles() const
{
    std::lock_guard guard(m_lock);
    // Handles belong to the server and not to a connection: one whose connection ended without
    // CLOSE still counts.
    return static_cast<int>(m_handles.size());
}

int VirtualHidServer::waitingReads() const
{
    std::lock_guard guard(m_lock);
    return m_waitingReads;
}

void VirtualHidServer::acceptLoop()
{
    for (;;) {
        pollfd fds[2] = {{m_listenFd, POLLIN, 0}, {m_stopPipe[0], POLLIN, 0}};
        // The stop signal is looked at before a waiting client, so no new connection is taken once
        // shutdown has begun.
        if (::poll(fds, 2, -1) <= 0 || (fds[1].revents & POLLIN)) {
            return;
        }
        const int fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            continue;
        }
        {
            std::lock_guard guard(m_lock);
            // Recorded before its thread starts, so closeConnections() can reach it from the
            // beginning.
            m_connectionFds.push_back(fd);
        }
        m_connectionThreads.emplace_back([this, fd] { serve(fd); });
    }
}

void VirtualHidServer::serve(int fd)
{
    WipedBytes body;
    // A malformed frame ends this connection only.
    while (hid::vhid::readFrame(fd, body, hid::vhid::kMaxRequestLength, {std::nullopt, m_stopPipe[0]})) {
        if (body[0] == static_cast<std::uint8_t>(Opcode::List)) {
            std::lock_guard guard(m_lock);
            ++m_listRequests;
            if (m_listsToDrop > 0) {
                --m_listsToDrop;
                // Leaves the loop before anything is written, so the client sees the connection
                // end in place of an answer.
                break;
            }
        }
        // Requests on one connection are answered in turn, so a waiting READ holds up this
        // connection but no other.
        if (!hid::vhid::writeFrame(fd, answer(body))) {
            break;
        }
    }
    ::shutdown(fd, SHUT_RDWR);
}

// The caller must hold m_lock, and the pointer is good only for that long. An unknown handle gives
// BadHandle, a known one without a plugged interface gives Gone; on success the status is left
// alone.
VirtualHidServer::Interface* VirtualHidServer::interfaceOf(std::uint32_t handle, Status& status)
{
    const auto found = m_handles.find(handle);
    if (found == m_handles.end()) {
        status = Status::BadHandle;
        return nullptr;
    }
    for (Interface& interface : m_interfaces) {
        if (interface.info.path == found->second.path && interface.plugged) {
            return &interface;
        }
    }
    status = Status::Gone;
    return nullptr;
}

WipedBytes VirtualHidServer::answer(const WipedBytes& request)
{
    const auto opcode = static_cast<Opcode>(request[0]);
    const std::size_t arguments = request.size() - 1;
    Status status = Status::Ok;
    WipedBytes response = hid::vhid::response(Status::Ok);

    // Handled before the lock is taken, because read() locks the same mutex itself. A READ of the
    // wrong length falls through and ends as BadRequest.
    if (opcode == Opcode::Read && arguments == 8) {
        return read(hid::readBe32(&request[1]), hid::readBe32(&request[5]));
    }

    std::function<void()> notify;
    {
        std::lock_guard guard(m_lock);
        if (opcode == Opcode::List && arguments == 0) {
            std::vector<hid::InterfaceInfo> plugged;
            for (const Interface& interface : m_interfaces) {
                if (interface.plugged) {
                    plugged.push_back(interface.info);
                }
            }
            hid::vhid::appendInterfaceList(response, plugged);
            return response;
        }
        if (opcode == Opcode::Open) {
            // The path has no length of its own: it is the whole rest of the frame.
            const std::string path(request.data() + 1, request.data() + request.size());
            const bool known =
                std::any_of(m_interfaces.begin(), m_interfaces.end(), [&](const Interface& interface) {
                    return interface.plugged && interface.info.path == path;
                });
            if (!known) {
                return hid::vhid::response(Status::Gone);
            }
            m_handles[m_nextHandle] = Handle{path, {}};
            hid::vhid::appendBe32(response, m_nextHandle++);
            return response;
        }
        const bool withReport = opcode == Opcode::Write || opcode == Opcode::SetFeature;
        const bool known = opcode == Opcode::Close || opcode == Opcode::GetFeature || withReport;
        // CLOSE and GET_FEATURE carry just the 4 bytes of the handle; the other two carry a report
        // as well. This check is what makes the fixed offsets below valid.
        if (!known || arguments != 4 + (withReport ? hid::kReportSize : 0)) {
            return hid::vhid::response(Status::BadRequest);
        }
        const std::uint32_t handle = hid::readBe32(&request[1]);
        Interface* interface = interfaceOf(handle, status);
        if (interface == nullptr) {
            return hid::vhid::response(status);
        }
        if (opcode == Opcode::Close) {
            m_handles.erase(handle);
        } else if (opcode == Opcode::GetFeature) {
            if (!interface->queuedFeatures.empty()) {
                // A queued report becomes the current one and stays so when the queue is empty:
                // with A and B queued, three requests get A, B and B.
                interface->feature = interface->queuedFeatures.front();
                interface->queuedFeatures.pop_front();
            }
            response.append(interface->feature.data(), interface->feature.size());
        } else {
            const Report report = reportAt(request, 5);
            (opcode == Opcode::Write ? interface->outputs : interface->features).push_back(report);
            auto callback = opcode == Opcode::Write ? m_onOutput : m_onFeature;
            if (callback) {
                // Path and report are captured by value, because the interface pointer must not be
                // used once the lock is released.
                notify = [callback, path = interface->info.path, report] { callback(path, report); };
            }
        }
    }
    // Called without the lock, so the callback may call sendInput() or other methods that take it.
    // It runs before the answer is sent, so its effects are in place when the client learns of its
    // write.
    if (notify) {
        notify();
    }
    return response;
}

WipedBytes VirtualHidServer::read(std::uint32_t handle, std::uint32_t timeoutMs)
{
    std::unique_lock guard(m_lock);
    Status status = Status::Ok;
    const auto ready = [&] {
        const auto found = m_handles.find(handle);
        // The order matters: found is used only after interfaceOf() has shown that the handle
        // exists.
        return m_stopping || interfaceOf(handle, status) == nullptr || !found->second.queue.empty();
    };
    ++m_waitingReads;
    if (timeoutMs == hid::vhid::kNoTimeLimit) {
        m_changed.wait(guard, ready);
    } else {
        // A limit of 0 checks once and returns without sleeping.
        m_changed.wait_for(guard, std::chrono::milliseconds(timeoutMs), ready);
    }
    --m_waitingReads;
    // Looked up again, since the handle may have been closed or the interface unplugged during the
    // wait. This comes before the queue, so reports left on an unplugged interface are not
    // delivered.
    if (interfaceOf(handle, status) == nullptr) {
        return hid::vhid::response(status);
    }
    std::deque<Report>& queue = m_handles[handle].queue;
    // Reached when the time ran out and also when the server is stopping.
    if (queue.empty()) {
        return hid::vhid::response(Status::Timeout);
    }
    WipedBytes response = hid::vhid::response(Status::Ok);
    response.append(queue.front().data(), queue.front().size());
    queue.pop_front();
    return response;
}

} // namespace testhid
