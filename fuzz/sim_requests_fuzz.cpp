// Request frames a client may send to the simulated key's socket: the framing, every opcode,
// CONTROL commands, and reports that reach the key's CTAPHID and feature interfaces (and
// from there its APDU and CBOR parsers). The input is written to one connection as it is,
// except that READ requests get a zero time limit so that no input waits, and that handles
// 0, 1 and 2 stand for the handles this run opened on the key's interfaces 0 and 1 (and
// the second once more), so that reports reach the key.
#include "key_control.h"
#include "sim_hub.h"
#include "sim_key.h"
#include "socket_server.h"

#include <hid/big_endian.h>
#include <hid/virtual_hid_protocol.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

// The daemon's parts, made once and never torn down (the server thread runs to the end).
struct Daemon
{
    Daemon()
    {
        char folder[] = "/tmp/kw-sim-fuzz-XXXXXX";
        if (::mkdtemp(folder) == nullptr) {
            std::abort();
        }
        path = std::string(folder) + "/s";
        key = std::make_shared<sim::SimKey>();
        slot = hub.add(key);
        control = std::make_unique<sim::KeyControl>(hub, slot);
        server = std::make_unique<sim::SocketServer>(
            hub, [this](const std::string& command) { return control->run(command); });
        std::string error;
        if (!server->listen(path, error)) {
            std::abort();
        }
        std::thread([this] { server->run(); }).detach();
    }

    std::string path;
    sim::SimHub hub;
    std::shared_ptr<sim::SimKey> key;
    int slot = 0;
    std::unique_ptr<sim::KeyControl> control;
    std::unique_ptr<sim::SocketServer> server;
};

int connect(const std::string& path)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        std::abort();
    }
    return fd;
}

bool isHandleRequest(std::uint8_t opcode)
{
    using hid::vhid::Opcode;
    for (const Opcode withHandle :
         {Opcode::Close, Opcode::Write, Opcode::Read, Opcode::SetFeature, Opcode::GetFeature}) {
        if (opcode == static_cast<std::uint8_t>(withHandle)) {
            return true;
        }
    }
    return false;
}

// Walks the frames as the server reads them: READs get no time limit, small handles are
// replaced by the opened ones.
std::vector<std::uint8_t> prepared(const std::uint8_t* data, std::size_t size,
                                   const std::uint32_t (&opened)[2])
{
    std::vector<std::uint8_t> stream(data, data + size);
    for (std::size_t at = 0; at + 4 <= stream.size();) {
        const std::size_t length = hid::readBe32(stream.data() + at);
        const std::size_t body = at + 4;
        if (length >= 5 && body + length <= stream.size() && isHandleRequest(stream[body])) {
            const std::uint32_t handle = hid::readBe32(stream.data() + body + 1);
            if (handle < 3) {
                hid::writeBe32(stream.data() + body + 1, opened[handle == 0 ? 0 : 1]);
            }
            if (length == 9 && stream[body] == static_cast<std::uint8_t>(hid::vhid::Opcode::Read)) {
                std::memset(stream.data() + body + 5, 0, 4);
            }
        }
        at = body + length;
    }
    return stream;
}

std::uint32_t open(int fd, const std::string& path)
{
    WipedBytes request = hid::vhid::request(hid::vhid::Opcode::Open);
    request.append(reinterpret_cast<const std::uint8_t*>(path.data()), path.size());
    WipedBytes response;
    if (!hid::vhid::writeFrame(fd, request) ||
        !hid::vhid::readFrame(fd, response, hid::vhid::kMaxResponseLength) || response.size() != 5 ||
        response[0] != static_cast<std::uint8_t>(hid::vhid::Status::Ok)) {
        std::abort();
    }
    return hid::readBe32(response.data() + 1);
}

void close(int fd, std::uint32_t handle)
{
    hid::vhid::writeFrame(fd, hid::vhid::handleRequest(hid::vhid::Opcode::Close, handle));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static Daemon* daemon = new Daemon;
    const int fd = connect(daemon->path);
    const std::uint32_t opened[2] = {open(fd, sim::SimHub::pathOf(daemon->slot, 0)),
                                     open(fd, sim::SimHub::pathOf(daemon->slot, 1))};
    const std::vector<std::uint8_t> stream = prepared(data, size, opened);
    std::thread reader([fd] {
        std::uint8_t sink[4096];
        while (::recv(fd, sink, sizeof sink, 0) > 0) {
        }
    });
    if (!stream.empty()) {
        ::send(fd, stream.data(), stream.size(), MSG_NOSIGNAL);
    }
    // A frame the input left unfinished swallows these; the server then ends the connection.
    close(fd, opened[0]);
    close(fd, opened[1]);
    ::shutdown(fd, SHUT_WR);
    reader.join();
    ::close(fd);
    // Each input starts with the key plugged in and idle.
    daemon->hub.unplug(daemon->slot);
    daemon->hub.plugIn(daemon->slot);
    return 0;
}
