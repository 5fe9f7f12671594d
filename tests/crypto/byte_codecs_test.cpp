// Hexadecimal digit pairs and 32-bit word byte order.
#include "crypto/base32.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Checks hex decoding and word swapping on small buffers, comparing the bytes written as well as
// those that must stay unchanged.
struct HexCase
{
    std::string text;
    std::size_t capacity;
    std::vector<std::uint8_t> bytes;
};

TEST(CryptoByteCodecs, HexPairsBecomeBytes)
{
    // Capacity counts output bytes, so "112233" with capacity 2 loses its last pair.
    const HexCase cases[] = {
        {"1EA8", 8, {0x1E, 0xA8}},
        {"349e", 8, {0x34, 0x9E}},
        {"abc", 8, {0xAB, 0xC0}},  // a lone last digit is a high nibble
        {"zz1g", 8, {0x00, 0x10}}, // non-digits count as zero
        {"", 8, {}},
        {"112233", 2, {0x11, 0x22}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // One byte more than the capacity, which must still be 0xEE after the call.
        std::vector<std::uint8_t> out(c.capacity + 1, 0xEE);
        const std::size_t count = HexPairsToBytes(c.text.data(), c.text.size(), out.data(), c.capacity);
        EXPECT_EQ(std::vector<std::uint8_t>(out.begin(), out.begin() + count), c.bytes);
        EXPECT_EQ(out[c.capacity], 0xEE);
    }
}

TEST(CryptoByteCodecs, SwapWords32ReversesEachWordOnly)
{
    struct Case
    {
        std::size_t words;
        std::vector<std::uint8_t> expected;
    };
    // The count is in words of four bytes: 1 reverses the first four bytes and leaves the next
    // five, and the ninth byte belongs to no word in these cases.
    const Case cases[] = {
        {0, {1, 2, 3, 4, 5, 6, 7, 8, 9}},
        {1, {4, 3, 2, 1, 5, 6, 7, 8, 9}},
        {2, {4, 3, 2, 1, 8, 7, 6, 5, 9}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.words);
        std::vector<std::uint8_t> buffer{1, 2, 3, 4, 5, 6, 7, 8, 9};
        SwapWords32(buffer.data(), c.words);
        EXPECT_EQ(buffer, c.expected);
    }
}

} // namespace
