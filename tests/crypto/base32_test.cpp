// Base32: the RFC 4648 vectors both ways and the decoder's stopping rules.
#include "crypto/base32.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// Runs the Base32 encoder and decoder on raw buffers and hands the results back as strings, so the
// tests can compare whole values. Text is built with four '#' bytes past the reported size, and
// that size counts the closing NUL, so the NUL sits at size - 1 and the first '#' must survive.
// Tests feed the encoder's text into the decode helper, which makes similar checks on its own
// buffer at every stop, early or not.
std::string encode(const std::string& bytes)
{
    std::string text(Base32EncodedSize(bytes.size()) + 4, '#');
    Base32Encode(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), text.data());
    EXPECT_EQ(text[Base32EncodedSize(bytes.size()) - 1], '\0');
    EXPECT_EQ(text[Base32EncodedSize(bytes.size())], '#');
    return text.c_str();
}

// Decodes with the given capacity and checks the NUL after the bytes and that nothing
// beyond it is touched.
std::string decode(const std::string& text, std::size_t capacity = 64)
{
    // The NUL is not part of the capacity: with capacity 3 and three bytes decoded it lands in
    // out[3]. The rest of the four extra bytes stay 0xEE.
    std::vector<std::uint8_t> out(capacity + 4, 0xEE);
    // Goes in as the room for bytes and comes back as the number written.
    std::size_t length = capacity;
    Base32Decode(text.data(), text.size(), out.data(), &length);
    EXPECT_LE(length, capacity);
    EXPECT_EQ(out[length], 0);
    EXPECT_TRUE(std::all_of(out.begin() + static_cast<std::ptrdiff_t>(length) + 1, out.end(),
                            [](std::uint8_t b) { return b == 0xEE; }));
    return {out.begin(), out.begin() + static_cast<std::ptrdiff_t>(length)};
}

struct Vector
{
    std::string bytes;
    std::string text;
};

const Vector kRfcVectors[] = {
    {"", ""},
    {"f", "MY======"},
    {"fo", "MZXQ===="},
    {"foo", "MZXW6==="},
    {"foob", "MZXW6YQ="},
    {"fooba", "MZXW6YTB"},
    {"foobar", "MZXW6YTBOI======"},
};

TEST(CryptoBase32, Rfc4648VectorsBothWays)
{
    for (const auto& v : kRfcVectors) {
        SCOPED_TRACE(v.bytes);
        EXPECT_EQ(encode(v.bytes), v.text);
        EXPECT_EQ(decode(v.text), v.bytes);
    }
}

TEST(CryptoBase32, TwentyZeroBytesAreThirtyTwoAs)
{
    EXPECT_EQ(encode(std::string(20, '\0')), std::string(32, 'A'));
}

// Every length round-trips, and the final group carries the padding its byte count calls for.
TEST(CryptoBase32, RoundTripsWithPaddingByTailLength)
{
    // A tail of n bytes needs 8n/5 characters, rounded up, and '=' fills the group to 8: one byte
    // takes 2 characters and 6 signs, four bytes take 7 and 1.
    const std::size_t paddingForTail[] = {0, 6, 4, 3, 1};
    for (std::size_t length = 0; length <= 41; ++length) {
        SCOPED_TRACE(length);
        std::string bytes;
        for (std::size_t i = 0; i < length; ++i) {
            // The cast keeps the low eight bits, so i = 7 gives 270 and stores 14; values of 128
            // and above occur too.
            bytes.push_back(static_cast<char>(i * 37 + 11));
        }
        const std::string text = encode(bytes);
        EXPECT_EQ(text.size(), Base32EncodedSize(length) - 1);
        EXPECT_EQ(static_cast<std::size_t>(std::count(text.begin(), text.end(), '=')),
                  paddingForTail[length % 5]);
        EXPECT_EQ(decode(text), bytes);
    }
}

struct DecodeCase
{
    const char* what;
    std::string text;
    std::size_t capacity;
    std::string bytes;
};

TEST(CryptoBase32, DecodingStopsAndKeepsWhatItHas)
{
    // Each character adds 5 bits and a byte comes out once 8 are there; leftover bits are dropped.
    // "MZX" holds 15 bits, so one byte, and "MZXW" before the space holds 20, so two.
    const DecodeCase cases[] = {
        {"lower case", "mzxw6ytb", 64, ""},
        {"unpadded tail of 7", "MZXW6YTBMZXW6YQ", 64, "foobafoob"},
        {"unpadded tail of 5", "MZXW6", 64, "foo"},
        {"unpadded tail of 4", "MZXQ", 64, "fo"},
        {"unpadded tail of 2", "MY", 64, "f"},
        {"tail of 3 gives one byte", "MZX", 64, "f"},
        {"lone trailing character", "MZXW6YTBM", 64, "fooba"},
        {"single character", "M", 64, ""},
        {"third character '=' then data", "MY=AAAAA", 64, "f"},
        {"padded group before another", "MZXW6===MZXW6===", 64, "foo"},
        {"fifth character '=' then data", "MZXQ=A==", 64, "fo"},
        {"digit 0 is invalid", "MZ0W6YTB", 64, "f"},
        {"digit 1 after a full group", "MZXW6YTB1ZXW6YTB", 64, "fooba"},
        {"space inside", "MZXW 6YTB", 64, "fo"},
        {"capacity 3 of 32 characters", "JBSWY3DPEHPK3PXPJBSWY3DPEHPK3PXP", 3, "Hel"},
        {"capacity 0", "MZXW6YTB", 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(decode(c.text, c.capacity), c.bytes);
    }
}

TEST(CryptoBase32, DecodeStopsAtTheGivenLength)
{
    const std::string text = "MZXW6YTBOI";
    std::uint8_t out[16];
    std::size_t length = sizeof out - 1;
    // Five characters carry 25 bits, hence three bytes; the valid characters after them must not
    // be used.
    Base32Decode(text.data(), 5, out, &length);
    EXPECT_EQ(std::string(out, out + length), "foo");
}

} // namespace
