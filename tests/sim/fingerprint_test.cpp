// Fingerprints on both kinds of key: CTAP2 biometric enrolment through the tunnel (with
// the first-finger command and tokens by finger), and the maker's fingerprint APDUs.
#include "sim/cbor.h"
#include "sim_fixture.h"

#include <chrono>
#include <thread>

namespace simtest {
namespace {

// Builds CTAP2 biometric messages byte by byte and sends them in tunnel APDUs, then tests the
// key's own fingerprint APDUs without that layer. The first fixture obtains a token from a PIN or
// a finger, signs each message with it and decodes the reply map; the second reads plain reply
// bytes and status words. Both can place fingerprints directly in the key's model, so a test need
// not enrol first. This constant is the CBOR map {3: 20000}, as 0x4E20 is 20000, a timeout in
// milliseconds.
const Bytes kTimeoutParams{0xA1, 0x03, 0x19, 0x4E, 0x20};

// A biometric message with pinAuth over 01 ‖ subCommand ‖ params, laid out as the host sends it.
Bytes bioMessage(std::uint8_t subCommand, const Bytes& params, const Bytes& token)
{
    // These bytes must match what the key rebuilds from the message, so params enter the MAC
    // exactly as they are sent, but without their map key 0x03.
    Bytes authenticated{0x01, subCommand};
    sim::append(authenticated, params);
    // 0xA4 opens a map of four entries (modality, subcommand, protocol, pinAuth) and 0xA5 one of
    // five, with params under key 3. An empty params must leave the entry out, or the count would
    // be wrong.
    Bytes message{0x40,      static_cast<std::uint8_t>(params.empty() ? 0xA4 : 0xA5), 0x01, 0x01, 0x02,
                  subCommand};
    if (!params.empty()) {
        message.push_back(0x03);
        sim::append(message, params);
    }
    // Key 4 holds protocol 1, and 0x50 announces a byte string of 16, so pinAuthOf has to give
    // exactly 16 bytes. A message without params is therefore 6 + 4 + 16 = 26 bytes.
    message.insert(message.end(), {0x04, 0x01, 0x05, 0x50});
    sim::append(message, pinAuthOf(token, authenticated));
    return message;
}

// Encodes {1: templateId, 3: 20000}. The header 0x42 is fixed, so the identifier must be two
// bytes; the result is then 9 bytes long.
Bytes nextSampleParams(const Bytes& templateId)
{
    Bytes params{0xA2, 0x01, 0x42};
    sim::append(params, templateId);
    params.insert(params.end(), {0x03, 0x19, 0x4E, 0x20});
    return params;
}

Bytes idParams(std::uint8_t id)
{
    return Bytes{0xA1, 0x01, 0x42, 0x00, id};
}

Bytes nameParams(std::uint8_t id, const std::string& name)
{
    // Encodes {1: identifier, 2: name}, the identifier as two bytes with a zero first.
    Bytes params{0xA2, 0x01, 0x42, 0x00, id, 0x02};
    // CBOR puts text lengths up to 23 in the header byte itself, so "nobody" starts with 0x66.
    // From 24 on, 0x78 and a length byte are needed: 24 gives 0x78 0x18. One length byte reaches
    // 255.
    if (name.size() <= 23) {
        params.push_back(static_cast<std::uint8_t>(0x60 + name.size()));
    } else {
        params.insert(params.end(), {0x78, static_cast<std::uint8_t>(name.size())});
    }
    sim::append(params, fromText(name));
    return params;
}

// Gives nothing for an error status and also for a bare success byte, which carries no map.
// Callers that must tell the two apart look at the first byte themselves.
std::optional<sim::cbor::Value> replyMap(const Bytes& reply)
{
    if (reply.size() < 2 || reply[0] != 0) {
        return std::nullopt;
    }
    return sim::cbor::decode(reply.data() + 1, reply.size() - 1);
}

// Sends everything over one feature-report link, opened after the key is plugged. A test that
// replugs the key must open m_link again. The 300 ms user timeout keeps the tests for a missing
// finger short.
class BiometricKey : public SimKeyTest
{
protected:
    void SetUp() override
    {
        sim::KeyConfig config;
        config.fingerprintSensor = true;
        config.bioMode = true;
        config.userTimeoutMs = 300;
        plug(config);
        m_link = link(Interface::FeatureReports);
    }

