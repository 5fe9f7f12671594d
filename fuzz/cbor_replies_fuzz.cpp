// The CTAP2 reply maps the PIN and enrolment commands read: key agreement, token, any item.
#include "device/cbor_reader.h"
#include "device/key_agreement.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::uint8_t keyPublic[kPublicKeySize];
    ReadCoseKeyReply(data, size, keyPublic);
    const std::uint8_t* token = nullptr;
    ReadPinTokenReply(data, size, token);
    CborReader reader(data, size);
    while (reader.skip()) {
    }
    return 0;
}
