// Requests and responses of the virtual HID protocol over a pool of connections to one
// socket, so that a READ waiting on one connection holds up no other request.
#pragma once

#include "crypto/wiped_buffers.h"

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace hid {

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

    const std::string m_socketPath;
    std::mutex m_lock;
    std::vector<int> m_idle;
};

} // namespace hid
