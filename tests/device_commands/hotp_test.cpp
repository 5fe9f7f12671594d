// The HOTP slot: encrypted writes and clears, and the two typing options, on both kinds.
#include "sim_key_fixture.h"

#include <string>

namespace {

// RFC 4226's test secret "12345678901234567890" in Base32.
const std::string kRfcSecret = "GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ";

class HotpTest : public SimKeyTest
{
protected:
    // The slot-write APDU as it travelled (80 C5 00 00 ...).
    wire::Bytes writeApdu()
    {
        const auto writes = wire::Apdus(recorder().sent(), 0x80, 0xC5, 0x00, 0x00);
        EXPECT_EQ(writes.size(), 1u);
        return writes.empty() ? wire::Bytes{} : writes.back().payload;
    }
};

TEST_P(HotpTest, WrittenSecretIsWhatTheKeyTypes)
{
    ASSERT_EQ(WriteHotpSecret(m_handle, kRfcSecret.c_str(), static_cast<int>(kRfcSecret.size()), 6),
              kResultOk);
    const sim::HotpSlot slot = m_key->model().state().hotp;
    EXPECT_EQ(slot.digits, 6);
    EXPECT_EQ(std::string(slot.secret.bytes().begin(), slot.secret.bytes().end()), "12345678901234567890");
    // RFC 4226, counter 0 and 1.
    EXPECT_EQ(m_key->model().typeHotpCode().value_or(""), "755224");
    EXPECT_EQ(m_key->model().typeHotpCode().value_or(""), "287082");

    // A 22-byte record pads to 32 bytes: Lc 96, 101 bytes in all (108 with the CTAPHID header).
    const wire::Bytes apdu = writeApdu();
    EXPECT_EQ(apdu.size(), 101u);
    ASSERT_GE(apdu.size(), 5u);
    EXPECT_EQ(apdu[4], 96);
}

TEST_P(HotpTest, ClearingSendsAnEmptyRecord)
{
    ASSERT_EQ(WriteHotpSecret(m_handle, kRfcSecret.c_str(), static_cast<int>(kRfcSecret.size()), 8),
              kResultOk);
    recorder().clear();
    ASSERT_EQ(DeleteHotpSecret(m_handle), kResultOk);
    EXPECT_FALSE(m_key->model().state().hotp.configured());
    const wire::Bytes apdu = writeApdu();
    ASSERT_GE(apdu.size(), 5u);
    EXPECT_EQ(apdu[4], 80); // 2-byte record padded to 16, behind the 64-byte public key
    DeviceInfo info{};
    ASSERT_EQ(GetDeviceInfo(m_handle, &info), kResultOk);
    EXPECT_EQ(info.hotpConfigured, 0);
}

// Text that decodes to no byte would write an empty secret, which the key then takes as its
// HOTP secret: refused before anything travels, and the slot keeps what it held.
TEST_P(HotpTest, SecretThatDecodesToNothingIsRefused)
{
    ASSERT_EQ(WriteHotpSecret(m_handle, kRfcSecret.c_str(), static_cast<int>(kRfcSecret.size()), 6),
              kResultOk);
    recorder().clear();
    // Lower case is not Base32; one character is five bits, short of a byte.
    for (const std::string text : {"gezdgnbv", "A", "=", "A=======", "========", " ", "-", ""}) {
        EXPECT_EQ(WriteHotpSecret(m_handle, text.c_str(), static_cast<int>(text.size()), 6),
                  kResultInvalidArgument)
            << '"' << text << '"';
    }
    const wire::ReportCounts counts = recorder().counts();
    EXPECT_EQ(counts.outputReports + counts.featureSent, 0);
    const sim::HotpSlot slot = m_key->model().state().hotp;
    EXPECT_EQ(std::string(slot.secret.bytes().begin(), slot.secret.bytes().end()), "12345678901234567890");
}

TEST_P(HotpTest, RefusedBeforeAnyIo)
{
    const std::string tooLong(104, 'A'); // 65 bytes
    const std::string longest(103, 'A'); // 64 bytes, with a lone trailing character ignored
    EXPECT_EQ(WriteHotpSecret(m_handle, tooLong.c_str(), static_cast<int>(tooLong.size()), 6),
              kResultInvalidArgument);
    EXPECT_EQ(WriteHotpSecret(m_handle, nullptr, 0, 6), kResultInvalidArgument);
    EXPECT_EQ(WriteHotpSecret(m_handle, kRfcSecret.c_str(), static_cast<int>(kRfcSecret.size()), 7),
              kResultInvalidArgument);
    const wire::ReportCounts counts = recorder().counts();
    EXPECT_EQ(counts.outputReports + counts.featureSent, 0);
    EXPECT_EQ(WriteHotpSecret(m_handle, longest.c_str(), static_cast<int>(longest.size()), 6), kResultOk);
    EXPECT_EQ(m_key->model().state().hotp.secret.bytes().size(), 64u);
}

TEST_P(HotpTest, TypingOptions)
{
    SetHotpOption(m_handle, 1);
    EXPECT_TRUE(m_key->model().state().enterAfterHotp);
    SetHotpOption(m_handle, 0);
    EXPECT_FALSE(m_key->model().state().enterAfterHotp);
    const auto items = wire::Apdus(recorder().sent(), 0x80, 0xC5, 0x02, 0x02);
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].payload, (wire::Bytes{0x80, 0xC5, 0x02, 0x02, 0x01, 0x00}));
    EXPECT_EQ(items[1].payload, (wire::Bytes{0x80, 0xC5, 0x02, 0x02, 0x01, 0x01}));

    ASSERT_EQ(SetNumericKeypad(m_handle, 1), kResultOk);
    EXPECT_TRUE(m_key->model().state().numericKeypad);
    ASSERT_EQ(SetNumericKeypad(m_handle, 0), kResultOk);
    EXPECT_FALSE(m_key->model().state().numericKeypad);
}

KW_BOTH_KINDS(HotpTest);

} // namespace
