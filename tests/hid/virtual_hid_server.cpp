// The server side of the virtual HID protocol: one thread per connection, frames in, frames out.
#include "virtual_hid_server.h"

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

enum Status : std::uint8_t
{
    kOk = 0,
    kTimeout = 1,
    kGone = 2,
    kBadHandle = 3,
    kBadRequest = 4,
};

std::uint32_t Be32(const std::uint8_t* p)
{
    return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

void PutBe32(std::vector<std::uint8_t>& out, std::uint32_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<std::uint8_t>(value >> shift));
}

void PutBe16(std::vector<std::uint8_t>& out, std::uint16_t value)
{
    out.push_back(static_cast<std::uint8_t>(value >> 8));
    out.push_back(static_cast<std::uint8_t>(value));
}

// Reads exactly length bytes unless the peer closes or the server stops.
bool ReadExactly(int fd, int stopFd, std::uint8_t* data, std::size_t length)
{
    while (length > 0) {
        pollfd fds[2] = {{fd, POLLIN, 0}, {stopFd, POLLIN, 0}};
        if (::poll(fds, 2, -1) <= 0 || (fds[1].revents & POLLIN))
            return false;
        const ssize_t got = ::recv(fd, data, length, 0);
        if (got <= 0)
            return false;
        data += got;
        length -= static_cast<std::size_t>(got);
    }
    return true;
}

bool WriteFrame(int fd, const std::vector<std::uint8_t>& body)
{
    std::vector<std::uint8_t> frame;
    PutBe32(frame, static_cast<std::uint32_t>(body.size()));
    frame.insert(frame.end(), body.begin(), body.end());
    return ::send(fd, frame.data(), frame.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(frame.size());
}

Report ReportAt(const std::vector<std::uint8_t>& body, std::size_t offset)
{
    Report report;
    std::memcpy(report.data(), body.data() + offset, report.size());
    return report;
}

} // namespace

VirtualHidServer::VirtualHidServer()
{
    static std::atomic<int> serial{0};
    socketPath_ = (std::filesystem::temp_directory_path() /
                   ("vhid-" + std::to_string(::getpid()) + "-" + std::to_string(serial++) + ".sock"))
                      .string();
    ::unlink(socketPath_.c_str());
    listenFd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socketPath_.c_str(), sizeof address.sun_path - 1);
    if (::bind(listenFd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listenFd_, 16) != 0 || ::pipe(stopPipe_) != 0)
        throw std::runtime_error("cannot listen on " + socketPath_);
    acceptThread_ = std::thread([this] { acceptLoop(); });
}

VirtualHidServer::~VirtualHidServer()
{
    stopping_ = true;
    const char stop = 1;
    [[maybe_unused]] const ssize_t ignored = ::write(stopPipe_[1], &stop, 1);
    {
        std::lock_guard guard(lock_);
        changed_.notify_all();
    }
    acceptThread_.join();
    for (std::thread& thread : connectionThreads_)
        thread.join();
    for (const int fd : connectionFds_)
        ::close(fd);
    ::close(listenFd_);
    ::close(stopPipe_[0]);
    ::close(stopPipe_[1]);
    ::unlink(socketPath_.c_str());
}

void VirtualHidServer::plug(const hid::InterfaceInfo& info)
{
    std::lock_guard guard(lock_);
    Interface interface;
    interface.info = info;
    interfaces_.push_back(std::move(interface));
}

void VirtualHidServer::unplug(const std::string& path)
{
    std::lock_guard guard(lock_);
    for (Interface& interface : interfaces_)
        if (interface.info.path == path)
            interface.plugged = false;
    changed_.notify_all();
}

void VirtualHidServer::sendInput(const std::string& path, const Report& report)
{
    std::lock_guard guard(lock_);
    for (auto& [number, handle] : handles_)
        if (handle.path == path)
            handle.queue.push_back(report);
    changed_.notify_all();
}

void VirtualHidServer::setFeature(const std::string& path, const Report& report)
{
    std::lock_guard guard(lock_);
    for (Interface& interface : interfaces_)
        if (interface.info.path == path)
            interface.feature = report;
}

void VirtualHidServer::queueFeatures(const std::string& path, const std::vector<Report>& reports)
{
    std::lock_guard guard(lock_);
    for (Interface& interface : interfaces_)
        if (interface.info.path == path)
            interface.queuedFeatures.insert(interface.queuedFeatures.end(), reports.begin(), reports.end());
}

void VirtualHidServer::setOnOutput(std::function<void(const std::string&, const Report&)> onOutput)
{
    std::lock_guard guard(lock_);
    onOutput_ = std::move(onOutput);
}

void VirtualHidServer::setOnFeature(std::function<void(const std::string&, const Report&)> onFeature)
{
    std::lock_guard guard(lock_);
    onFeature_ = std::move(onFeature);
}

std::vector<Report> VirtualHidServer::outputs(const std::string& path) const
{
    std::lock_guard guard(lock_);
    for (const Interface& interface : interfaces_)
        if (interface.info.path == path)
            return interface.outputs;
    return {};
}

std::vector<Report> VirtualHidServer::features(const std::string& path) const
{
    std::lock_guard guard(lock_);
    for (const Interface& interface : interfaces_)
        if (interface.info.path == path)
            return interface.features;
    return {};
}

void VirtualHidServer::dropNextLists(int count)
{
    std::lock_guard guard(lock_);
    listsToDrop_ = count;
}

void VirtualHidServer::closeConnections()
{
    std::lock_guard guard(lock_);
    for (const int fd : connectionFds_)
        ::shutdown(fd, SHUT_RDWR);
}

int VirtualHidServer::listRequests() const
{
    std::lock_guard guard(lock_);
    return listRequests_;
}

