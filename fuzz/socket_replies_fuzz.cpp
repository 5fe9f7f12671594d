// Responses of a virtual HID socket server, as the client reads them. A small server in
// this process answers each request with the next piece of the input (written to the
// stream as it is, length prefix included) and closes the connection after any piece
// that is not exactly one frame. Pieces are split at 0xFE 0xFE 0xFE.
#include "hid_backends.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using Piece = std::vector<std::uint8_t>;

class Server
{
public:
    Server()
    {
        char folder[] = "/tmp/kw-socket-fuzz-XXXXXX";
        if (::mkdtemp(folder) == nullptr)
            std::abort();
        path_ = std::string(folder) + "/s";
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, path_.c_str(), path_.size() + 1);
        listenFd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (listenFd_ < 0 || ::bind(listenFd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(listenFd_, 16) != 0)
            std::abort();
        std::thread([this] { run(); }).detach();
    }

    const std::string& path() const { return path_; }

    void start(std::vector<Piece> pieces)
    {
        std::lock_guard guard(lock_);
        pieces_ = std::move(pieces);
        next_ = 0;
        state_ = State::Serving;
        changed_.notify_all();
    }

    // Serves what connections are still waiting to be accepted, then returns.
    void drain()
    {
        std::unique_lock guard(lock_);
        state_ = State::Draining;
        changed_.notify_all();
        changed_.wait(guard, [this] { return state_ == State::Idle; });
    }

private:
    enum class State
    {
        Idle,
        Serving,
        Draining
    };

    void run()
    {
        for (;;) {
            bool draining = false;
            {
                std::unique_lock guard(lock_);
                changed_.wait(guard, [this] { return state_ != State::Idle; });
                draining = state_ == State::Draining;
            }
            pollfd pending{listenFd_, POLLIN, 0};
            if (::poll(&pending, 1, draining ? 0 : 5) > 0) {
                const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
                if (fd >= 0) {
                    serve(fd);
                    ::close(fd);
                }
            } else if (draining) {
                std::lock_guard guard(lock_);
                state_ = State::Idle;
                changed_.notify_all();
            }
        }
    }

    static bool readRequest(int fd)
    {
        std::uint8_t prefix[4];
        if (::recv(fd, prefix, sizeof prefix, MSG_WAITALL) != sizeof prefix)
            return false;
        std::size_t length = std::size_t{prefix[0]} << 24 | std::size_t{prefix[1]} << 16 |
                             std::size_t{prefix[2]} << 8 | prefix[3];
        std::uint8_t body[512];
        while (length > 0) {
            const ssize_t got = ::recv(fd, body, std::min(length, sizeof body), 0);
            if (got <= 0)
                return false;
            length -= static_cast<std::size_t>(got);
        }
        return true;
    }

    // Answers requests on one connection until the client closes it or a piece ends it.
    void serve(int fd)
    {
        while (readRequest(fd)) {
            Piece piece;
            {
                std::lock_guard guard(lock_);
                if (next_ == pieces_.size())
                    return;
                piece = pieces_[next_++];
            }
            if (!piece.empty() && ::send(fd, piece.data(), piece.size(), MSG_NOSIGNAL) < 0)
                return;
            const bool oneFrame =
                piece.size() >= 4 && (std::size_t{piece[0]} << 24 | std::size_t{piece[1]} << 16 |
                                      std::size_t{piece[2]} << 8 | piece[3]) == piece.size() - 4;
            if (!oneFrame)
                return;
        }
    }

    std::string path_;
    int listenFd_ = -1;
    std::mutex lock_;
    std::condition_variable changed_;
    State state_ = State::Idle;
    std::vector<Piece> pieces_;
    std::size_t next_ = 0;
};

std::vector<Piece> Split(const std::uint8_t* data, std::size_t size)
{
    static const std::uint8_t kSeparator[] = {0xFE, 0xFE, 0xFE};
    std::vector<Piece> pieces;
    const std::uint8_t* end = data + size;
    for (;;) {
        const std::uint8_t* cut = std::search(data, end, std::begin(kSeparator), std::end(kSeparator));
        pieces.emplace_back(data, cut);
        if (cut == end)
            return pieces;
        data = cut + sizeof kSeparator;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static Server server;
    server.start(Split(data, size));
    {
        const std::shared_ptr<hid::Backend> backend = hid::CreateSocketBackend(server.path());
        for (const hid::InterfaceInfo& info : backend->list()) {
            if (info.path.size() > 0xFFFF || info.interfaceNumber < -128 || info.interfaceNumber > 127)
                std::abort();
        }
        std::unique_ptr<hid::Connection> connection;
        if (backend->open("sim/0/1", true, connection) == 0) {
            std::uint8_t report[hid::kReportSize] = {};
            connection->writeOutput(report);
            const int read = connection->readInput(report, 0);
            if (read != 0 && read != -1 && read != static_cast<int>(hid::kReportSize))
                std::abort();
            connection->getFeature(report);
            connection->sendFeature(report);
        }
    }
    server.drain();
    return 0;
}
