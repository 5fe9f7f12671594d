// Request and response frames of the virtual HID protocol, over a pool of connections to
// one socket, so that a READ waiting on one connection holds up no other request.
#pragma once

#include "wiped_bytes.h"

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace hid {

enum class SocketOpcode : std::uint8_t
{
    List = 0x01,
    Open = 0x02,
    Close = 0x03,
    Write = 0x04,
    Read = 0x05,
    SetFeature = 0x06,
    GetFeature = 0x07,
};

enum class SocketStatus : std::uint8_t
{
    Ok = 0,
    Timeout = 1,
    Gone = 2,
    BadHandle = 3,
    BadRequest = 4,
};

class SocketClient
{
public:
    explicit SocketClient(std::string socketPath);
    ~SocketClient();
    SocketClient(const SocketClient&) = delete;
    SocketClient& operator=(const SocketClient&) = delete;

    // Sends one request body and receives the response body (status byte first). Waits at
    // most responseTimeoutMs for the response (negative: no limit). Returns false when the
    // server cannot be reached, does not answer in time or breaks the framing.
    bool exchange(const WipedBytes& request, WipedBytes& response, int responseTimeoutMs);

private:
    // An idle connection (pooled set) or a new one; -1 when the server cannot be reached.
    int takeConnection(bool& pooled);
    void giveBack(int fd);

    const std::string socketPath_;
    std::mutex lock_;
    std::vector<int> idle_;
};

} // namespace hid
