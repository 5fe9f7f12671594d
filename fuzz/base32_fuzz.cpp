// Base32 text as users paste it or otpauth links carry it. Whatever is decoded must encode to
// text that decodes to the same bytes, and nothing is written past the stated capacity.
#include "crypto/base32.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0) {
        return 0;
    }
    // The first byte picks a capacity, so that short buffers are tried as well as ample ones.
    const std::size_t capacity = data[0] == 0xFF ? size : data[0] % 64;
    const char* text = reinterpret_cast<const char*>(data + 1);
    const std::size_t textLength = size - 1;

    std::vector<std::uint8_t> decoded(capacity + 1);
    std::size_t decodedLength = capacity;
    Base32Decode(text, textLength, decoded.data(), &decodedLength);
    if (decodedLength > capacity || decoded[decodedLength] != 0) {
        std::abort();
    }

    std::vector<char> encoded(Base32EncodedSize(decodedLength));
    Base32Encode(decoded.data(), decodedLength, encoded.data());
    const std::size_t encodedLength = std::strlen(encoded.data());
    if (encodedLength + 1 != encoded.size()) {
        std::abort();
    }

    std::vector<std::uint8_t> again(decodedLength + 1);
    std::size_t againLength = decodedLength;
    Base32Decode(encoded.data(), encodedLength, again.data(), &againLength);
    if (againLength != decodedLength || std::memcmp(again.data(), decoded.data(), decodedLength) != 0) {
        std::abort();
    }

    std::vector<std::uint8_t> hex(textLength / 2 + 1);
    if (HexPairsToBytes(text, textLength, hex.data(), hex.size()) > hex.size()) {
        std::abort();
    }
    return 0;
}
