// Device information, the interface switch and the key's random source, on both interface
// kinds of a simulated key.
#include "sim_key_fixture.h"

#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <thread>

namespace {

// Empty, but needed: TEST_P takes its suite from a class, and a suite of its own keeps these tests
// on the fixture's unchanged configuration.
class DeviceInfoTest : public SimKeyTest
{
};

TEST_P(DeviceInfoTest, ReadsIdentityAndCapabilities)
{
    // The expectations come from the configuration the simulated key was built with, so they
    // follow it when its defaults change.
    const sim::KeyConfig c = config();
    DeviceInfo info{};
    ASSERT_EQ(GetDeviceInfo(m_handle, &info), kResultOk);
    EXPECT_EQ(info.interfaceKind, kind());
    EXPECT_EQ(info.pathLength, static_cast<int>(std::strlen(info.path)));
    EXPECT_EQ(GetInterfaceKind(info.path), kind());
    // The serial number is compared by pointer and length, so the test does not rely on a
    // terminator behind it.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(info.serialNumber), info.serialLength),
              c.serialNumber);
    // The version is packed into one integer, one byte each for minor and patch: 1.2.3 would read
    // as 0x010203, which is 66051.
    EXPECT_EQ(info.firmwareVersion, (c.firmware.major << 16) | (c.firmware.minor << 8) | c.firmware.patch);
    EXPECT_EQ(info.modelId, c.modelId);
    EXPECT_EQ(info.fidoEnabled, 1);
    EXPECT_EQ(info.otpEnabled, 1);
    EXPECT_EQ(info.totpSupported, 1);
    EXPECT_EQ(info.nfc, c.nfc ? 1 : 0);
    EXPECT_EQ(info.pinSet, 0);
    EXPECT_EQ(info.fingerprintSensor, 0);
}

TEST_P(DeviceInfoTest, PinStateShowsInTheBlock)
{
    // The PIN is set in the key's model directly, not by a command, so the test depends on nothing
    // but the read that follows.
    m_key->model().setPin("1234");
    DeviceInfo info{};
    ASSERT_EQ(GetDeviceInfo(m_handle, &info), kResultOk);
    EXPECT_EQ(info.pinSet, 1);
    EXPECT_EQ(info.pinBlocked, 0);
}

