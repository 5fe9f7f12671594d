// The few HID operations the device layer needs, behind one interface, so that
// real keys (hidapi), the virtual HID socket and in-process test keys plug in alike.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace hid {

// Every report travels as 64 bytes, without the leading report identifier 0.
inline constexpr std::size_t kReportSize = 64;

// Error codes the backends report. They are numbered as the result-code space of
// the device layer expects operating-system errors to be.
inline constexpr int kErrFileNotFound = 2;
inline constexpr int kErrAccessDenied = 5;
inline constexpr int kErrGeneralFailure = 31;
inline constexpr int kErrSharingViolation = 32;
inline constexpr int kErrTimeout = 121;
// readInput's answer when the device is gone (unplugged, or re-plugged under the same path,
// which leaves this connection dead); the report calls answer kErrFileNotFound then.
inline constexpr int kReadGone = -2;

struct InterfaceInfo
{
    std::string path; // the backend's own path, opaque to callers
    std::uint16_t vendorId = 0;
    std::uint16_t productId = 0;
    int interfaceNumber = -1; // -1 when the device has no interface number
};

// One opened HID interface. Calls on one connection may come from several threads:
// a read that waits must not keep another thread from writing.
class Connection
{
public:
    virtual ~Connection() = default;

    // Sends one output report (64 bytes). Returns 0 or an error code (kErrFileNotFound: gone).
    virtual int writeOutput(const std::uint8_t* report) = 0;
    // Waits up to timeoutMs (negative: no limit) for the next input report. Returns 64 when
    // a report was copied into report, 0 on time-out, kReadGone when the device is gone,
    // -1 on another failure.
    virtual int readInput(std::uint8_t* report, int timeoutMs) = 0;
    // Sends one feature report (64 bytes). Returns 0 or an error code.
    virtual int sendFeature(const std::uint8_t* report) = 0;
    // Reads the device's current feature report (64 bytes). Returns 0 or an error code.
    virtual int getFeature(std::uint8_t* report) = 0;
};

class Backend
{
public:
    virtual ~Backend() = default;

    // All HID interfaces present now.
    virtual std::vector<InterfaceInfo> list() = 0;
    // The same, or nothing when the backend could not find out (a server that did not answer):
    // "unknown" is not "no key". Backends whose listing cannot fail keep this default.
    virtual std::optional<std::vector<InterfaceInfo>> tryList() { return list(); }
    // Whether a path returned by list() still names a present interface.
    virtual bool exists(const std::string& path) = 0;
    // Opens an interface. Returns 0 and sets out, or an error code.
    // Without readWrite the connection may only exchange feature reports.
    virtual int open(const std::string& path, bool readWrite, std::unique_ptr<Connection>& out) = 0;
};

} // namespace hid
