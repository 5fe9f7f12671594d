// The virtual HID socket protocol, for both ends: the socket backend and the servers that
// play keys. Every frame is a 4-byte big-endian length and a body of at least one byte.
#pragma once

#include "crypto/wiped_buffers.h"
#include "hid/hid_backend.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace hid::vhid {

enum class Opcode : std::uint8_t
{
    List = 0x01,
    Open = 0x02,
    Close = 0x03,
    Write = 0x04,
    Read = 0x05,
    SetFeature = 0x06,
    GetFeature = 0x07,
    Control = 0x7F,
};

enum class Status : std::uint8_t
{
    Ok = 0,
    Timeout = 1,
    Gone = 2,
    BadHandle = 3,
    BadRequest = 4,
};

// READ's time limit that means none.
inline constexpr std::uint32_t kNoTimeLimit = 0xFFFFFFFF;
inline constexpr std::size_t kLengthPrefixSize = 4;
// No request comes near this: a longer one is taken for garbage.
inline constexpr std::uint32_t kMaxRequestLength = 64 * 1024;
// A LIST of 255 interfaces with the longest paths stays below this.
inline constexpr std::uint32_t kMaxResponseLength = 1u << 25;
// The most interfaces one LIST names.
inline constexpr std::size_t kMaxListed = 255;

// What ends the wait for a frame besides the frame: a deadline, and a descriptor whose
// becoming readable asks to stop (-1: none).
struct FrameWait
{
    std::optional<std::chrono::steady_clock::time_point> deadline;
    int stopFd = -1;
};

// Sends one frame. False when the peer is gone.
bool writeFrame(int fd, const std::uint8_t* body, std::size_t size);
inline bool writeFrame(int fd, const WipedBytes& body)
{
    return writeFrame(fd, body.data(), body.size());
}

// Receives one frame's body into body. False on the end of the stream, a length of zero or
// above maxLength, or when the wait ends first; the stream is out of step then.
bool readFrame(int fd, WipedBytes& body, std::uint32_t maxLength, const FrameWait& wait = {});

// Request bodies: the opcode, then the handle and further arguments.
WipedBytes request(Opcode opcode);
WipedBytes handleRequest(Opcode opcode, std::uint32_t handle);
void appendBe32(WipedBytes& body, std::uint32_t value);
// A response body with its status and no data yet.
WipedBytes response(Status status);

// The data of a LIST response (after the status byte), from the first kMaxListed interfaces.
void appendInterfaceList(WipedBytes& body, const std::vector<InterfaceInfo>& interfaces);
// Parses that data; a list that breaks off part-way is no answer.
std::optional<std::vector<InterfaceInfo>> parseInterfaceList(const std::uint8_t* data, std::size_t size);

} // namespace hid::vhid
