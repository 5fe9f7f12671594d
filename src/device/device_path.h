// The DevicePath text: identity markers the discovery rules read, then the backend's own path.
#pragma once

#include "hid/hid_backend.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>

// "hid#vid_XXXX&pid_XXXX&mi_NN#" followed by the backend path ("&mi_NN" only when the
// interface has a number).
std::string MakeDevicePath(const hid::InterfaceInfo& info);

// The backend path a DevicePath carries, or nothing when the text is not a DevicePath.
std::optional<std::string> BackendPathOf(const std::string& devicePath);

// One vendor of the accepted-key table: its products are either listed one by one or
// accepted by their high byte (the product family).
struct AcceptedVendor
{
    std::uint16_t vendorId;
    std::span<const std::uint16_t> products;
    std::span<const std::uint8_t> productFamilies;
};

// Every vendor whose keys the application accepts; also the source of the udev rule.
std::span<const AcceptedVendor> AcceptedDeviceTable();

// Whether a vendor and product identifier belong to an accepted key.
bool IsAcceptedDevice(std::uint16_t vendorId, std::uint16_t productId);

// Whether a key of this product identifier is opened without read and write access.
bool OpensWithoutReadWrite(std::uint16_t productId);

std::string ToLowerAscii(std::string text);