int VirtualHidServer::openHandles() const
{
    std::lock_guard guard(lock_);
    return static_cast<int>(handles_.size());
}

int VirtualHidServer::waitingReads() const
{
    std::lock_guard guard(lock_);
    return waitingReads_;
}

void VirtualHidServer::acceptLoop()
{
    for (;;) {
        pollfd fds[2] = {{listenFd_, POLLIN, 0}, {stopPipe_[0], POLLIN, 0}};
        if (::poll(fds, 2, -1) <= 0 || (fds[1].revents & POLLIN))
            return;
        const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        {
            std::lock_guard guard(lock_);
            connectionFds_.push_back(fd);
        }
        connectionThreads_.emplace_back([this, fd] { serve(fd); });
    }
}

void VirtualHidServer::serve(int fd)
{
    for (;;) {
        std::uint8_t prefix[4];
        if (!ReadExactly(fd, stopPipe_[0], prefix, sizeof prefix))
            break;
        const std::uint32_t length = Be32(prefix);
        if (length == 0 || length > 1 << 20)
            break; // a malformed frame ends this connection only
        std::vector<std::uint8_t> body(length);
        if (!ReadExactly(fd, stopPipe_[0], body.data(), length))
            break;
        if (body[0] == 0x01) {
            std::lock_guard guard(lock_);
            ++listRequests_;
            if (listsToDrop_ > 0) {
                --listsToDrop_;
                break;
            }
        }
        if (!WriteFrame(fd, answer(body)))
            break;
    }
    ::shutdown(fd, SHUT_RDWR);
}

VirtualHidServer::Interface* VirtualHidServer::interfaceOf(std::uint32_t handle, std::uint8_t& status)
{
    const auto found = handles_.find(handle);
    if (found == handles_.end()) {
        status = kBadHandle;
        return nullptr;
    }
    for (Interface& interface : interfaces_)
        if (interface.info.path == found->second.path && interface.plugged)
            return &interface;
    status = kGone;
    return nullptr;
}

std::vector<std::uint8_t> VirtualHidServer::answer(const std::vector<std::uint8_t>& request)
{
    const std::uint8_t opcode = request[0];
    const std::size_t arguments = request.size() - 1;
    std::uint8_t status = kOk;
    std::vector<std::uint8_t> response{kOk};

    if (opcode == 0x05 && arguments == 8)
        return read(Be32(&request[1]), Be32(&request[5]));

    std::function<void()> notify;
    {
        std::lock_guard guard(lock_);
        if (opcode == 0x01 && arguments == 0) {
            std::vector<const Interface*> plugged;
            for (const Interface& interface : interfaces_)
                if (interface.plugged)
                    plugged.push_back(&interface);
            response.push_back(static_cast<std::uint8_t>(plugged.size()));
            for (const Interface* interface : plugged) {
                PutBe16(response, static_cast<std::uint16_t>(interface->info.path.size()));
                response.insert(response.end(), interface->info.path.begin(), interface->info.path.end());
                PutBe16(response, interface->info.vendorId);
                PutBe16(response, interface->info.productId);
                response.push_back(
                    static_cast<std::uint8_t>(static_cast<std::int8_t>(interface->info.interfaceNumber)));
            }
            return response;
        }
        if (opcode == 0x02) {
            const std::string path(request.begin() + 1, request.end());
            const bool known =
                std::any_of(interfaces_.begin(), interfaces_.end(), [&](const Interface& interface) {
                    return interface.plugged && interface.info.path == path;
                });
            if (!known)
                return {kGone};
            handles_[nextHandle_] = Handle{path, {}};
            PutBe32(response, nextHandle_++);
            return response;
        }
        const bool withReport = opcode == 0x04 || opcode == 0x06;
        const bool known = opcode == 0x03 || opcode == 0x07 || withReport;
        if (!known || arguments != 4 + (withReport ? hid::kReportSize : 0))
            return {kBadRequest};
        const std::uint32_t handle = Be32(&request[1]);
        Interface* interface = interfaceOf(handle, status);
        if (interface == nullptr)
            return {status};
        if (opcode == 0x03) {
            handles_.erase(handle);
        } else if (opcode == 0x07) {
            if (!interface->queuedFeatures.empty()) {
                interface->feature = interface->queuedFeatures.front();
                interface->queuedFeatures.pop_front();
            }
            response.insert(response.end(), interface->feature.begin(), interface->feature.end());
        } else {
            const Report report = ReportAt(request, 5);
            (opcode == 0x04 ? interface->outputs : interface->features).push_back(report);
            auto callback = opcode == 0x04 ? onOutput_ : onFeature_;
            if (callback)
                notify = [callback, path = interface->info.path, report] { callback(path, report); };
        }
    }
    if (notify)
        notify();
    return response;
}

std::vector<std::uint8_t> VirtualHidServer::read(std::uint32_t handle, std::uint32_t timeoutMs)
{
    std::unique_lock guard(lock_);
    std::uint8_t status = kOk;
    const auto ready = [&] {
        const auto found = handles_.find(handle);
        return stopping_ || interfaceOf(handle, status) == nullptr || !found->second.queue.empty();
    };
    ++waitingReads_;
    if (timeoutMs == 0xFFFFFFFF)
        changed_.wait(guard, ready);
    else
        changed_.wait_for(guard, std::chrono::milliseconds(timeoutMs), ready);
    --waitingReads_;
    if (interfaceOf(handle, status) == nullptr)
        return {status};
    std::deque<Report>& queue = handles_[handle].queue;
    if (queue.empty())
        return {kTimeout};
    std::vector<std::uint8_t> response{kOk};
    response.insert(response.end(), queue.front().begin(), queue.front().end());
    queue.pop_front();
    return response;
}

} // namespace testhid
