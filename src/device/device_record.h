// The per-key state of an opened interface, shared by the registry and the transports.
#pragma once

#include "device/device_handle.h"
#include "hid/hid_backend.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

inline constexpr std::uint32_t kBroadcastChannel = 0xFFFFFFFF;

struct DeviceRecord
{
    DeviceRecord(DeviceHandle handle, std::string path, int interfaceKind,
                 std::unique_ptr<hid::Connection> connection)
        : handle(handle), path(std::move(path)), interfaceKind(interfaceKind),
          connection(std::move(connection))
    {}

    const DeviceHandle handle;
    const std::string path;  // the DevicePath it was opened with
    const int interfaceKind; // read from the path once, when the key is opened
    const std::unique_ptr<hid::Connection> connection;

    // Exchanges on one key never overlap; everything below is used under this lock.
    std::mutex exchangeLock;
    std::uint32_t channelId = kBroadcastChannel;
    // The last exchange ended before its whole reply was read (time-out, cancel, a broken
    // reply): what the key still sends of it is dropped before the next request goes out.
    bool replyAbandoned = false;

    // Set when the record leaves the registry; a running exchange then gives up. The
    // connection itself closes when the last holder lets go of the record.
    std::atomic<bool> closed{false};

    // What this key told the host, read and written without the exchange lock (a progress
    // poll runs while an enrolment holds the key).
    // bioMode of the key's last information read: 1 selects the CTAP2 biometric commands.
    std::atomic<std::uint8_t> bioMode{0};
    // Samples the key's running (or last) CTAP2 enrolment still needs.
    std::atomic<std::uint8_t> remainingSamples{0};
    // The status byte of the key's last keepalive or feature status report.
    std::atomic<std::uint8_t> lastStatus{0};
};
