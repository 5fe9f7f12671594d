// Serves the virtual HID socket protocol for the keys of a hub: one thread per
// connection; a malformed frame closes only its own connection.
#pragma once

#include "sim/request_handler.h"

#include <atomic>
#include <list>
#include <mutex>
#include <string>
#include <thread>

namespace sim {

class SocketServer
{
public:
    SocketServer(SimHub& hub, RequestHandler::ControlHandler control);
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
    void reapFinished();

    RequestHandler m_handler;
    std::string m_path;
    int m_listenFd = -1;
    int m_wakePipe[2] = {-1, -1};
    std::mutex m_mutex;
    std::list<Connection> m_connections;
};

} // namespace sim
