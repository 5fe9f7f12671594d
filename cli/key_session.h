// The key the tool talks to: the backend named by --hid (or KEYWARDEN_HID), and the interface
// named by --device or chosen as the desktop application chooses it.
#pragma once

#include "cli/arguments.h"
#include "device/device_commands.h"

#include <ostream>
#include <string>

// The backend --hid names, else KEYWARDEN_HID; empty means hidapi.
std::string BackendSelector(const Arguments& args);
// Installs that backend in the device layer: kExitOk, or kExitUsage after reporting it.
int UseBackendOf(const Arguments& args, std::ostream& err);

class KeySession
{
public:
    KeySession() = default;
    KeySession(const KeySession&) = delete;
    KeySession& operator=(const KeySession&) = delete;
    ~KeySession();

    // Opens the key and reads its information. Returns kExitOk, or reports why not and returns
    // kExitUsage (unknown backend), kExitNoKey, kExitNoPermission or kExitKeyFailed.
    int open(const Arguments& args, std::ostream& err);
    // The same on the backend the device layer already uses.
    int openOnCurrentBackend(const Arguments& args, std::ostream& err);

    DeviceHandle handle() const { return m_handle; }
    const DeviceInfo& info() const { return m_info; }
    // Reads the key's information again, after a command changed it.
    int refresh();

private:
    DeviceHandle m_handle = kNoDevice;
    DeviceInfo m_info{};
};
