// Choosing how the device layer reaches keys, and how it waits.
#pragma once

#include "hid/hid_backend.h"

#include <functional>
#include <memory>

// Installs the backend every later device operation uses, and starts afresh: the device
// list and the registry are emptied (their records closed), pass-through mode is off and no
// cancel is pending. Without a call, the first operation installs the backend KEYWARDEN_HID
// names (hidapi when unset).
void SetHidBackend(std::shared_ptr<hid::Backend> backend);

// Replaces the function the transports and IsDevicePresent pause with (an empty function
// restores real sleeping), so tests need not wait out the fixed pauses.
void SetDeviceSleep(std::function<void(int milliseconds)> sleep);
