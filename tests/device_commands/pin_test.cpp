// The FIDO2 PIN protocol and the reset, on both interface kinds of a simulated key.
#include "sim_key_fixture.h"

#include <functional>
#include <string>
#include <vector>

namespace {

const std::uint8_t* bytes(const std::string& text)
{
    return reinterpret_cast<const std::uint8_t*>(text.data());
}

int setPin(DeviceHandle handle, const std::string& pin)
{
    return SetPin(handle, bytes(pin), static_cast<int>(pin.size()));
}

int changePin(DeviceHandle handle, const std::string& current, const std::string& next)
{
    return ChangePin(handle, bytes(current), static_cast<int>(current.size()), bytes(next),
                     static_cast<int>(next.size()));
}

int tokenFor(DeviceHandle handle, const std::string& pin)
{
    std::uint8_t token[kPinTokenSize] = {};
    return GetPinToken(handle, pin.c_str(), token);
}

class PinTest : public SimKeyTest
{
};

// The CTAP2 messages as they travel: CTAPHID CBOR messages on a CTAPHID interface, the
// tunnel APDU 80 C5 03 00 with a one-byte Lc on the feature-report interface.
TEST_P(PinTest, MessagesHaveTheirExactLengths)
{
    ASSERT_EQ(setPin(m_handle, "1234"), kResultOk);
    ASSERT_EQ(changePin(m_handle, "1234", "56789"), kResultOk);
    ASSERT_EQ(tokenFor(m_handle, "56789"), kResultOk);

    const std::vector<std::size_t> messageLengths = {171, 190, 104};
    const std::vector<std::uint8_t> subCommands = {0x03, 0x04, 0x05};
    const auto tunnelled = wire::Apdus(recorder().sent(), 0x80, 0xC5, 0x03, 0x00);
    if (kind() == kInterfaceCtaphid) {
        const auto cbor = wire::Commands(recorder().sent(), 0x90);
        ASSERT_EQ(cbor.size(), messageLengths.size());
        for (std::size_t i = 0; i < cbor.size(); ++i) {
            EXPECT_EQ(cbor[i].payload.size(), messageLengths[i]);
            EXPECT_EQ(cbor[i].payload[5], subCommands[i]);
        }
        // getKeyAgreement travels in the tunnel APDU under vendor command 0xC1: 11 bytes.
        ASSERT_EQ(tunnelled.size(), 3u);
        for (const auto& message : tunnelled) {
            EXPECT_EQ(message.command, 0xC1);
            EXPECT_EQ(message.payload,
                      (wire::Bytes{0x80, 0xC5, 0x03, 0x00, 0x06, 0x06, 0xA2, 0x01, 0x01, 0x02, 0x02}));
        }
        return;
    }
    ASSERT_EQ(tunnelled.size(), 6u);
    for (std::size_t i = 0; i < messageLengths.size(); ++i) {
        const auto& keyAgreement = tunnelled[2 * i].payload;
        const auto& message = tunnelled[2 * i + 1].payload;
        EXPECT_EQ(keyAgreement.size(), 11u);
        ASSERT_EQ(message.size(), messageLengths[i] + 5);
        EXPECT_EQ(message[4], messageLengths[i]); // one-byte Lc: 0xAB, 0xBE, 0x68
        EXPECT_EQ(message[10], subCommands[i]);
    }
}

// The key decrypts the new PIN and keeps its hash: a token for that PIN proves both ends of
// the padding agree, at the shortest and the longest PIN (63 bytes, ending in the padding's
// zero).
TEST_P(PinTest, ShortestAndLongestPinsRoundTrip)
{
    const std::string longest(kMaxPinLength, 'p');
    ASSERT_EQ(setPin(m_handle, "1234"), kResultOk);
    EXPECT_EQ(tokenFor(m_handle, "1234"), kResultOk);
    ASSERT_EQ(changePin(m_handle, "1234", longest), kResultOk);
    EXPECT_EQ(tokenFor(m_handle, longest), kResultOk);
    EXPECT_EQ(tokenFor(m_handle, "1234"), kCtap2PinInvalid);
}

TEST_P(PinTest, InvalidArgumentsAreRefusedBeforeAnyIo)
{
    const std::string tooLong(kMaxPinLength + 1, 'x');
    std::uint8_t token[kPinTokenSize];
    EXPECT_EQ(setPin(m_handle, tooLong), kResultInvalidArgument);
    EXPECT_EQ(setPin(m_handle, ""), kResultInvalidArgument);
    EXPECT_EQ(SetPin(m_handle, nullptr, 4), kResultInvalidArgument);
    EXPECT_EQ(changePin(m_handle, "1234", tooLong), kResultInvalidArgument);
    EXPECT_EQ(changePin(m_handle, "", "1234"), kResultInvalidArgument);
    EXPECT_EQ(GetPinToken(m_handle, nullptr, token), kResultInvalidArgument);
    EXPECT_EQ(GetPinToken(m_handle, "1234", nullptr), kResultInvalidArgument);
    EXPECT_EQ(changePin(m_handle, tooLong, "1234"), kResultInvalidArgument);
    EXPECT_EQ(tokenFor(m_handle, tooLong), kResultInvalidArgument);
    const wire::ReportCounts counts = recorder().counts();
    EXPECT_EQ(counts.outputReports + counts.featureSent, 0);
}

TEST_P(PinTest, WrongPinsCountDown)
{
    ASSERT_EQ(setPin(m_handle, "1234"), kResultOk);
    // Two wrong PINs in a row are refused as invalid, the third blocks PIN use until the
    // key is plugged in again, even for the right PIN.
    EXPECT_EQ(changePin(m_handle, "0000", "9999"), kCtap2PinInvalid);
    EXPECT_EQ(tokenFor(m_handle, "0000"), kCtap2PinInvalid);
    EXPECT_EQ(tokenFor(m_handle, "0000"), kCtap2PinAuthBlocked);
    EXPECT_EQ(tokenFor(m_handle, "1234"), kCtap2PinAuthBlocked);
    replugKey();
    EXPECT_EQ(tokenFor(m_handle, "1234"), kResultOk);
}

TEST_P(PinTest, LastRetryBlocksThePin)
{
    m_key->model().setPin("1234");
    sim::KeyState s = m_key->model().state();
    s.pinRetries = 1;
    m_key->model().setState(s);
    EXPECT_EQ(tokenFor(m_handle, "0000"), kCtap2PinBlocked);
    EXPECT_EQ(tokenFor(m_handle, "1234"), kCtap2PinBlocked);
    DeviceInfo info{};
    ASSERT_EQ(GetDeviceInfo(m_handle, &info), kResultOk);
    EXPECT_EQ(info.pinBlocked, 1);
}

KW_BOTH_KINDS(PinTest);

class ResetTest : public SimKeyTest
{
protected:
    sim::KeyConfig config() const override
    {
        sim::KeyConfig c;
        c.userTimeoutMs = 300;
        return c;
    }
};

TEST_P(ResetTest, PressedWithinTheWindowClearsThePin)
{
    m_key->model().setPin("1234");
    ASSERT_EQ(ResetDevice(m_handle), kResultOk);
    DeviceInfo info{};
    ASSERT_EQ(GetDeviceInfo(m_handle, &info), kResultOk);
    EXPECT_EQ(info.pinSet, 0);
}

TEST_P(ResetTest, RefusalsAreMapped)
{
    struct Case
    {
        const char* what;
        bool userActs;
        std::int64_t millisSincePowerUp;
        int expected;
    };
    const Case cases[] = {
        {"too long after power-up", true, 60000, kResultResetNotAllowed},
        {"button never pressed", false, 0, kResultResetTimedOut},
    };
    for (const Case& c : cases) {
        m_key->model().setPin("1234");
        user().setPolicy({c.userActs, 0});
        m_key->model().setMillisSincePowerUp(c.millisSincePowerUp);
        EXPECT_EQ(ResetDevice(m_handle), c.expected) << c.what;
        EXPECT_EQ(tokenFor(m_handle, "1234"), kResultOk) << c.what << ": the PIN survives";
    }
}

KW_BOTH_KINDS(ResetTest);

// Firmware that ends a tunnelled CTAP2 error with status word 6F00 instead of 9000: the CTAP2
// status still decides the result, so the pages can tell a wrong PIN or a reset refusal.
class TunnelErrorStatusWordTest : public SimKeyTest
{
protected:
    sim::KeyConfig config() const override
    {
        sim::KeyConfig c;
        c.userTimeoutMs = 300;
        c.tunnelErrorsWith6F00 = true;
        return c;
    }
};

TEST_P(TunnelErrorStatusWordTest, CtapStatusWinsOverTheStatusWord)
{
    struct Case
    {
        const char* what;
        std::function<int()> command;
        int expected;
    };
    const Case cases[] = {
        {"reset long after power-up",
         [this] {
             m_key->model().setMillisSincePowerUp(60000);
             return ResetDevice(m_handle);
         },
         kResultResetNotAllowed},
        {"reset without a press",
         [this] {
             m_key->model().setMillisSincePowerUp(0);
             user().setPolicy({false, 0});
             return ResetDevice(m_handle);
         },
         kResultResetTimedOut},
        {"a first PIN over an existing one", [this] { return setPin(m_handle, "5678"); },
         kResultProtocolError},
        {"a token for a wrong PIN", [this] { return tokenFor(m_handle, "0000"); }, kCtap2PinInvalid},
        {"a second wrong PIN", [this] { return tokenFor(m_handle, "0000"); }, kCtap2PinInvalid},
        {"a third wrong PIN in a row", [this] { return tokenFor(m_handle, "0000"); }, kCtap2PinAuthBlocked},
    };
    m_key->model().setPin("1234");
    for (const Case& c : cases) {
        EXPECT_EQ(c.command(), c.expected) << c.what;
    }
}

INSTANTIATE_TEST_SUITE_P(FeatureReports, TunnelErrorStatusWordTest, ::testing::Values(kInterfaceFeature),
                         KindName);

} // namespace
