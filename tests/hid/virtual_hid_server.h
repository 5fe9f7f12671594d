// A small server of the virtual HID socket protocol, playing scripted interfaces, so the
// socket backend (and the device layer above it) can be tested without the simulated key.
#pragma once

#include "hid/hid_backend.h"
#include "hid/virtual_hid_protocol.h"

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testhid {

using Report = std::array<std::uint8_t, hid::kReportSize>;

class VirtualHidServer
{
public:
    // Listens on a fresh socket path in the temporary directory.
    VirtualHidServer();
    ~VirtualHidServer();
    VirtualHidServer(const VirtualHidServer&) = delete;
    VirtualHidServer& operator=(const VirtualHidServer&) = delete;

    const std::string& socketPath() const { return m_socketPath; }

    void plug(const hid::InterfaceInfo& info);
    void unplug(const std::string& path);

    // The interface sends an input report: one copy for every handle open on it.
    void sendInput(const std::string& path, const Report& report);
    // The report GET_FEATURE answers with from now on.
    void setFeature(const std::string& path, const Report& report);
    // Reports that the next GET_FEATUREs answer with, one each, before the current one again.
    void queueFeatures(const std::string& path, const std::vector<Report>& reports);
    // Called (outside the server's lock) for every report written to an interface.
    void setOnOutput(std::function<void(const std::string& path, const Report&)> onOutput);
    void setOnFeature(std::function<void(const std::string& path, const Report&)> onFeature);

    std::vector<Report> outputs(const std::string& path) const;
    std::vector<Report> features(const std::string& path) const;
    int openHandles() const;
    // READ requests now waiting for a report.
    int waitingReads() const;

    // Faults of a server that restarts or is slow: the next `count` LIST requests end their
    // connection unanswered; every connection open now is closed by the server.
    void dropNextLists(int count);
    void closeConnections();
    int listRequests() const;

private:
    struct Interface
    {
        hid::InterfaceInfo info;
        bool plugged = true;
        Report feature{};
        std::deque<Report> queuedFeatures;
        std::vector<Report> outputs;
        std::vector<Report> features;
    };
    struct Handle
    {
        std::string path;
        std::deque<Report> queue;
    };

    void acceptLoop();
    void serve(int fd);
    WipedBytes answer(const WipedBytes& request);
    WipedBytes read(std::uint32_t handle, std::uint32_t timeoutMs);
    // The interface a handle names, or null with the status to answer.
    Interface* interfaceOf(std::uint32_t handle, hid::vhid::Status& status);

    std::string m_socketPath;
    int m_listenFd = -1;
    int m_stopPipe[2] = {-1, -1};
    std::atomic<bool> m_stopping{false};
    std::thread m_acceptThread;
    std::vector<std::thread> m_connectionThreads;
    std::vector<int> m_connectionFds;

    mutable std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<Interface> m_interfaces; // in plug order
    std::map<std::uint32_t, Handle> m_handles;
    std::uint32_t m_nextHandle = 1;
    int m_waitingReads = 0;
    int m_listsToDrop = 0;
    int m_listRequests = 0;
    std::function<void(const std::string&, const Report&)> m_onOutput;
    std::function<void(const std::string&, const Report&)> m_onFeature;
};

} // namespace testhid
