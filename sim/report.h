// One HID report as it travels between host and key: 64 bytes, no report identifier.
#pragma once

#include <array>
#include <cstdint>
#include <functional>

namespace sim {

inline constexpr std::size_t kReportBytes = 64;
using Report = std::array<std::uint8_t, kReportBytes>;
using ReportSink = std::function<void(const Report&)>;

} // namespace sim