    // CTAP2 through the tunnel APDU (extended Lc, as the fingerprint commands send it).
    Bytes ctap2(const Bytes& message)
    {
        const Bytes reply = m_link->exchange(extendedApdu(0x80, 0xC5, 0x03, 0x00, message));
        // The tunnel answers 0x9000 even when CTAP2 refuses the message; the CTAP2 status is the
        // first byte of the data returned.
        EXPECT_EQ(statusWordOf(reply), 0x9000);
        return dataOf(reply);
    }

    PinClient pinClient()
    {
        return PinClient([this](const Bytes& message) { return ctap2(message); });
    }

    // Sets a first PIN, so it works only on a key that has none yet: call it once per test.
    Bytes tokenFor(const std::string& pin)
    {
        PinClient client = pinClient();
        EXPECT_EQ(client.setPin(pin), 0);
        Bytes token;
        EXPECT_EQ(client.getPinToken(pin, token), 0);
        return token;
    }

    // Returns an empty list both when the key holds no templates and when it refuses the request.
    // Pass status to tell them apart; an empty reply is reported there as 0xFF.
    std::vector<std::pair<Bytes, std::string>> enumerate(const Bytes& token, std::uint8_t* status = nullptr)
    {
        const Bytes message = bioMessage(0x04, {}, token);
        EXPECT_EQ(message.size(), 26u);
        const Bytes reply = ctap2(message);
        if (status != nullptr) {
            *status = reply.empty() ? 0xFF : reply[0];
        }
        std::vector<std::pair<Bytes, std::string>> entries;
        const std::optional<sim::cbor::Value> map = replyMap(reply);
        // The list is under key 7. Without it there is nothing to walk, whatever the status was.
        if (!map || map->find(7) == nullptr) {
            return entries;
        }
        for (const sim::cbor::Value& entry : map->find(7)->items()) {
            entries.emplace_back(entry.find(1)->asBytes(), entry.find(2)->asText());
        }
        return entries;
    }

