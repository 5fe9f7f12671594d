// Keys that answer with short, mis-framed or truncated replies: every command gives an error
// (never a success without its data) and leaves pass-through mode off.
#include "crypto/crypto_facade.h"
#include "device/apdu_exchange.h"
#include "device/device_commands.h"
#include "device/device_context.h"
#include "device_access/device_test_fixture.h"

#include <string>
#include <vector>

namespace {

using fakehid::Bytes;

constexpr std::uint32_t kChannel = 0x01020304;

Bytes withStatusWord(Bytes data, std::uint16_t sw = 0x9000)
{
    data.push_back(static_cast<std::uint8_t>(sw >> 8));
    data.push_back(static_cast<std::uint8_t>(sw));
    return data;
}

// One listed account record with a six-digit code: 39 bytes.
Bytes accountRecord(std::uint8_t type, int index)
{
    const std::string issuer = "Issuer" + std::to_string(1000 + index);
    const std::string name = "account" + std::to_string(1000000 + index);
    Bytes r = {type, 0xC1, 0, 30, 6, 0, static_cast<std::uint8_t>(issuer.size())};
    r.insert(r.end(), issuer.begin(), issuer.end());
    r.push_back(static_cast<std::uint8_t>(name.size()));
    r.insert(r.end(), name.begin(), name.end());
    r.insert(r.end(), {6, '1', '2', '3', '4', '5', '6'});
    return r;
}

class MalformedFeatureReplyTest : public DeviceLayerTest
{
protected:
    void SetUp() override
    {
        DeviceLayerTest::SetUp();
        m_handle = plugAndOpen(m_key, 0x0022, 0);
        ASSERT_EQ(GetInterfaceKind(pathOf(*m_key).c_str()), kInterfaceFeature);
    }

    // Requests the host sent, reassembled from the chunks.
    int requestsSent() const
    {
        int complete = 0;
        for (const fakehid::Report& chunk : m_key->featuresSent()) {
            complete += (chunk[1] & 0x20) == 0 ? 1 : 0;
        }
        return complete;
    }

