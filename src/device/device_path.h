// The DevicePath text: identity markers the discovery rules read, then the backend's own path.
#pragma once

#include "hid_backend.h"

#include <cstdint>
#include <optional>
#include <string>

// "hid#vid_XXXX&pid_XXXX&mi_NN#" followed by the backend path ("&mi_NN" only when the
// interface has a number).
std::string MakeDevicePath(const hid::InterfaceInfo& info);

// The backend path a DevicePath carries, or nothing when the text is not a DevicePath.
std::optional<std::string> BackendPathOf(const std::string& devicePath);

// Whether a vendor and product identifier belong to an accepted key.
bool IsAcceptedDevice(std::uint16_t vendorId, std::uint16_t productId);

// Whether a key of this product identifier is opened without read and write access.
bool OpensWithoutReadWrite(std::uint16_t productId);

std::string ToLowerAscii(std::string text);
