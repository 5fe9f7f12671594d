// Both fingerprint listings as a key may send them.
#include "device/fingerprint_records.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FingerprintList vendor{};
    ParseVendorFingerprintList(data, size, vendor);
    FingerprintList bio{};
    ParseBioFingerprintList(data, size, bio);
    return 0;
}