    std::shared_ptr<fakehid::FakeKey> m_key;
    DeviceHandle m_handle = kNoDevice;
};

TEST_F(MalformedFeatureReplyTest, ShortRepliesAreErrors)
{
    struct Case
    {
        const char* what;
        Bytes reply;
        std::function<int(DeviceHandle)> command;
        int expected;
    };
    char code[kAccountCodeSize];
    std::uint8_t random[32];
    const Case cases[] = {
        {"information block of 5 bytes", withStatusWord({0, 0x04, 1, 2, 3}),
         [](DeviceHandle h) {
             DeviceInfo info{};
             return GetDeviceInfo(h, &info);
         },
         kResultProtocolError},
        {"code reply without a code", withStatusWord({1, 0xC1, 0, 30, 6, 0, 1, 'I', 1, 'n'}),
         [&code](DeviceHandle h) { return CalculateTotp(h, "n", "I", 30, code, sizeof code); },
         kResultProtocolError},
        {"touch code longer than its reply", withStatusWord({8, '1', '2'}),
         [&code](DeviceHandle h) { return CalculateTotpAfterTouch(h, "n", "I", code, sizeof code); },
         kResultProtocolError},
        {"agreement key of 10 bytes", withStatusWord(Bytes(10, 1)),
         [](DeviceHandle h) { return AddTotpAccount(h, "n", "I", "GEZDGNBV", kOtpTypeTotp, 1, 30, 6, 0); },
         kResultProtocolError},
        {"challenge of 4 bytes", withStatusWord({1, 2, 3, 4}),
         [&random](DeviceHandle h) { return GetChallenge(h, random, 32); }, kResultProtocolError},
        {"verify reply of 1 byte", withStatusWord({0}),
         [&random](DeviceHandle h) {
             int retries = 0;
             return VerifyFingerprint(h, random, &retries);
         },
         kResultProtocolError},
        {"status word only",
         {0x90},
         [&code](DeviceHandle h) { return CalculateTotp(h, "n", "I", 30, code, sizeof code); },
         kResultProtocolError},
        {"listing refused", withStatusWord({}, 0x6982),
         [](DeviceHandle h) { return ListTotpAccounts(h, nullptr, nullptr); }, StatusWordResult(0x6982)},
    };
    SetBioMode(m_handle, 0);
    for (const Case& c : cases) {
        fakehid::AnswerFeature(*m_key, c.reply);
        EXPECT_EQ(c.command(m_handle), c.expected) << c.what;
    }
}

// A listing that ends inside a record lost part of itself on the way: an error and no records,
// never a shorter list.
TEST_F(MalformedFeatureReplyTest, ListingCutShortIsAnError)
{
    Bytes stream = accountRecord(1, 0);
    const Bytes second = accountRecord(1, 1);
    stream.insert(stream.end(), second.begin(), second.begin() + 20);
    fakehid::AnswerFeature(*m_key, withStatusWord(stream));
    TotpAccountList list{};
    int count = -1;
    EXPECT_EQ(ListTotpAccounts(m_handle, &list, &count), kResultProtocolError);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(list.count, 0);
}

// A key that always says more follows: the host stops once its working buffer is full and
// keeps the first 50 whole records.
TEST_F(MalformedFeatureReplyTest, EndlessListingIsCutAtItsBounds)
{
    Bytes part;
    for (int i = 0; i < 51; ++i) {
        const Bytes record = accountRecord(1, i);
        part.insert(part.end(), record.begin(), record.end());
    }
    part[0] |= 0x80;
    ASSERT_EQ(part.size(), 51u * 39u);
    fakehid::AnswerFeature(*m_key, withStatusWord(part));
    TotpAccountList list{};
    int count = -1;
    ASSERT_EQ(ListTotpAccounts(m_handle, &list, &count), kResultOk);
    EXPECT_EQ(count, kMaxTotpAccounts);
    EXPECT_STREQ(list.accounts[49].name, "account1000049");
    EXPECT_EQ(list.accounts[49].isTotp, 1);
    // 8192 bytes take five parts of 1989.
    EXPECT_EQ(requestsSent(), 5);
}

TEST_F(MalformedFeatureReplyTest, MalformedFingerprintListings)
{
    SetBioMode(m_handle, 1);
    std::uint8_t token[kPinTokenSize] = {};
    FingerprintList list{};
    // Status 0, then an array that promises more than the reply holds.
    fakehid::AnswerFeature(*m_key, withStatusWord({0x00, 0xA1, 0x07, 0x99, 0xFF, 0xFF}));
    EXPECT_EQ(EnumerateFingerprints(m_handle, &list, token), kResultProtocolError);
    // The tunnel answer carries no CTAP2 status byte at all.
    fakehid::AnswerFeature(*m_key, withStatusWord({}));
    EXPECT_EQ(EnumerateFingerprints(m_handle, &list, token), kResultProtocolError);
    SetBioMode(m_handle, 0);
    EXPECT_EQ(list.count, 0);
}

// A CTAPHID key scripted per command: INIT, the tunnel APDU under 0xC1 and CTAP2 messages.
class MalformedCtaphidReplyTest : public DeviceLayerTest
{
protected:
    void SetUp() override
    {
        DeviceLayerTest::SetUp();
        m_handle = plugAndOpen(m_key, 0x0022, 1);
        ASSERT_EQ(GetInterfaceKind(pathOf(*m_key).c_str()), kInterfaceCtaphid);
        m_key->setOnOutput([this](fakehid::FakeKey& k, const fakehid::Report& packet) {
            if ((packet[4] & 0x80) == 0) {
                return; // continuation: answered with the message's first packet
            }
            const std::uint32_t channel = fakehid::PacketChannel(packet);
            const std::uint8_t command = fakehid::PacketCommand(packet);
            if (command == 0x86) {
                k.queueInputs(
                    fakehid::CtaphidInitReply(Bytes(packet.begin() + 7, packet.begin() + 15), kChannel));
            } else if (command == 0xC1 && packet[7] == 0x80 && packet[8] == 0xC5 && packet[9] == 0x03) {
                k.queueInputs(fakehid::CtaphidMessage(channel, command, keyAgreementReply()));
            } else {
                k.queueInputs(fakehid::CtaphidMessage(channel, m_replyCommand.value_or(command), m_reply));
            }
        });
    }

    // getKeyAgreement's reply with a real P-256 point, inside the tunnel's status word.
    static Bytes keyAgreementReply()
    {
        EcKey* ec = nullptr;
        std::uint8_t privateKey[32];
        std::uint8_t point[64];
        EcKeyCreate(kCurveP256, &ec);
        EcKeyExport(ec, privateKey, point);
        EcKeyDestroy(&ec);
        Bytes r = {0x00, 0xA1, 0x01, 0xA5, 0x01, 0x02, 0x03, 0x38, 0x18, 0x20, 0x01, 0x21, 0x58, 0x20};
        r.insert(r.end(), point, point + 32);
        r.insert(r.end(), {0x22, 0x58, 0x20});
        r.insert(r.end(), point + 32, point + 64);
        return withStatusWord(r);
    }

