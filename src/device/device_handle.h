// The value that names an opened key in every device operation.
#pragma once

#include <cstdint>

// Handed out by OpenDevice, never reused within a process; 0 names no key.
using DeviceHandle = std::uintptr_t;
inline constexpr DeviceHandle kNoDevice = 0;
