// Request frames a client may send to the simulated key's socket: the framing, every opcode,
// CONTROL commands, and reports that reach the key's CTAPHID and feature interfaces (and
// from there its APDU and CBOR parsers). The input is read through the protocol's framing as
// the server reads a connection, and each request is answered in this thread, so that an
// input costs no connection or server thread. READ requests get a zero time limit so that
// no input waits, and handles 0, 1 and 2 stand for the handles this run opened on the key's
// interfaces 0 and 1 (and the second once more), so that reports reach the key. Every input
// starts from a new key, so a finding replays alone.
#include "sim/key_control.h"
#include "sim/request_handler.h"
#include "sim/sim_hub.h"
#include "sim/sim_key.h"

#include <hid/big_endian.h>
#include <hid/virtual_hid_protocol.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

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

std::uint32_t open(sim::RequestHandler& handler, const std::string& path)
{
    WipedBytes request = hid::vhid::request(hid::vhid::Opcode::Open);
    request.append(reinterpret_cast<const std::uint8_t*>(path.data()), path.size());
    const WipedBytes response = handler.answer(request);
    if (response.size() != 5 || response[0] != static_cast<std::uint8_t>(hid::vhid::Status::Ok)) {
        std::abort();
    }
    return hid::readBe32(response.data() + 1);
}

// A connection whose client has sent the whole input and closed its side.
int connectionCarrying(const std::vector<std::uint8_t>& stream)
{
    int ends[2] = {-1, -1};
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
        std::abort();
    }
    // The socket's buffer holds far more than the longest input the fuzzer makes.
    if (!stream.empty() &&
        ::send(ends[1], stream.data(), stream.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(stream.size())) {
        std::abort();
    }
    ::close(ends[1]);
    return ends[0];
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    sim::SimHub hub;
    const int slot = hub.add(std::make_shared<sim::SimKey>());
    sim::KeyControl control(hub, slot);
    sim::RequestHandler handler(hub, [&control](const std::string& command) { return control.run(command); });
    const std::uint32_t opened[2] = {open(handler, sim::SimHub::pathOf(slot, 0)),
                                     open(handler, sim::SimHub::pathOf(slot, 1))};
    const int fd = connectionCarrying(prepared(data, size, opened));
    WipedBytes request;
    while (hid::vhid::readFrame(fd, request, hid::vhid::kMaxRequestLength)) {
        handler.answer(request);
    }
    ::close(fd);
    return 0;
}
