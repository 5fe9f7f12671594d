// Responses of a virtual HID socket server, as the client reads them. The input is split into
// pieces at 0xFE 0xFE 0xFE; each request gets the next piece as its response (written to the
// stream as it is, length prefix included) and the server ends the connection after any
// piece that is not exactly one frame, or when the pieces run out. No server runs: connect()
// is replaced here, for the one socket path the harness names, by a socket pair whose far
// end already holds the responses of that connection, so every run stays on one thread.
#include "hid/big_endian.h"
#include "hid/hid_backends.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr char kSocketPath[] = "/nonexistent/kw-socket-replies-fuzz";

using Piece = std::vector<std::uint8_t>;

struct Run
{
    std::vector<Piece> pieces;
    std::size_t next = 0;
    std::vector<int> serverEnds;
};

Run g_run;

bool isOneFrame(const Piece& piece)
{
    if (piece.size() < 4) {
        return false;
    }
    return hid::readBe32(piece.data()) == piece.size() - 4;
}

// The server's side of one connection: the responses it would give, then its end of writing.
int serveConnection()
{
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
        return -1;
    }
    while (g_run.next < g_run.pieces.size()) {
        const Piece& piece = g_run.pieces[g_run.next++];
        if (!piece.empty()) {
            ::send(ends[1], piece.data(), piece.size(), MSG_NOSIGNAL);
        }
        if (!isOneFrame(piece)) {
            break;
        }
    }
    ::shutdown(ends[1], SHUT_WR);
    g_run.serverEnds.push_back(ends[1]);
    return ends[0];
}

std::vector<Piece> split(const std::uint8_t* data, std::size_t size)
{
    static const std::uint8_t kSeparator[] = {0xFE, 0xFE, 0xFE};
    std::vector<Piece> pieces;
    const std::uint8_t* end = data + size;
    for (;;) {
        const std::uint8_t* cut = std::search(data, end, std::begin(kSeparator), std::end(kSeparator));
        pieces.emplace_back(data, cut);
        if (cut == end) {
            return pieces;
        }
        data = cut + sizeof kSeparator;
    }
}

} // namespace

extern "C" int connect(int fd, const sockaddr* address, socklen_t length)
{
    const auto* unixAddress = reinterpret_cast<const sockaddr_un*>(address);
    if (address->sa_family != AF_UNIX || std::strcmp(unixAddress->sun_path, kSocketPath) != 0) {
        return static_cast<int>(::syscall(SYS_connect, fd, address, length));
    }
    const int client = serveConnection();
    if (client < 0 || ::dup3(client, fd, O_CLOEXEC) < 0) {
        return -1;
    }
    ::close(client);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    g_run.pieces = split(data, size);
    g_run.next = 0;
    {
        const std::shared_ptr<hid::Backend> backend = hid::CreateSocketBackend(kSocketPath);
        for (const hid::InterfaceInfo& info : backend->list()) {
            if (info.path.size() > 0xFFFF || info.interfaceNumber < -128 || info.interfaceNumber > 127) {
                std::abort();
            }
        }
        std::unique_ptr<hid::Connection> connection;
        if (backend->open("sim/0/1", true, connection) == 0) {
            std::uint8_t report[hid::kReportSize] = {};
            connection->writeOutput(report);
            const int read = connection->readInput(report, 0);
            if (read != 0 && read != -1 && read != hid::kReadGone && read != static_cast<int>(hid::kReportSize)) {
                std::abort();
            }
            connection->getFeature(report);
            connection->sendFeature(report);
        }
    }
    for (const int end : g_run.serverEnds) {
        ::close(end);
    }
    g_run.serverEnds.clear();
    return 0;
}
