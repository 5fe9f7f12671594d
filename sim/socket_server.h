// Serves the virtual HID socket protocol for the keys of a hub: one thread per
// connection; a malformed frame closes only its own connection.
#pragma once

#include "sim_hub.h"

#include <atomic>
#include <functional>
#include <list>
#include <mutex>
#include <string>
#include <thread>

namespace sim {

namespace vhid {
inline constexpr std::uint8_t kList = 0x01;
inline constexpr std::uint8_t kOpen = 0x02;
inline constexpr std::uint8_t kClose = 0x03;
inline constexpr std::uint8_t kWrite = 0x04;
inline constexpr std::uint8_t kRead = 0x05;
inline constexpr std::uint8_t kSetFeature = 0x06;
inline constexpr std::uint8_t kGetFeature = 0x07;
inline constexpr std::uint8_t kControl = 0x7F;

inline constexpr std::uint8_t kOk = 0;
inline constexpr std::uint8_t kTimeout = 1;
inline constexpr std::uint8_t kGone = 2;
inline constexpr std::uint8_t kBadHandle = 3;
inline constexpr std::uint8_t kBadRequest = 4;

inline constexpr std::uint32_t kNoTimeLimit = 0xFFFFFFFF;
// Longer frames are taken for garbage: no request comes near it.
inline constexpr std::uint32_t kMaxFrame = 64 * 1024;

// Reads or writes one length-prefixed frame on a stream socket.
bool readFrame(int fd, Bytes& body);
bool writeFrame(int fd, const Bytes& body);
} // namespace vhid

struct ControlResult
{
    bool ok = true;
    std::string text;
};

class SocketServer
{
public:
    using ControlHandler = std::function<ControlResult(const std::string& command)>;

    SocketServer(SimHub& hub, ControlHandler control);
    ~SocketServer();
    SocketServer(const SocketServer&) = delete;
    SocketServer& operator=(const SocketServer&) = delete;

    // Binds and listens (a stale socket file at the path is replaced). The socket is
    // reachable by its owner only.
    bool listen(const std::string& path, std::string& error);
    // Accepts connections until stop() is called (from any thread or a signal handler).
    void run();
    void stop();

private:
    struct Connection
    {
        int fd = -1;
        std::thread thread;
        std::atomic<bool> finished{false};
    };

    void serve(Connection& connection);
    Bytes handle(const Bytes& request);
    void reapFinished();

    SimHub& m_hub;
    ControlHandler m_control;
    std::string m_path;
    int m_listenFd = -1;
    int m_wakePipe[2] = {-1, -1};
    std::mutex m_mutex;
    std::list<Connection> m_connections;
};

} // namespace sim
