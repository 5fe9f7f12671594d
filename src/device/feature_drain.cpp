// Dropping the answers of abandoned feature-report exchanges.
#include "device/feature_drain.h"

#include "crypto/wiped_buffers.h"
#include "device/device_context.h"
#include "device/hid_transport.h"

#include <chrono>

namespace {

constexpr int kBusyPollPauseMs = 10;

} // namespace

void DiscardAbandonedFeatureReplies(DeviceHandle handle, int limitMs)
{
    HeldRecord held = HoldRecord(handle);
    if (!held.record) {
        return;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    // The dropped chunks are replies like any other: they may hold codes or tokens.
    WipedArray<hid::kReportSize> report;
    while (std::chrono::steady_clock::now() < deadline) {
        if (held.record->connection->getFeature(report.data()) != 0 || report[0] != kFeatureMarker) {
            return;
        }
        if (report[1] == kFeatureStatusReport || report[1] == kFeatureBusy) {
            DeviceSleep(kBusyPollPauseMs); // still finishing the cancelled request
        }
    }
}
