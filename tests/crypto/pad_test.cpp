// Padding schemes: lengths, layouts and padding in place.
#include "crypto/crypto_facade.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

// Pads patterned data under each scheme and checks the resulting length, the data's position and
// the bytes around it. The pad helper writes to a separate buffer and trims it to the reported
// length, so the tests can index from either end. The in-place test takes that helper's result as
// its reference.
std::vector<std::uint8_t> sampleData(std::size_t length)
{
    std::vector<std::uint8_t> data(length);
    for (std::size_t i = 0; i < length; ++i) {
        data[i] = static_cast<std::uint8_t>(0xA0 + i);
    }
    return data;
}

std::vector<std::uint8_t> pad(const std::vector<std::uint8_t>& data, std::uint32_t scheme, std::size_t block)
{
    // No scheme here adds more than one block, so this leaves at least one byte to spare.
    std::vector<std::uint8_t> out(data.size() + block + 1, 0xEE);
    std::size_t length = out.size();
    EXPECT_EQ(CryptoPad(data.data(), data.size(), scheme, block, out.data(), &length), kCryptoOk);
    out.resize(length);
    return out;
}

bool allEqual(std::vector<std::uint8_t>::const_iterator from, std::vector<std::uint8_t>::const_iterator to,
              std::uint8_t value)
{
    return std::all_of(from, to, [value](std::uint8_t b) { return b == value; });
}

struct LengthCase
{
    std::size_t inLength;
    std::size_t block;
    std::size_t padded;
};

TEST(CryptoPad, Pkcs7AppendsOneToBlockBytesOfTheirCount)
{
    // Data that already fills its blocks gains a whole one: 16 bytes become 32, with sixteen bytes
    // of value 16. Block 255 is the largest count that fits in a byte.
    const LengthCase cases[] = {{0, 16, 16},  {1, 16, 16}, {15, 16, 16},  {16, 16, 32},
                                {17, 16, 32}, {5, 1, 6},   {0, 255, 255}, {255, 255, 510}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.inLength << " bytes, block " << c.block);
        const auto data = sampleData(c.inLength);
        const auto out = pad(data, kPadPkcs7, c.block);
        ASSERT_EQ(out.size(), c.padded);
        EXPECT_TRUE(std::equal(data.begin(), data.end(), out.begin()));
        EXPECT_TRUE(
            allEqual(out.begin() + c.inLength, out.end(), static_cast<std::uint8_t>(c.padded - c.inLength)));
    }
}

// One 0x80 byte and zeros, except that a non-empty whole number of blocks stays as it is.
TEST(CryptoPad, BitPaddingFillsToTheBoundary)
{
    const LengthCase cases[] = {{0, 16, 16},  {1, 16, 16},  {15, 16, 16},
                                {16, 16, 16}, {17, 16, 32}, {32, 16, 32}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.inLength << " bytes");
        const auto data = sampleData(c.inLength);
        const auto out = pad(data, kPadBit, c.block);
        ASSERT_EQ(out.size(), c.padded);
        EXPECT_TRUE(std::equal(data.begin(), data.end(), out.begin()));
        // When nothing was added, out[c.inLength] would lie past the end.
        if (c.padded > c.inLength) {
            EXPECT_EQ(out[c.inLength], 0x80);
            EXPECT_TRUE(allEqual(out.begin() + c.inLength + 1, out.end(), 0));
        }
    }
}

TEST(CryptoPad, ZeroLeftRightAlignsInOneBlock)
{
    for (std::size_t inLength : {0, 5, 16}) {
        SCOPED_TRACE(inLength);
        const auto data = sampleData(inLength);
        const auto out = pad(data, kPadZeroLeft, 16);
        ASSERT_EQ(out.size(), 16u);
        // Five bytes in a block of 16 leave eleven zeros in front; sixteen leave none, and empty
        // input gives a block of zeros.
        EXPECT_TRUE(allEqual(out.begin(), out.end() - inLength, 0));
        EXPECT_TRUE(std::equal(data.begin(), data.end(), out.end() - inLength));
    }
}

TEST(CryptoPad, Pkcs1BlocksCarryMarkerFillerAndSeparator)
{
    struct Case
    {
        std::uint32_t scheme;
        std::uint8_t marker;
    };
    for (const Case c :
         {Case{kPadPkcs1Type1, 0x01}, Case{kPadPkcs1Type1Alias, 0x01}, Case{kPadPkcs1Type2, 0x02}}) {
        // 21 is the longest input a 32-byte block can take: three bytes go to the leading zero,
        // marker and separator, and at least eight to filler.
        for (std::size_t inLength : {0, 5, 21}) {
            SCOPED_TRACE(testing::Message() << "scheme " << c.scheme << ", " << inLength << " bytes");
            const auto data = sampleData(inLength);
            const auto out = pad(data, c.scheme, 32);
            ASSERT_EQ(out.size(), 32u);
            // Found from the end, since the data fills the last inLength bytes: for 5 bytes it is
            // index 26.
            const auto separator = out.end() - inLength - 1;
            EXPECT_EQ(out[0], 0x00);
            EXPECT_EQ(out[1], c.marker);
            EXPECT_GE(separator - (out.begin() + 2), 8);
            EXPECT_EQ(*separator, 0x00);
            if (c.marker == 0x01) {
                EXPECT_TRUE(allEqual(out.begin() + 2, separator, 0xFF));
            } else {
                // A zero in the filler would be taken for the separator and shift the start of the
                // data.
                EXPECT_TRUE(std::none_of(out.begin() + 2, separator, [](std::uint8_t b) { return b == 0; }));
            }
            EXPECT_TRUE(std::equal(data.begin(), data.end(), separator + 1));
        }
    }
    // Type 2 filler is random, so padding the same data twice must give different blocks. That is
    // also why the in-place test, which compares two results, leaves this scheme out.
    EXPECT_NE(pad(sampleData(5), kPadPkcs1Type2, 32), pad(sampleData(5), kPadPkcs1Type2, 32));
}

TEST(CryptoPad, PadsInPlace)
{
    for (std::uint32_t scheme : {kPadPkcs7, kPadBit, kPadZeroLeft, kPadPkcs1Type1}) {
        SCOPED_TRACE(scheme);
        const auto data = sampleData(12);
        std::vector<std::uint8_t> buffer(64, 0xEE);
        std::copy(data.begin(), data.end(), buffer.begin());
        std::size_t length = buffer.size();
        // For the left-filling schemes the 12 bytes move to offset 20, so they have to be moved
        // before the filler overwrites the start of the buffer.
        ASSERT_EQ(CryptoPad(buffer.data(), data.size(), scheme, 32, buffer.data(), &length), kCryptoOk);
        buffer.resize(length);
        EXPECT_EQ(buffer, pad(data, scheme, 32));
    }
}

} // namespace
