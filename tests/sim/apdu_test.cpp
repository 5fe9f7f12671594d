// APDU requests as the key reads them: short and extended Lc, an optional Le, and refusal of
// any length that does not add up.
#include "sim/apdu.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

using sim::Bytes;

// Feeds byte strings to parseApdu and checks both outcomes: a parsed request with its data and
// optional Le, or no value at all. The first test goes through the accepted shapes, and the second
// through inputs whose stated length disagrees with the bytes that are there.
TEST(Apdu, LengthsThatAddUpAreRead)
{
    struct Case
    {
        const char* what;
        Bytes input;
        Bytes data;
        std::optional<std::size_t> le;
    };
    // A single byte after the four header bytes is Le, not Lc. In the extended rows a zero byte
    // announces a two-byte length: 00 00 01 means one data byte, and the closing 01 00 is an Le of
    // 256.
    const Case cases[] = {
        {"header only", {0x00, 0xA4, 0x04, 0x00}, {}, std::nullopt},
        {"Le only", {0x00, 0xA4, 0x04, 0x00, 0x10}, {}, 0x10},
        {"Le of zero means 256", {0x00, 0xA4, 0x04, 0x00, 0x00}, {}, 256},
        {"short Lc", {0x00, 0x01, 0x00, 0x00, 0x02, 0xAA, 0xBB}, {0xAA, 0xBB}, std::nullopt},
        {"short Lc and Le", {0x00, 0x01, 0x00, 0x00, 0x02, 0xAA, 0xBB, 0x08}, {0xAA, 0xBB}, 0x08},
        {"extended Lc", {0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x01, 0xCC}, {0xCC}, std::nullopt},
        {"extended Lc and Le", {0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x01, 0xCC, 0x01, 0x00}, {0xCC}, 0x100},
    };
    for (const Case& c : cases) {
        const std::optional<sim::Apdu> apdu = sim::parseApdu(c.input);
        ASSERT_TRUE(apdu.has_value()) << c.what;
        EXPECT_EQ(apdu->cla, c.input[0]) << c.what;
        EXPECT_EQ(apdu->ins, c.input[1]) << c.what;
        EXPECT_EQ(apdu->data, c.data) << c.what;
        // An absent Le is nullopt, which compares unequal to any number, so a parser reporting 0
        // for it would fail.
        EXPECT_EQ(apdu->le, c.le) << c.what;
    }
}

TEST(Apdu, LengthsThatDoNotAddUpAreRefused)
{
    struct Case
    {
        const char* what;
        Bytes input;
    };
    // In the extended row beyond the input, 00 01 00 promises 256 bytes and one follows. In the
    // row with one byte of Le, the length is zero and one byte remains, where an extended Le needs
    // two.
    const Case cases[] = {
        {"shorter than its header", {0x00, 0xA4, 0x04}},
        {"short Lc beyond the input", {0x00, 0x01, 0x00, 0x00, 0x03, 0xAA}},
        {"two bytes after short data", {0x00, 0x01, 0x00, 0x00, 0x01, 0xAA, 0x01, 0x02}},
        {"extended Lc cut short", {0x00, 0x01, 0x00, 0x00, 0x00, 0x00}},
        {"extended Lc beyond the input", {0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x00, 0xAA}},
        // Found by fuzzing: a one-byte Le after extended data was read as two bytes.
        {"one byte of an extended Le", {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}},
        {"three bytes after extended data",
         {0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x01, 0xCC, 0x01, 0x02, 0x03}},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(sim::parseApdu(c.input).has_value()) << c.what;
    }
}

} // namespace
