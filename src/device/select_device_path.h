// Which of the listed interfaces of a key the application talks to.
#pragma once

#include <cstddef>
#include <string>

// From a list of NUL-separated paths (as EnumerateDevices writes it, listLength bytes),
// picks the first that is not a bare interface 1 ("mi_01" without "mi_00"), or the last
// path when every one is; the empty string for an empty list.
std::string SelectDevicePath(const char* pathList, std::size_t listLength);
