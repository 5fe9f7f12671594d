// Single input and output reports on an opened key.
#include "crypto/wiped_buffers.h"
#include "device/device_context.h"
#include "device/device_registry.h"
#include "device/hid_transport.h"
#include "device/result_codes.h"

#include <algorithm>
#include <cstring>

HeldRecord HoldRecord(DeviceHandle handle)
{
    HeldRecord held;
    // An unknown handle yields an empty record and no lock, so callers must test record before
    // using it.
    held.record = FindRecordByHandle(handle);
    if (!held.record) {
        return held;
    }
    // Blocks until the current exchange on this key ends. The lock travels in the returned
    // HeldRecord, so the caller's whole operation runs under it.
    held.lock = std::unique_lock(held.record->exchangeLock);
    // Closed while this thread waited for the exchange before it.
    if (held.record->closed.load()) {
        // Returning a fresh HeldRecord instead of held releases the lock and makes a closed key
        // look like an unknown handle.
        return HeldRecord{};
    }
    return held;
}

namespace {

int goneOrError(DeviceRecord& record, int error)
{
    // Only this error means the key is gone. Others, and 0 for success, pass through unchanged, so
    // callers may test for 0.
    if (error != hid::kErrFileNotFound) {
        return error;
    }
    ForgetGoneDevice(record);
    return kResultDeviceGone;
}

} // namespace

int ReadReport(DeviceRecord& record, std::uint8_t* report, int timeoutMs)
{
    const int result = record.connection->readInput(report, timeoutMs);
    // A read counts only if it delivered a full report; 0 is passed on as no report. A partial
    // length ends up as -1 below.
    if (result == static_cast<int>(hid::kReportSize) || result == 0) {
        return result;
    }
    // The record is dropped from the registry, yet kReadGone is still returned so that callers
    // holding the record can tell this from an ordinary failure.
    if (result == hid::kReadGone) {
        ForgetGoneDevice(record);
        return hid::kReadGone;
    }
    return -1;
}

int WriteReport(DeviceRecord& record, const std::uint8_t* report)
{
    return goneOrError(record, record.connection->writeOutput(report));
}

int SendFeatureReport(DeviceRecord& record, const std::uint8_t* report)
{
    return goneOrError(record, record.connection->sendFeature(report));
}

int GetFeatureReport(DeviceRecord& record, std::uint8_t* report)
{
    return goneOrError(record, record.connection->getFeature(report));
}

int ReadInputReport(DeviceHandle handle, std::uint8_t* buffer, int maxLength, int timeoutMs)
{
    // held stays in scope to the end of the function, which keeps the exchange lock across the
    // read.
    HeldRecord held = HoldRecord(handle);
    if (!held.record || buffer == nullptr || maxLength < 0) {
        return kResultInvalidArgument;
    }
    // A full report is read into a local buffer first, because the caller's buffer may be smaller
    // than one report.
    WipedArray<hid::kReportSize> report;
    const int result = ReadReport(*held.record, report.data(), timeoutMs);
    if (result <= 0) {
        return result < 0 ? -1 : 0;
    }
    // Bytes beyond maxLength are dropped, not kept for the next call: with maxLength 16, the rest
    // of the report is lost.
    const int delivered = std::min(maxLength, result);
    std::memcpy(buffer, report.data(), static_cast<std::size_t>(delivered));
    return delivered;
}

int WriteOutputReport(DeviceHandle handle, const std::uint8_t* buffer, int length)
{
    HeldRecord held = HoldRecord(handle);
    if (!held.record || buffer == nullptr || length < 0 || length > static_cast<int>(hid::kReportSize)) {
        return kResultInvalidArgument;
    }
    WipedArray<hid::kReportSize> report;
    // The connection is given a pointer without a length and sends a whole report, so shorter data
    // must first be copied into a full-size buffer. The check above keeps the copy within it.
    std::memcpy(report.data(), buffer, static_cast<std::size_t>(length));
    // Success reports the caller's own length, not the report size; each failure becomes -1,
    // whichever error caused it.
    return WriteReport(*held.record, report.data()) == 0 ? length : -1;
}
