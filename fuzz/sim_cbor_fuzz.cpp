// CBOR requests as the simulated key decodes them. Whatever decodes must encode canonically
// to bytes that decode to the same value.
#include "sim/cbor.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::optional<sim::cbor::Value> value = sim::cbor::decode(data, size);
    if (!value) {
        return 0;
    }
    const sim::Bytes canonical = sim::cbor::encode(*value);
    const std::optional<sim::cbor::Value> again = sim::cbor::decode(canonical);
    if (!again || sim::cbor::encode(*again) != canonical) {
        std::abort();
    }
    return 0;
}