    std::unique_ptr<ApduLink> m_link;
};

TEST_F(BiometricKey, EnrolmentReportsTheRemainingSamplesAsTheLastByte)
{
    const Bytes token = tokenFor("1234");
    const Bytes begin = bioMessage(0x01, kTimeoutParams, token);
    // 26 bytes for the message without params, plus the map key and the 5 bytes of params.
    ASSERT_EQ(begin.size(), 32u);
    Bytes reply = ctap2(begin);
    std::optional<sim::cbor::Value> map = replyMap(reply);
    ASSERT_TRUE(map.has_value());
    const Bytes templateId = map->find(4)->asBytes();
    EXPECT_EQ(templateId, (Bytes{0x00, 0x01}));
    EXPECT_EQ(map->find(5)->asInteger(), 0);
    // The remaining count can be read from the end because key 6 comes last in the map and a CBOR
    // integer below 24 is a single byte. Begin already takes a sample, so the first value is 3 of
    // 4.
    std::vector<int> remaining = {reply.back()};
    while (remaining.back() > 0) {
        const Bytes next = bioMessage(0x02, nextSampleParams(templateId), token);
        ASSERT_EQ(next.size(), 36u);
        reply = ctap2(next);
        ASSERT_EQ(reply.at(0), 0);
        EXPECT_EQ(replyMap(reply)->find(6)->asInteger(), reply.back());
        remaining.push_back(reply.back());
    }
    EXPECT_EQ(remaining, (std::vector<int>{3, 2, 1, 0}));

    const auto entries = enumerate(token);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].first, templateId);
    const Bytes info =
        dataOf(m_link->exchange(Bytes{0x80, 0xC5, 0x02, 0x00, 0x0A, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    // The mask demands both bits, 0x02 and 0x04; either one alone would fail.
    EXPECT_EQ(info.at(9) & 0x06, 0x06) << "bioMode and fingerprints enrolled";
}

TEST_F(BiometricKey, TemplatesAreRenamedListedAndRemoved)
{
    key().model().setFingerprints({{1, ""}, {2, "old"}});
    const Bytes token = tokenFor("1234");
    // 24 is the shortest length that needs the separate length byte.
    const std::string longName(24, 'x');
    EXPECT_EQ(ctap2(bioMessage(0x05, nameParams(2, longName), token)), Bytes{0x00});
    // No template has identifier 9, so the rename gets an error status instead of creating one.
    EXPECT_EQ(ctap2(bioMessage(0x05, nameParams(9, "nobody"), token)), Bytes{0x2C});
    auto entries = enumerate(token);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[1].second, longName);

    EXPECT_EQ(ctap2(bioMessage(0x06, idParams(1), token)), Bytes{0x00});
    EXPECT_EQ(ctap2(bioMessage(0x06, idParams(2), token)), Bytes{0x00});
    // Starts at a value that is not success, so the 0 checked below must come from the key's
    // reply.
    std::uint8_t status = 0xFF;
    EXPECT_TRUE(enumerate(token, &status).empty());
    EXPECT_EQ(status, 0) << "an empty list is a successful listing";
}

TEST_F(BiometricKey, PinAuthMustComeFromTheCurrentToken)
{
    const Bytes token = tokenFor("1234");
    Bytes forged = token;
    // One flipped bit gives another HMAC key; the message is otherwise well formed, so only the
    // pinAuth can be what is refused.
    forged[0] ^= 0x01;
    EXPECT_EQ(ctap2(bioMessage(0x01, kTimeoutParams, forged)), Bytes{0x33});
    m_backend.replug(m_key); // a new power cycle, a new token
    // The old link belonged to the connection before the replug. The token is sent unchanged and
    // now fails with the same status as the forged one.
    m_link = link(Interface::FeatureReports);
    EXPECT_EQ(ctap2(bioMessage(0x04, {}, token)), Bytes{0x33});
}

TEST_F(BiometricKey, TheFirstFingerNeedsNoPinButOnlyOnAFreshKey)
{
    // A map of three entries: modality, subcommand and params, with no protocol and no pinAuth.
    // The params are those of an ordinary enrolment.
    const Bytes begin{0xB0, 0xA3, 0x01, 0x01, 0x02, 0x01, 0x03, 0xA1, 0x03, 0x19, 0x4E, 0x20};
    Bytes reply = ctap2(begin);
    ASSERT_EQ(reply.at(0), 0);
    const Bytes templateId = replyMap(reply)->find(4)->asBytes();
    while (reply.back() > 0) {
        Bytes next{0xB0, 0xA3, 0x01, 0x01, 0x02, 0x02, 0x03};
        sim::append(next, nextSampleParams(templateId));
        ASSERT_EQ(next.size(), 16u);
        reply = ctap2(next);
        ASSERT_EQ(reply.at(0), 0);
    }
    EXPECT_EQ(key().model().state().fingerprints.size(), 1u);
    // No PIN was set in this test, so it is the stored fingerprint that closes this way in. The
    // same bytes succeeded at the start.
    EXPECT_EQ(ctap2(begin), Bytes{0x30}) << "a second finger needs the PIN";
}

TEST_F(BiometricKey, AFingerGivesATokenAndAWrongOneCostsARetry)
{
    key().model().setFingerprints({{1, "thumb"}});
    PinClient client = pinClient();
    Bytes token;
    ASSERT_EQ(client.getTokenUsingUv(token), 0);
    std::uint8_t status = 0xFF;
    enumerate(token, &status);
    EXPECT_EQ(status, 0) << "the token from the finger authenticates";

    // Asks for the finger retries; the reply is the map {5: count}. The count starts at 5, so one
    // miss shows 4 and a match brings back 5.
    const Bytes getUvRetries{0x06, 0xA2, 0x01, 0x01, 0x02, 0x07};
    key().user().failNextFingers(1);
    EXPECT_EQ(client.getTokenUsingUv(token), 0x31);
    EXPECT_EQ(ctap2(getUvRetries), (Bytes{0x00, 0xA1, 0x05, 0x04}));
    ASSERT_EQ(client.getTokenUsingUv(token), 0);
    EXPECT_EQ(ctap2(getUvRetries), (Bytes{0x00, 0xA1, 0x05, 0x05})) << "a match restores the retries";

    // Five misses use up the five retries: four answer 0x31, and the fifth, which leaves none,
    // answers 0x3C. The sixth call comes after the arranged failures and is still blocked.
    key().user().failNextFingers(5);
    std::vector<std::uint8_t> results;
    for (int i = 0; i < 5; ++i) {
        results.push_back(client.getTokenUsingUv(token));
    }
    EXPECT_EQ(results, (std::vector<std::uint8_t>{0x31, 0x31, 0x31, 0x31, 0x3C}));
    EXPECT_EQ(client.getTokenUsingUv(token), 0x3C);
}

TEST_F(BiometricKey, TheMismatchStatusIsSettableAndAMissingFingerTimesOut)
{
    // Starts from the running key's configuration, so only the mismatch status changes and the
    // open link stays in use.
    sim::KeyConfig config = key().model().config();
    config.fingerMismatchStatus = 0x3F;
    key().model().setConfig(config);
    key().model().setFingerprints({{1, "thumb"}});
    PinClient client = pinClient();
    Bytes token;
    key().user().failNextFingers(1);
    EXPECT_EQ(client.getTokenUsingUv(token), 0x3F);
    userWaitsForInstructions();
    // 0x2F is the CTAP2 timeout of a user action, distinct from a mismatch: here no finger came at
    // all.
    EXPECT_EQ(client.getTokenUsingUv(token), 0x2F);
}

TEST_F(BiometricKey, ACancelOnTheFeatureInterfaceEndsTheWaitingEnrolmentAlike)
{
    const Bytes token = tokenFor("1234");
    userWaitsForInstructions();
    FeatureHost enrolling = feature();
    FeatureHost cancelling = feature();
    // send does not wait for the answer, which lets one thread hold the enrolment open and cancel
    // it.
    enrolling.send(extendedApdu(0x80, 0xC5, 0x03, 0x00, bioMessage(0x01, kTimeoutParams, token)));
    // Without this the cancel could arrive before the key waits for a finger and find nothing to
    // end.
    awaitUserWait(sim::WaitKind::Finger);
    cancelling.send(extendedApdu(0x80, 0xC5, 0x03, 0x00, Bytes{0x40, 0xA2, 0x01, 0x01, 0x02, 0x03}));
    // Both exchanges poll the same interface; whichever reads first, both end cancelled.
    const FeatureHost::Reply first = cancelling.receive();
    const FeatureHost::Reply second = enrolling.receive();
    EXPECT_EQ(first.data, (Bytes{0x2D, 0x90, 0x00}));
    EXPECT_EQ(second.data, (Bytes{0x2D, 0x90, 0x00}));
    EXPECT_TRUE(key().model().state().fingerprints.empty());
}

// Tests the commands with instruction 0x57 on a key where bioMode is not set here. They go
// straight to the link, without the CTAP2 tunnel, and without a MAC as long as no PIN is set.
class VendorFingerprints : public SimKeyTest
{
protected:
    void SetUp() override
    {
        sim::KeyConfig config;
        config.fingerprintSensor = true;
        config.userTimeoutMs = 300;
        plug(config);
        m_link = link(Interface::FeatureReports);
    }

    // The name field is always 16 bytes: a shorter name is filled with zeros, a longer one cut.
    // That makes 4 + 16 + 6 = 26 bytes of data, or 42 with a 16-byte MAC, which must come last.
    static Bytes enrolRequest(std::uint8_t slot, const std::string& name, const Bytes& mac = {})
    {
        Bytes data{0x00, 0x00, 0x01, slot};
        Bytes field = fromText(name);
        field.resize(16, 0);
        sim::append(data, field);
        data.insert(data.end(), {0x00, 0x96, 0x00, 0x1E, 0x00, 0x1E});
        sim::append(data, mac);
        return apdu(0x80, 0x57, 0x02, 0x00, data);
    }

    Bytes exchange(const Bytes& request) { return m_link->exchange(request); }

    std::unique_ptr<ApduLink> m_link;
};

// The status byte the host polls: 0xE0 while the key waits for the finger, 0x80 once a sample
// is taken, 0x04 while the finger should lift and touch again; never a low nibble of 1, which
// would end the host's wait.
TEST_F(VendorFingerprints, EnrolmentReportsItsStepsInTheStatusReports)
{
    userWaitsForInstructions();
    FeatureHost host = feature();
    host.send(enrolRequest(3, "index"));
    awaitUserWait(sim::WaitKind::Finger);
    std::vector<std::uint8_t> reported; // each change once
    // Records only changes, so the result does not depend on how often the status is polled. A
    // failed ASSERT leaves the lambda alone, not the test.
    const auto readStatus = [&] {
        sim::Report status{};
        ASSERT_EQ(host.connection().getFeature(status.data()), 0);
        ASSERT_EQ(status[1], 0xC3);
        if (reported.empty() || reported.back() != status[3]) {
            reported.push_back(status[3]);
        }
    };
    // A poor sample (the second touch) does not count.
    const bool touches[] = {true, false, true, true, true};
    for (std::size_t i = 0; i < std::size(touches); ++i) {
        readStatus();
        // Read before the touch, so that a wait begun right after it is still seen as new.
        const std::uint64_t waits = key().user().waitsBegun();
        ASSERT_TRUE(key().user().touchFinger(touches[i]));
        // Polls until the key starts its next wait, which a poor touch brings about as well. The
        // last touch completes the enrolment and no wait follows, so the loop is skipped. The 20
        // ms pause must stay shorter than the time a status is held, or a step would be missed.
        while (i + 1 < std::size(touches) && key().user().waitsBegun() == waits) {
            readStatus();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    // Each of the first three good samples adds 0x80, 0x04 and a new 0xE0. The poor touch leaves
    // 0xE0 standing, which is not recorded again, and nothing is read after the fifth touch.
    EXPECT_EQ(reported,
              (std::vector<std::uint8_t>{0xE0, 0x80, 0x04, 0xE0, 0x80, 0x04, 0xE0, 0x80, 0x04, 0xE0}));
    const FeatureHost::Reply reply = host.receive();
    EXPECT_EQ(reply.data, (Bytes{0x90, 0x00}));

    const Bytes list = exchange(Bytes{0x80, 0x57, 0x00, 0x80, 0x02, 0x00, 0x00});
    // Each entry opens with the length of what follows, slot and name together: 6 is one slot byte
    // and five letters. The zero padding of the name is not returned.
    EXPECT_EQ(list, (Bytes{6, 3, 'i', 'n', 'd', 'e', 'x', 0x90, 0x00}));
}

TEST_F(VendorFingerprints, ListingRenamingAndDeleting)
{
    const Bytes listRequest{0x80, 0x57, 0x00, 0x80, 0x02, 0x00, 0x00};
    // An empty store answers with an error status here, unlike the CTAP2 listing, which succeeds
    // with no entries.
    EXPECT_EQ(exchange(listRequest), (Bytes{0x6A, 0x83}));
    key().model().setFingerprints({{0, ""}, {7, "ring"}});
    // Slot 0 has no name, so its entry is length 1 and the slot alone; "ring" gives length 5.
    EXPECT_EQ(exchange(listRequest), (Bytes{1, 0, 5, 7, 'r', 'i', 'n', 'g', 0x90, 0x00}));

    Bytes rename{0x00, 0x00, 0x01, 0x00};
    Bytes field = fromText("thumb");
    field.resize(16, 0);
    sim::append(rename, field);
    EXPECT_EQ(exchange(apdu(0x80, 0x57, 0x0B, 0x01, rename)), (Bytes{0x90, 0x00}));
    EXPECT_EQ(exchange(apdu(0x80, 0x57, 0x04, 0x01, Bytes{0x00, 0x00, 0x01, 0x07})), (Bytes{0x90, 0x00}));
    // The same delete again finds slot 7 empty and says so, rather than succeeding twice.
    EXPECT_EQ(exchange(apdu(0x80, 0x57, 0x04, 0x01, Bytes{0x00, 0x00, 0x01, 0x07})), (Bytes{0x6A, 0x82}));
    EXPECT_EQ(exchange(listRequest), (Bytes{6, 0, 't', 'h', 'u', 'm', 'b', 0x90, 0x00}));
}

TEST_F(VendorFingerprints, VerificationCountsRetriesAndStatusReportsThem)
{
    key().model().setFingerprints({{4, "thumb"}});
    const Bytes verify{0x80, 0x57, 0x03, 0x00, 0x03, 0x00, 0x00, 0x01};
    const Bytes status{0x80, 0x57, 0x01, 0x00, 0x04, 0x00, 0x00, 0x01, 0x00};
    key().user().failNextFingers(1);
    // The first byte is 1 for a miss and 0 for a match, the last is the number of retries left.
    // After a match the middle byte names the slot, here 4.
    EXPECT_EQ(exchange(verify), (Bytes{1, 0, 4, 0x90, 0x00}));
    EXPECT_EQ(exchange(status), (Bytes{0, 1, 0, 4, 0, 0x90, 0x00}));
    EXPECT_EQ(exchange(verify), (Bytes{0, 4, 5, 0x90, 0x00}));
    // The fourth byte follows the retries, from 4 back to 5, and the fifth turns to 1 after the
    // match.
    EXPECT_EQ(exchange(status), (Bytes{0, 1, 0, 5, 1, 0x90, 0x00}));
    userWaitsForInstructions();
    EXPECT_EQ(exchange(verify), (Bytes{0x6F, 0xF9}));
}

TEST_F(VendorFingerprints, WithAPinSetChangesNeedAMacOverAFreshChallenge)
{
    PinClient client([this](const Bytes& message) { return dataOf(exchange(tunnel(message))); });
    ASSERT_EQ(client.setPin("1234"), 0);
    Bytes token;
    ASSERT_EQ(client.getPinToken("1234", token), 0);
    key().model().setFingerprints({{2, "two"}});

    const Bytes deleteTwo{0x00, 0x00, 0x01, 0x02};
    // The PIN alone brings in this demand: the earlier tests delete with the same command and no
    // MAC.
    EXPECT_EQ(exchange(apdu(0x80, 0x57, 0x04, 0x01, deleteTwo)), (Bytes{0x69, 0x82})) << "no MAC";

    const Bytes challenge = dataOf(exchange(apdu(0x00, 0x84, 0x00, 0x00, {}, 32)));
    ASSERT_EQ(challenge.size(), 32u);
    // The MAC is the first 16 bytes of an HMAC-SHA-256, keyed with the PIN token. It covers the
    // challenge only, not the slot or the command.
    Bytes mac = hmacSha256(token, challenge);
    mac.resize(16);
    Bytes withMac = deleteTwo;
    sim::append(withMac, mac);
    EXPECT_EQ(exchange(apdu(0x80, 0x57, 0x04, 0x01, withMac)), (Bytes{0x90, 0x00}));
    EXPECT_TRUE(key().model().state().fingerprints.empty());
    // The same MAC comes with another command and slot, and the challenge behind it was used up by
    // the delete.
    EXPECT_EQ(exchange(enrolRequest(1, "again", mac)), (Bytes{0x69, 0x82})) << "a challenge serves once";
}

TEST_F(VendorFingerprints, ACancelFromAnotherExchangeEndsTheEnrolment)
{
    userWaitsForInstructions();
    FeatureHost enrolling = feature();
    FeatureHost cancelling = feature();
    enrolling.send(enrolRequest(0, "thumb"));
    awaitUserWait(sim::WaitKind::Finger);
    cancelling.send(Bytes{0x80, 0x57, 0x05, 0x00, 0x00});
    // Both exchanges get the same cancelled status, so the one that sent the cancel does not see a
    // plain success while an enrolment was running.
    EXPECT_EQ(cancelling.receive().data, (Bytes{0x6F, 0xF8}));
    EXPECT_EQ(enrolling.receive().data, (Bytes{0x6F, 0xF8}));
    EXPECT_TRUE(key().model().state().fingerprints.empty());
    // With nothing running, the cancel simply succeeds.
    EXPECT_EQ(exchange(Bytes{0x80, 0x57, 0x05, 0x00, 0x00}), (Bytes{0x90, 0x00}));
}

} // namespace
} // namespace simtest
