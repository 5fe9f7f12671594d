// Codes from oathtool, an implementation nobody here wrote, for comparison.
#pragma once

#include "sim/bytes.h"

#include <cstdint>
#include <string>

namespace simtest {

std::string oathtoolTotp(bool sha256, const sim::Bytes& secret, int digits, int period,
                         std::uint64_t unixTime);
std::string oathtoolHotp(const sim::Bytes& secret, int digits, std::uint64_t counter);

} // namespace simtest