    std::shared_ptr<fakehid::FakeKey> m_key;
    DeviceHandle m_handle = kNoDevice;
    Bytes m_reply;
    std::optional<std::uint8_t> m_replyCommand;
};

// An identifier reply too short to hold a tag, a length and a status word carries no serial:
// the previous reply's bytes must not become one.
TEST_F(MalformedCtaphidReplyTest, IdentifierReplyWithoutRoomForASerialIsAFailure)
{
    for (const Bytes& shortReply : {Bytes{}, Bytes{0x90}, Bytes{0x90, 0x00, 0x01}}) {
        SCOPED_TRACE(shortReply.size());
        m_reply = shortReply;
        DeviceInfo info{};
        EXPECT_EQ(GetDeviceInfo(m_handle, &info), kResultTransportError);
        EXPECT_EQ(info.serialLength, 0);
    }
}

// A token reply without a token must never read as success.
TEST_F(MalformedCtaphidReplyTest, PinTokenWithoutTokenIsAFailure)
{
    const Bytes cases[] = {
        {0x00},                            // status 0, nothing else
        {0x00, 0xA1, 0x02, 0x50, 1, 2, 3}, // token cut short
        {0x00, 0xA1, 0x03, 0x50, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}, // wrong key
    };
    for (const Bytes& c : cases) {
        m_reply = c;
        std::uint8_t token[kPinTokenSize] = {};
        EXPECT_EQ(GetPinToken(m_handle, "1234", token), kResultProtocolError);
        EXPECT_FALSE(IsPassThrough());
    }
    m_reply = {0x31};
    std::uint8_t token[kPinTokenSize] = {};
    EXPECT_EQ(GetPinToken(m_handle, "1234", token), kCtap2PinInvalid);
}

TEST_F(MalformedCtaphidReplyTest, WrongCommandOrLengthIsRefused)
{
    struct Case
    {
        const char* what;
        Bytes reply;
        std::optional<std::uint8_t> command;
        std::function<int(DeviceHandle)> run;
        int expected;
    };
    std::uint8_t random[32];
    const Case cases[] = {
        {"interface switch answered with 3 bytes",
         {0x90, 0x00, 0x00},
         std::nullopt,
         [](DeviceHandle h) { return SetDeviceInterfaces(h, 1, 1); },
         kResultTransportError},
        {"challenge of 18 bytes", withStatusWord(Bytes(18, 7)), std::nullopt,
         [&random](DeviceHandle h) { return GetChallenge(h, random, 32); }, kResultProtocolError},
        // The transport passes over a reply under another command and waits for its own in vain.
        {"setPIN answered only under another command",
         {0x00},
         std::uint8_t{0xC1},
         [](DeviceHandle h) { return SetPin(h, reinterpret_cast<const std::uint8_t*>("1234"), 4); },
         kResultTransportError},
        {"setPIN answered with 2 bytes",
         {0x00, 0x00},
         std::nullopt,
         [](DeviceHandle h) { return SetPin(h, reinterpret_cast<const std::uint8_t*>("1234"), 4); },
         kResultProtocolError},
        {"reset answered with an empty message",
         {},
         std::nullopt,
         [](DeviceHandle h) { return ResetDevice(h); },
         kResultProtocolError},
        {"agreement key of 12 bytes", withStatusWord(Bytes(10, 1)), std::nullopt,
         [](DeviceHandle h) { return WriteHotpSecret(h, "GEZDGNBV", 8, 6); }, kResultProtocolError},
    };
    for (const Case& c : cases) {
        m_reply = c.reply;
        m_replyCommand = c.command;
        EXPECT_EQ(c.run(m_handle), c.expected) << c.what;
        EXPECT_FALSE(IsPassThrough()) << c.what;
    }
}

TEST_F(MalformedCtaphidReplyTest, SilentKeyFailsTheChannelSetUp)
{
    m_key->setOnOutput({});
    DeviceInfo info{};
    EXPECT_EQ(GetDeviceInfo(m_handle, &info), kResultTransportError);
    EXPECT_GT(info.pathLength, 0);
    EXPECT_EQ(info.serialLength, 0);
    EXPECT_FALSE(IsPassThrough());
    std::uint8_t token[kPinTokenSize];
    EXPECT_EQ(GetPinToken(m_handle, "1234", token), kResultProtocolError);
    EXPECT_FALSE(IsPassThrough());
}

} // namespace
