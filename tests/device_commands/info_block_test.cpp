// The information block and the identifier reply, decoded from byte fixtures.
#include "device/info_block.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Checks the decoders for the information block and the serial number on plain bytes, with no key
// or transport involved. Each InfoCase pairs a ten-byte block with the DeviceInfo it should give,
// built by flags() and compared field by field. The identifier tests feed replies to the two
// serial readers, covering the length byte and the cut to the size of the field.
struct InfoCase
{
    const char* what;
    // DecodeInfoBlock gets a bare pointer without a length, so a new case must spell out all ten
    // bytes.
    std::vector<std::uint8_t> block;
    DeviceInfo expected; // only the decoded fields are compared
};

// Eleven neighbouring arguments share one type, so the compiler won't notice two swapped values;
// keep to the order of the assignments below.
DeviceInfo flags(std::uint8_t fido, std::uint8_t otp, std::uint8_t pinSet, std::uint8_t sensor,
                 std::uint8_t nfc, std::uint8_t pinBlocked, std::uint8_t hotp, std::uint8_t totp,
                 std::uint8_t bio, std::uint8_t enrolled, std::uint8_t keypad, std::uint32_t model,
                 std::int32_t firmware)
{
    DeviceInfo info{};
    info.fidoEnabled = fido;
    info.otpEnabled = otp;
    info.pinSet = pinSet;
    info.fingerprintSensor = sensor;
    info.nfc = nfc;
    info.pinBlocked = pinBlocked;
    info.hotpConfigured = hotp;
    info.totpSupported = totp;
    info.bioMode = bio;
    info.fingerprintsEnrolled = enrolled;
    info.numericKeypad = keypad;
    info.modelId = model;
    info.firmwareVersion = firmware;
    return info;
}

class InfoBlockTest : public ::testing::TestWithParam<InfoCase>
{
};

// Separate checks make a failure name its field. A newly decoded field needs a line here as well
// as in flags().
TEST_P(InfoBlockTest, DecodesEveryField)
{
    const InfoCase& c = GetParam();
    DeviceInfo info{};
    DecodeInfoBlock(c.block.data(), info);
    const DeviceInfo& e = c.expected;
    EXPECT_EQ(info.fidoEnabled, e.fidoEnabled);
    EXPECT_EQ(info.otpEnabled, e.otpEnabled);
    EXPECT_EQ(info.pinSet, e.pinSet);
    EXPECT_EQ(info.fingerprintSensor, e.fingerprintSensor);
    EXPECT_EQ(info.nfc, e.nfc);
    EXPECT_EQ(info.pinBlocked, e.pinBlocked);
    EXPECT_EQ(info.hotpConfigured, e.hotpConfigured);
    EXPECT_EQ(info.totpSupported, e.totpSupported);
    EXPECT_EQ(info.bioMode, e.bioMode);
    EXPECT_EQ(info.fingerprintsEnrolled, e.fingerprintsEnrolled);
    EXPECT_EQ(info.numericKeypad, e.numericKeypad);
    EXPECT_EQ(info.modelId, e.modelId);
    EXPECT_EQ(info.firmwareVersion, e.firmwareVersion);
}

// Model and firmware are read high byte first: 12 34 56 78 gives 0x12345678 and 01 02 03 gives
// 0x010203. The last two cases complement each other: one sets the bits that carry meaning, the
// other sets just the unused ones, which must change nothing. There FIDO still reads 1, since its
// disable bit is clear in 0xFC.
INSTANTIATE_TEST_SUITE_P(Blocks, InfoBlockTest,
                         ::testing::Values(
                             // OTP stays off without capability 0x04 even though its disable bit is clear.
                             InfoCase{"documented example",
                                      {0x00, 0x8A, 0x12, 0x34, 0x56, 0x78, 0x01, 0x02, 0x03, 0x01},
                                      flags(1, 0, 1, 1, 0, 0, 1, 1, 0, 0, 0, 0x12345678, 0x010203)},
                             InfoCase{"both interfaces disabled",
                                      {0x03, 0x04, 0, 0, 0, 0, 0, 0, 0, 0},
                                      flags(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0)},
                             InfoCase{"only the first disabled",
                                      {0x01, 0x04, 0, 0, 0, 0, 0, 0, 0, 0},
                                      flags(0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0)},
                             InfoCase{"every capability and state bit",
                                      {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x0F},
                                      flags(1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0xFFFFFFFF, 0xFFFFFF)},
                             InfoCase{"unused bits set alone",
                                      {0xFC, 0x21, 0, 0, 0, 0, 0, 0, 0, 0xF0},
                                      flags(1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0)}),
                         [](const ::testing::TestParamInfo<InfoCase>& info) {
                             std::string name = info.param.what;
                             for (char& c : name) {
                                 // GoogleTest accepts letters, digits and underscores in these
                                 // names, so "documented example" becomes "documented_example".
                                 // The cast matters because isalnum is undefined for negative char
                                 // values. Descriptions must still differ after the replacement.
                                 if (!std::isalnum(static_cast<unsigned char>(c))) {
                                     c = '_';
                                 }
                             }
                             return name;
                         });

// Byte 1 announces the length and the serial starts at byte 2. A length of 5 with four bytes
// behind it is refused, while a length of 0 is a valid, empty serial.
TEST(IdentifierReplyTest, LengthByteBoundsTheSerial)
{
    struct Case
    {
        std::vector<std::uint8_t> data;
        bool ok;
        std::string serial;
    };
    const Case cases[] = {
        {{0xD1, 0x04, 'A', 'B', 'C', 'D'}, true, "ABCD"},
        {{0xD1, 0x02, 'A', 'B', 'C', 'D'}, true, "AB"}, // trailing bytes ignored
        {{0xD1, 0x05, 'A', 'B', 'C', 'D'}, false, ""},  // announces more than it carries
        {{0xD1}, false, ""},
        {{0xD1, 0x00}, true, ""},
    };
    for (const Case& c : cases) {
        DeviceInfo info{};
        EXPECT_EQ(ReadSerialByLength(c.data.data(), c.data.size(), info), c.ok);
        // Built from pointer and length, so no terminator is needed; for a refused reply the
        // length must have stayed 0.
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(info.serialNumber), info.serialLength), c.serial);
    }
}

TEST(IdentifierReplyTest, SerialIsCutToItsField)
{
    // The length byte is honest here: 40 bytes do follow, so the cut comes from the field's size
    // and not from a short reply.
    std::vector<std::uint8_t> data = {0xD1, 40};
    for (int i = 0; i < 40; ++i) {
        // Letters run from a to z and start again at index 26, so a copy from a wrong offset shows
        // up in the comparison.
        data.push_back(static_cast<std::uint8_t>('a' + i % 26));
    }
    DeviceInfo byLength{};
    DeviceInfo toEnd{};
    ASSERT_TRUE(ReadSerialByLength(data.data(), data.size(), byLength));
    ASSERT_TRUE(ReadSerialToEnd(data.data(), data.size(), toEnd));
    EXPECT_EQ(byLength.serialLength, kSerialNumberSize);
    EXPECT_EQ(toEnd.serialLength, kSerialNumberSize);
    // The first bytes are the ones kept, counted from behind the tag and the length byte.
    EXPECT_EQ(std::memcmp(byLength.serialNumber, data.data() + 2, kSerialNumberSize), 0);
}

} // namespace
