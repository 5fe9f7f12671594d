// Reading identity and interface kind from a device path, and building the path text.
#include "device/device_path.h"

#include "crypto/base32.h"
#include "device/device_registry.h"
#include "hid/big_endian.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string_view>

namespace {

// Builds the path text a key is known by and reads identifiers, interface kind and model traits
// back out of it. MakeDevicePath puts lower-case markers in front of the backend's path, and
// BackendPathOf cuts them off again. ParseVidPid matches those markers in lower case only, so
// GetInterfaceKind and IsModelWithoutTotp lower the path before calling it. The remaining
// functions decide from the numeric identifiers, by whole product or by its high byte. No state is
// kept between calls.
constexpr std::uint16_t kVendorClassic = 0x1EA8;
constexpr std::uint16_t kVendorCurrent = 0x349E;

// Four characters at text[at] as two hexadecimal bytes, the first the high one. Characters
// past the end of the text count as 0, like any other non-digit.
std::uint16_t readHex16(std::string_view text, std::size_t at)
{
    std::uint8_t bytes[2] = {};
    // Both callers pass the position just after a found marker, so at is at most text.size() and
    // the subtraction cannot wrap.
    HexPairsToBytes(text.data() + at, std::min<std::size_t>(4, text.size() - at), bytes, sizeof bytes);
    return hid::readBe16(bytes);
}

// Vendor and product identifier after "vid_" and the next "pid_"; nothing without them.
std::optional<std::uint32_t> readIdentifiers(std::string_view text)
{
    const auto vid = text.find("vid_");
    if (vid == std::string_view::npos) {
        return std::nullopt;
    }
    const auto pid = text.find("pid_", vid + 4);
    if (pid == std::string_view::npos) {
        return std::nullopt;
    }
    // For example, vendor 349e and product 0011 give 0x349E0011.
    return std::uint32_t{readHex16(text, vid + 4)} << 16 | readHex16(text, pid + 4);
}

std::uint16_t productOf(std::uint32_t vidPid)
{
    return static_cast<std::uint16_t>(vidPid & 0xFFFF);
}

std::uint8_t highByte(std::uint16_t value)
{
    return static_cast<std::uint8_t>(value >> 8);
}

} // namespace

std::string ToLowerAscii(std::string text)
{
    // Only A to Z move, whatever the locale; bytes above 127 pass through unchanged.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
    return text;
}

std::uint32_t ParseVidPid(const char* path)
{
    if (path == nullptr) {
        return 0;
    }
    const std::string_view text(path);
    if (text.find("hid#") == std::string_view::npos) {
        return 0;
    }
    return readIdentifiers(text).value_or(0);
}

int GetInterfaceKind(const char* path)
{
    if (path == nullptr) {
        return kInterfaceInvalid;
    }
    const std::string lower = ToLowerAscii(path);
    const auto mi = lower.find("mi_");
    if (mi != std::string::npos) {
        // With "mi_0" at the very end one character is left, so the kind is invalid rather than
        // guessed from the product.
        if (lower.size() - (mi + 3) < 2) {
            return kInterfaceInvalid;
        }
        // Only "00" selects the feature interface; whatever other two characters follow count as
        // CTAPHID.
        return lower.compare(mi + 3, 2, "00") == 0 ? kInterfaceFeature : kInterfaceCtaphid;
    }
    // Without an interface number the product decides. Missing identifiers give product 0, which
    // matches nothing here and ends as CTAPHID.
    const std::uint16_t product = productOf(ParseVidPid(lower.c_str()));
    if (highByte(product) == 0xE1 || product == 0x0011 || product == 0x0021 || product == 0x0201) {
        return kInterfaceFeature;
    }
    return kInterfaceCtaphid;
}

bool IsModelWithoutTotp(const char* path)
{
    if (path == nullptr) {
        return false;
    }
    const std::uint16_t product = productOf(ParseVidPid(ToLowerAscii(path).c_str()));
    return highByte(product) == 0xF0 || product == 0x0010 || product == 0x0020 || product == 0x0200;
}

std::span<const AcceptedVendor> AcceptedDeviceTable()
{
    static constexpr std::uint8_t kClassicFamilies[] = {0xF0, 0xE1, 0xFC};
    static constexpr std::uint16_t kCurrentProducts[] = {0x0010, 0x0011, 0x0012, 0x0020, 0x0021,
                                                         0x0022, 0x0200, 0x0201, 0x0202};
    // The table and the arrays its spans point to are static, so the returned span stays valid
    // after the call.
    static constexpr AcceptedVendor kTable[] = {
        {kVendorClassic, {}, kClassicFamilies},
        {kVendorCurrent, kCurrentProducts, {}},
    };
    return kTable;
}

bool IsAcceptedDevice(std::uint16_t vendorId, std::uint16_t productId)
{
    for (const AcceptedVendor& vendor : AcceptedDeviceTable()) {
        if (vendor.vendorId != vendorId) {
            continue;
        }
        // The first row with this vendor settles the answer. Product 0xE123 passes for 0x1EA8
        // through its high byte 0xE1, but fails for 0x349E, whose row lists whole products only.
        return std::ranges::find(vendor.products, productId) != vendor.products.end() ||
               std::ranges::find(vendor.productFamilies, highByte(productId)) != vendor.productFamilies.end();
    }
    return false;
}

bool OpensWithoutReadWrite(std::uint16_t productId)
{
    const std::uint8_t family = highByte(productId);
    if (family == 0xFC || family == 0xE1) {
        return true;
    }
    constexpr std::uint16_t featureOnly[] = {0x0011, 0x0012, 0x0021, 0x0022, 0x0201, 0x0202};
    return std::find(std::begin(featureOnly), std::end(featureOnly), productId) != std::end(featureOnly);
}

std::string MakeDevicePath(const hid::InterfaceInfo& info)
{
    char prefix[48];
    // The range keeps the number at the two digits GetInterfaceKind reads. Outside it the marker
    // is left out, and the kind then follows from the product.
    if (info.interfaceNumber >= 0 && info.interfaceNumber <= 99) {
        std::snprintf(prefix, sizeof prefix, "hid#vid_%04x&pid_%04x&mi_%02d#", info.vendorId, info.productId,
                      info.interfaceNumber);
    } else {
        std::snprintf(prefix, sizeof prefix, "hid#vid_%04x&pid_%04x#", info.vendorId, info.productId);
    }
    return prefix + info.path;
}

std::optional<std::string> BackendPathOf(const std::string& devicePath)
{
    if (devicePath.rfind("hid#", 0) != 0) {
        return std::nullopt;
    }
    // Starting at 4 skips the '#' of "hid#". The next one ends the markers, so a backend path may
    // itself contain '#'.
    const auto end = devicePath.find('#', 4);
    if (end == std::string::npos) {
        return std::nullopt;
    }
    return devicePath.substr(end + 1);
}