TEST_P(DeviceInfoTest, SeedsAreBase32FromTheKeysRandomSource)
{
    // A set keeps equal seeds once, so three entries at the end mean that all three differ.
    std::set<std::string> seeds;
    for (int i = 0; i < 3; ++i) {
        char text[kOtpSeedTextSize];
        int length = 0;
        ASSERT_EQ(GenerateOtpSeed(m_handle, text, &length), kResultOk);
        // Base32 carries 5 bits a character, so 32 characters hold 160 bits, or 20 bytes, with no
        // padding. A '=' would also fail the alphabet check below.
        ASSERT_EQ(length, 32);
        ASSERT_EQ(std::strlen(text), 32u);
        EXPECT_EQ(std::string(text).find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ234567"), std::string::npos)
            << text;
        seeds.insert(text);
    }
    EXPECT_EQ(seeds.size(), 3u);
    // Three commands for three seeds: each seed is fetched from the key anew, not cut from an
    // earlier answer.
    EXPECT_EQ(wire::Apdus(recorder().sent(), 0x00, 0x84, 0x00, 0x00).size(), 3u);
}

TEST_P(DeviceInfoTest, ChallengeCounts)
{
    std::uint8_t buffer[32] = {};
    const int result16 = GetChallenge(m_handle, buffer, 16);
    if (kind() == kInterfaceCtaphid) {
        // Over CTAPHID only 32 bytes are accepted, refused before anything is sent.
        EXPECT_EQ(result16, kResultInvalidArgument);
        EXPECT_TRUE(recorder().sent().empty());
    } else {
        EXPECT_EQ(result16, kResultOk);
    }
    // 32 bytes is the count that both interface kinds accept, so a caller that does not know the
    // kind should ask for that.
    EXPECT_EQ(GetChallenge(m_handle, buffer, 32), kResultOk);
}

TEST_P(DeviceInfoTest, UnknownHandleIsRefusedBeforeAnyIo)
{
    // A handle well away from the one the fixture opened, standing for one that was not given out.
    const DeviceHandle never = m_handle + 1000;
    DeviceInfo info{};
    char seed[kOtpSeedTextSize];
    int length = 0;
    EXPECT_EQ(GetDeviceInfo(never, &info), kResultInvalidArgument);
    EXPECT_EQ(SetDeviceInterfaces(never, 1, 1), kResultInvalidArgument);
    EXPECT_EQ(GenerateOtpSeed(never, seed, &length), kResultInvalidArgument);
    EXPECT_EQ(ListTotpAccounts(never, nullptr, nullptr), kResultInvalidArgument);
    // The seed buffer only lends its space for the token. The call is refused, so nothing is
    // expected in it.
    EXPECT_EQ(GetPinToken(never, "1234", reinterpret_cast<std::uint8_t*>(seed)), kResultInvalidArgument);
    EXPECT_EQ(DeleteHotpSecret(never), kResultInvalidArgument);
    // Checked before the last two calls, so the zero covers exactly the six refused commands, over
    // output and feature reports alike.
    EXPECT_EQ(recorder().counts().outputReports + recorder().counts().featureSent, 0);
    // The "no device" value and a null result pointer give the transport error, not the invalid
    // argument an unknown handle gives. Callers that compare codes must keep the two apart.
    EXPECT_EQ(GetDeviceInfo(kNoDevice, &info), kResultTransportError);
    EXPECT_EQ(GetDeviceInfo(m_handle, nullptr), kResultTransportError);
}

// A TEST_P suite runs nothing until it is instantiated, so each fixture class here needs a line
// like this.
KW_BOTH_KINDS(DeviceInfoTest);

// A key that only stores the interface bits, so that one handle serves every switch.
class StoredInterfaceSwitchTest : public SimKeyTest
{
protected:
    sim::KeyConfig config() const override
    {
        sim::KeyConfig c;
        c.reenumerateAfterSwitch = false;
        return c;
    }
};

TEST_P(StoredInterfaceSwitchTest, SendsTheDisableBits)
{
    struct Case
    {
        int enableFirst;
        int enableSecond;
        std::uint8_t bits;
    };
    // The bits name what is switched off, the reverse of the arguments: enabling only the first
    // (FIDO) stores 0x02, only the second (OTP) 0x01, both 0x00. The cases run in turn on one key,
    // each overwriting the bits of the one before.
    for (const Case c : {Case{1, 0, 0x02}, Case{0, 1, 0x01}, Case{1, 1, 0x00}}) {
        ASSERT_EQ(SetDeviceInterfaces(m_handle, c.enableFirst, c.enableSecond), kResultOk);
        EXPECT_EQ(m_key->model().state().interfaceBits, c.bits);
        DeviceInfo info{};
        ASSERT_EQ(GetDeviceInfo(m_handle, &info), kResultOk);
        EXPECT_EQ(info.fidoEnabled, c.enableFirst);
        EXPECT_EQ(info.otpEnabled, c.enableSecond);
    }
}

KW_BOTH_KINDS(StoredInterfaceSwitchTest);

// After an accepted switch the key leaves the bus and comes back under new paths, listing
// its CTAPHID interface only while FIDO is on.
class ReenumerationTest : public SimKeyTest
{
protected:
    sim::KeyConfig config() const override
    {
        sim::KeyConfig c;
        c.reenumerateDelayMs = 50;
        // The gap spans about sixty of the 5 ms polls in waitForReturn, so the empty listing is
        // not missed between two of them.
        c.reenumerateGapMs = 300;
        return c;
    }

    // Waits for the listing to empty, then to fill again; returns the new paths.
    std::vector<std::string> waitForReturn()
    {
        // Waits for a listing with entries when given true and for an empty one when given false.
        // It gives up after 1000 polls, at least five seconds.
        const auto waitFor = [this](bool listed) {
            for (int i = 0; i < 1000; ++i) {
                if (enumerate().empty() != listed) {
                    return true;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            return false;
        };
        // The empty listing has to be seen first, or the old paths would pass for the return. A
        // timeout is recorded without ending the test; the caller's check on the number of paths
        // does that.
        EXPECT_TRUE(waitFor(false)) << "the key never left";
        EXPECT_TRUE(waitFor(true)) << "the key never came back";
        return enumerate();
    }
};

TEST_P(ReenumerationTest, ComesBackUnderNewPathsWithTheInterfacesThatAreOn)
{
    const std::vector<std::string> before = enumerate();
    ASSERT_EQ(before.size(), 2u);
    ASSERT_EQ(SetDeviceInterfaces(m_handle, 0, 1), kResultOk);
    const std::vector<std::string> fidoOff = waitForReturn();
    ASSERT_EQ(fidoOff.size(), 1u);
    EXPECT_EQ(GetInterfaceKind(fidoOff[0].c_str()), kInterfaceFeature);
    EXPECT_NE(fidoOff[0], before[0]);

    DeviceHandle reopened = kNoDevice;
    // The old handle belongs to a path that is gone, so the second switch goes through a new one.
    // Only the feature interface is listed now, so this holds for the CTAPHID run too.
    ASSERT_EQ(OpenDevice(fidoOff[0].c_str(), &reopened), kResultOk);
    DeviceInfo info{};
    ASSERT_EQ(GetDeviceInfo(reopened, &info), kResultOk);
    EXPECT_EQ(info.fidoEnabled, 0);
    ASSERT_EQ(SetDeviceInterfaces(reopened, 1, 1), kResultOk);
    const std::vector<std::string> bothOn = waitForReturn();
    ASSERT_EQ(bothOn.size(), 2u);
    // No path may be reused, neither from the first listing nor from the one in between.
    for (const std::string& path : bothOn) {
        EXPECT_EQ(std::count(before.begin(), before.end(), path), 0) << path;
        EXPECT_NE(path, fidoOff[0]);
    }
}

KW_BOTH_KINDS(ReenumerationTest);

// A model without an account store, by its product identifier.
class ModelWithoutTotpTest : public SimKeyTest
{
protected:
    sim::KeyConfig config() const override
    {
        sim::KeyConfig c;
        // Everything else stays at its default, so the product identifier alone makes the
        // difference.
        c.productId = 0x0010;
        return c;
    }
};

TEST_P(ModelWithoutTotpTest, ReportsNoAccountStoreWhateverTheKeySays)
{
    DeviceInfo info{};
    ASSERT_EQ(GetDeviceInfo(m_handle, &info), kResultOk);
    EXPECT_EQ(info.totpSupported, 0);
}

KW_BOTH_KINDS(ModelWithoutTotpTest);

// Older firmware answers the identifier read only under the second vendor command.
class SecondIdentifierCommandTest : public SimKeyTest
{
protected:
    sim::KeyConfig config() const override
    {
        sim::KeyConfig c;
        c.identifierOnSecondCommand = true;
        return c;
    }
};

TEST_P(SecondIdentifierCommandTest, SerialStillRead)
{
    DeviceInfo info{};
    ASSERT_EQ(GetDeviceInfo(m_handle, &info), kResultOk);
    // The default serial number is the right one to expect, as config() changes only which command
    // answers.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(info.serialNumber), info.serialLength),
              sim::KeyConfig{}.serialNumber);
}

KW_BOTH_KINDS(SecondIdentifierCommandTest);

// A sensor outside biometric mode: the maker's listing fills the record.
class VendorSensorInfoTest : public SimKeyTest
{
protected:
    sim::KeyConfig config() const override
    {
        sim::KeyConfig c;
        c.fingerprintSensor = true;
        return c;
    }
    sim::KeyState state() const override
    {
        sim::KeyState s;
        // The second fingerprint has no name, which makes the reader supply one from its
        // identifier.
        s.fingerprints = {{3, "thumb"}, {9, ""}};
        return s;
    }
};

TEST_P(VendorSensorInfoTest, ListsFingerprintsAndMarksThemEnrolled)
{
    DeviceInfo info{};
    ASSERT_EQ(GetDeviceInfo(m_handle, &info), kResultOk);
    EXPECT_EQ(info.bioMode, 0);
    EXPECT_EQ(GetBioMode(m_handle), 0);
    ASSERT_EQ(info.fingerprints.count, 2);
    EXPECT_EQ(info.fingerprints.entries[0].id, 3);
    EXPECT_STREQ(info.fingerprints.entries[0].friendlyName, "thumb");
    // The made-up name pads the identifier to two digits: 9 becomes "Fingerprint09".
    EXPECT_STREQ(info.fingerprints.entries[1].friendlyName, "Fingerprint09");
    // A flag, not a count: two fingerprints still give 1.
    EXPECT_EQ(info.fingerprintsEnrolled, 1);
}

KW_BOTH_KINDS(VendorSensorInfoTest);

} // namespace
