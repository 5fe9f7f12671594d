// A scripted key for the monitor threads: paths come and go as the test says.
#pragma once

#include "device/result_codes.h"
#include "keyservice/monitor_device_access.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

// Plays the device layer from a list of paths in memory, which a test swaps while the monitor
// threads poll. Enumeration, presence checks and opens consult the same list, so a path dropped by
// SetPaths is gone for all three at their next call. One lock guards the list and the last handle;
// the switches and counters are atomic, so a test can set or read them without it.
class FakeMonitorDevice : public MonitorDeviceAccess
{
public:
    void SetPaths(std::vector<std::string> paths)
    {
        std::lock_guard lock(m_lock);
        m_paths = std::move(paths);
    }
    void SetInfoFails(bool fails) { m_infoFails = fails; }
    // Every open of a listed path fails with this result (0: opens succeed).
    void SetOpenError(int result) { m_openError = result; }

    int EnumerateDevices(char* pathList, unsigned* length) override
    {
        std::lock_guard lock(m_lock);
        ++enumerations;
        std::string list;
        for (const std::string& path : m_paths) {
            list += path;
            list += '\0';
        }
        // Each path ends in a NUL and one more closes the list: "a" and "bc" give 6 bytes, no
        // paths give 1.
        list += '\0';
        // On entry the length is the buffer's capacity, on success the bytes written; when the
        // list does not fit, both buffer and length stay untouched.
        if (list.size() > *length) {
            return kResultBufferTooSmall;
        }
        std::memcpy(pathList, list.data(), list.size());
        *length = static_cast<unsigned>(list.size());
        return kResultOk;
    }

    int IsDevicePresent(const char* path, int* present) override
    {
        std::lock_guard lock(m_lock);
        *present = std::find(m_paths.begin(), m_paths.end(), path) != m_paths.end() ? 1 : 0;
        return kResultOk;
    }

    int OpenDevice(const char* path, DeviceHandle* handle) override
    {
        std::lock_guard lock(m_lock);
        if (std::find(m_paths.begin(), m_paths.end(), path) == m_paths.end()) {
            return kResultFileNotFound;
        }
        // Checked after the lookup, so an unlisted path still reports not found. A failed open
        // returns before the counter, so opens counts successes.
        if (const int error = m_openError; error != 0) {
            return error;
        }
        *handle = ++m_lastHandle;
        ++opens;
        return kResultOk;
    }

    int CloseDevice(DeviceHandle) override
    {
        ++closes;
        return kResultOk;
    }

    int GetDeviceInfo(DeviceHandle, DeviceInfo* info) override
    {
        if (m_infoFails) {
            // A failing read may leave the record partly filled.
            info->pathLength = 5;
            return kResultTransportError;
        }
        std::lock_guard lock(m_lock);
        // The handle is ignored: the record describes the first listed path, or an empty one.
        const std::string path = m_paths.empty() ? std::string() : m_paths.front();
        std::strncpy(info->path, path.c_str(), sizeof info->path - 1);
        info->pathLength = static_cast<std::int32_t>(path.size());
        info->firmwareVersion = 0x010203;
        return kResultOk;
    }

    std::atomic<int> enumerations{0};
    std::atomic<int> opens{0};
    std::atomic<int> closes{0};

private:
    std::mutex m_lock;
    std::vector<std::string> m_paths;
    std::atomic<bool> m_infoFails{false};
    std::atomic<int> m_openError{0};
    DeviceHandle m_lastHandle = 0;
};
