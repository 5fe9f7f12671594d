// Hexadecimal digit pairs and 32-bit byte order, for device paths and wire words.
#include "crypto/base32.h"

#include <utility>

namespace {

// A non-digit gives 0, the same as the digit '0', so callers cannot tell bad input from zeros.
std::uint8_t hexNibble(char c)
{
    if (c >= '0' && c <= '9') {
        return static_cast<std::uint8_t>(c - '0');
    }
    if (c >= 'a' && c <= 'f') {
        return static_cast<std::uint8_t>(c - 'a' + 10);
    }
    if (c >= 'A' && c <= 'F') {
        return static_cast<std::uint8_t>(c - 'A' + 10);
    }
    return 0;
}

} // namespace

std::size_t HexPairsToBytes(const char* text, std::size_t textLength, std::uint8_t* out, std::size_t capacity)
{
    if (text == nullptr || out == nullptr) {
        return 0;
    }
    std::size_t count = 0;
    for (std::size_t i = 0; i < textLength && count < capacity; i += 2) {
        // An odd length leaves the last digit without a partner, so its low nibble is 0: "A1F"
        // becomes A1 F0.
        const std::uint8_t low = i + 1 < textLength ? hexNibble(text[i + 1]) : 0;
        out[count++] = static_cast<std::uint8_t>(hexNibble(text[i]) << 4 | low);
    }
    return count;
}

void SwapWords32(void* buffer, std::size_t wordCount)
{
    if (buffer == nullptr) {
        return;
    }
    auto* bytes = static_cast<std::uint8_t*>(buffer);
    // Working on single bytes puts no alignment demand on buffer, which must hold 4 * wordCount
    // bytes. 01 02 03 04 becomes 04 03 02 01, and a second call restores it.
    for (std::size_t i = 0; i < wordCount; ++i, bytes += 4) {
        std::swap(bytes[0], bytes[3]);
        std::swap(bytes[1], bytes[2]);
    }
}
