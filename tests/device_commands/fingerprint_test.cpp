// Fingerprint enrolment, listing, renaming, deleting and verification, in both families
// (CTAP2 biometric enrolment and the maker's APDUs) on both interface kinds.
#include "sim_key_fixture.h"

#include <future>
#include <string>
#include <tuple>

namespace {

// Runs the fingerprint commands from end to end against a simulated key. SetUp plugs in a key with
// a sensor, sets PIN 1234 and trades it for the token in m_token, which the helpers list() and
// enroll() then pass on. The two tests that follow an enrolment step by step run it on a second
// thread, while the test thread supplies touches and polls the progress. The other two fixtures
// need no PIN token: one starts with a stored finger and varies the key's refusal status, the
// other enrols the first finger of an empty key.
class FingerprintTest : public SimKeyFixture, public ::testing::TestWithParam<FamilyAndKind>
{
protected:
    void SetUp() override
    {
        sim::KeyConfig config;
        config.fingerprintSensor = true;
        config.bioMode = GetParam().bio;
        config.userTimeoutMs = 2000;
        plugKey(GetParam().kind, config);
        // Confirms that the host talks to the key in the family under test; otherwise the branches
        // on bio() would check the wrong rules.
        ASSERT_EQ(GetBioMode(m_handle), GetParam().bio ? 1 : 0);
        m_key->model().setPin("1234");
        ASSERT_EQ(GetPinToken(m_handle, "1234", m_token), kResultOk);
        // Drops the traffic of the PIN exchange, so a test that counts reports sees its own
        // commands alone.
        recorder().clear();
    }
    void TearDown() override { unplugKey(); }

    bool bio() const { return GetParam().bio; }
    int kind() const { return GetParam().kind; }

    FingerprintList list()
    {
        // EXPECT is used because ASSERT needs a function returning void; after a failed call the
        // count normally shows as 0 in the caller's own check.
        FingerprintList fingerprints{};
        EXPECT_EQ(EnumerateFingerprints(m_handle, &fingerprints, m_token), kResultOk);
        return fingerprints;
    }

    // Waits until the enrolment has taken `touches` samples.
    bool progressReaches(std::uint8_t touches)
    {
        for (int i = 0; i < 400; ++i) {
            // Starts at a value no caller waits for, so a call that leaves it unwritten can't pass
            // as a match.
            std::uint8_t progress = 0xFF;
            EXPECT_EQ(GetEnrollProgress(m_handle, &progress), kResultOk);
            if (progress == touches) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }

    int enroll(const char* name) { return EnrollFingerprint(m_handle, 1, name, m_token); }

    // What the progress reads while the key waits for touch number `touches` + 1: the touch
    // count in biometric mode, the key's waiting-for-finger status byte otherwise.
    std::uint8_t waitingProgress(std::uint8_t touches) const { return bio() ? touches : 0xE0; }

    std::uint8_t m_token[kPinTokenSize] = {};
};

TEST_P(FingerprintTest, EnrolmentReportsEachTouch)
{
    // The maker's key holds each status a few hundred milliseconds: the host's waiting limits
    // must count real time, not the shortened pauses.
    SetDeviceSleep([](int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); });
    // With this policy the simulated user leaves the finger to the test, which gives each touch
    // through touchFinger().
    user().setPolicy({false, 0});
    // If an ASSERT below returns early, the future's destructor still blocks until the enrolment
    // thread ends, so TearDown doesn't unplug the key under it.
    auto enrolment = std::async(std::launch::async, [this] { return enroll("index"); });
    std::uint64_t waitsBefore = 0;
    for (std::uint8_t touch = 0; touch < kSamplesPerEnrollment; ++touch) {
        // Needed besides the progress check: in the maker's family the waiting status is 0xE0
        // before any touch, so it alone can't tell the second wait from the first.
        ASSERT_TRUE(waitForNextWait(sim::WaitKind::Finger, waitsBefore));
        EXPECT_TRUE(progressReaches(waitingProgress(touch))) << "touch " << int{touch};
        // Read before the touch. Read after it, the count could already include the next wait, and
        // the next round would look for one more wait that doesn't come.
        waitsBefore = user().waitsBegun();
        ASSERT_TRUE(user().touchFinger(true));
    }
    ASSERT_EQ(enrolment.get(), kResultOk);
    if (bio()) {
        // Checked in biometric mode alone, where the progress is a touch count and still reads the
        // full number once the enrolment is over.
        EXPECT_TRUE(progressReaches(kSamplesPerEnrollment));
    }
    EXPECT_EQ(list().count, 1);
}

TEST_P(FingerprintTest, CancelEndsTheEnrolmentWithoutAFingerprint)
{
    user().setPolicy({false, 0});
    auto enrolment = std::async(std::launch::async, [this] { return enroll("index"); });
    ASSERT_TRUE(waitForNextWait(sim::WaitKind::Finger, 0));
    const std::uint64_t waitsBefore = user().waitsBegun();
    ASSERT_TRUE(user().touchFinger(true));
    // The key waiting for the next finger is what shows the touch was taken: the maker
    // family's "sample taken" status lasts a moment only, which a loaded machine can miss.
    ASSERT_TRUE(waitForNextWait(sim::WaitKind::Finger, waitsBefore));
    ASSERT_TRUE(progressReaches(waitingProgress(1)));
    EXPECT_EQ(CancelFingerprintOperation(m_handle, kCancelEnrollment), kResultOk);
    // Joins the enrolment thread first, so the checks below see the state after the cancel has
    // taken effect.
    const int result = enrolment.get();
    EXPECT_EQ(ResultLowWord(result), 0x6FF8) << std::hex << result;
    // A request left standing would outlive the enrolment it was meant for; the second enrolment
    // below relies on a fresh start.
    EXPECT_FALSE(IsEnrollmentCancelRequested(m_handle));
    EXPECT_EQ(list().count, 0);
    // The key is free again afterwards.
    user().setPolicy({true, 0});
    EXPECT_EQ(enroll("again"), kResultOk);
}

// Pins both sides of each limit: the maker's family takes 16 bytes and refuses 17, biometric mode
// takes 32 and refuses 33. Empty and null names are refused in both.
TEST_P(FingerprintTest, RenameLimitsDependOnTheFamily)
{
    ASSERT_EQ(enroll("first"), kResultOk);
    const FingerprintList before = list();
    ASSERT_EQ(before.count, 1);
    const int id = before.entries[0].id;
    const std::string name17(17, 'r');
    const std::string name32(32, 's');
    if (bio()) {
        EXPECT_EQ(RenameFingerprint(m_handle, id, name17.c_str(), m_token), kResultOk);
        EXPECT_STREQ(list().entries[0].friendlyName, name17.c_str());
        EXPECT_EQ(RenameFingerprint(m_handle, id, name32.c_str(), m_token), kResultOk);
        EXPECT_STREQ(list().entries[0].friendlyName, name32.c_str());
    } else {
        EXPECT_EQ(RenameFingerprint(m_handle, id, name17.c_str(), m_token), kResultInvalidArgument);
        EXPECT_EQ(RenameFingerprint(m_handle, id, "sixteen-bytes-ok", m_token), kResultOk);
        EXPECT_STREQ(list().entries[0].friendlyName, "sixteen-bytes-ok");
    }
    EXPECT_EQ(RenameFingerprint(m_handle, id, (name32 + "x").c_str(), m_token), kResultInvalidArgument);
    EXPECT_EQ(RenameFingerprint(m_handle, id, "", m_token), kResultInvalidArgument);
    EXPECT_EQ(RenameFingerprint(m_handle, id, nullptr, m_token), kResultInvalidArgument);
}

TEST_P(FingerprintTest, DeleteRemovesTheFingerprint)
{
    ASSERT_EQ(enroll("first"), kResultOk);
    const FingerprintList before = list();
    ASSERT_EQ(before.count, 1);
    // The id comes from the listing, so the test doesn't depend on how a key numbers its
    // fingerprints.
    ASSERT_EQ(DeleteFingerprint(m_handle, before.entries[0].id, m_token), kResultOk);
    EXPECT_EQ(list().count, 0);
}

TEST_P(FingerprintTest, VerifiedFingerGivesAWorkingToken)
{
    ASSERT_EQ(enroll("first"), kResultOk);
    // A buffer apart from m_token, so the listing below proves the token gained by finger and not
    // the one gained by PIN.
    std::uint8_t uvToken[kPinTokenSize] = {};
    int retries = -1;
    ASSERT_EQ(VerifyFingerprint(m_handle, uvToken, &retries), kResultOk);
    if (bio()) {
        // The key accepts what the token authenticates.
        FingerprintList fingerprints{};
        EXPECT_EQ(EnumerateFingerprints(m_handle, &fingerprints, uvToken), kResultOk);
        EXPECT_EQ(fingerprints.count, 1);
    }
    int first = -1;
    int verified = -1;
    ASSERT_EQ(GetFingerprintStatus(m_handle, &first, &retries, &verified), kResultOk);
    // A recognised finger leaves the full number of tries.
    EXPECT_EQ(retries, sim::kMaxUvRetries);
    if (!bio()) {
        EXPECT_EQ(verified, 1);
    }
}

TEST_P(FingerprintTest, UnknownFingerCountsDown)
{
    ASSERT_EQ(enroll("first"), kResultOk);
    // Set after the enrolment, so that the refused finger is the one shown to VerifyFingerprint.
    user().failNextFingers(1);
    std::uint8_t uvToken[kPinTokenSize] = {};
    int retries = -1;
    EXPECT_EQ(VerifyFingerprint(m_handle, uvToken, &retries), kResultFingerNotRecognised);
    // The remaining tries are handed back along with the error: one refusal takes one off the
    // maximum.
    EXPECT_EQ(retries, sim::kMaxUvRetries - 1);
}

TEST_P(FingerprintTest, FamilyRulesOnArguments)
{
    if (bio()) {
        // The CTAP2 family authenticates every change with a token.
        EXPECT_EQ(EnrollFingerprint(m_handle, 1, "x", nullptr), kResultInvalidArgument);
        EXPECT_EQ(DeleteFingerprint(m_handle, 1, nullptr), kResultInvalidArgument);
        FingerprintList fingerprints{};
        EXPECT_EQ(EnumerateFingerprints(m_handle, &fingerprints, nullptr), kResultInvalidArgument);
    } else {
        EXPECT_EQ(EnrollFingerprint(m_handle, 0xFF, "x", m_token), kResultEnrollSlotRefused);
        EXPECT_EQ(EnrollFingerprint(m_handle, 1, "seventeen-bytes-x", m_token), kResultInvalidArgument);
    }
    // 256 is one more than a single byte can hold, and both families refuse it.
    EXPECT_EQ(DeleteFingerprint(m_handle, 256, m_token), kResultInvalidArgument);
    const wire::ReportCounts counts = recorder().counts();
    // SetUp cleared the recorder, so a sum of zero shows that the calls above were refused before
    // any report left the host.
    EXPECT_EQ(counts.outputReports + counts.featureSent, 0);
}

INSTANTIATE_TEST_SUITE_P(FamiliesAndKinds, FingerprintTest, kFamiliesAndKinds, FamilyAndKindName);

// Keys turn down a finger with different CTAP2 statuses; each means "not recognised".
class FingerMismatchTest : public SimKeyFixture,
                           public ::testing::TestWithParam<std::tuple<int, std::uint8_t>>
{
protected:
    void SetUp() override
    {
        sim::KeyConfig config;
        config.fingerprintSensor = true;
        config.bioMode = true;
        config.fingerMismatchStatus = std::get<1>(GetParam());
        // The key starts with one stored finger, so the test can verify at once, without a PIN or
        // an enrolment.
        sim::KeyState state;
        state.fingerprints = {{1, "thumb"}};
        plugKey(std::get<0>(GetParam()), config, state);
    }
    void TearDown() override { unplugKey(); }
};

TEST_P(FingerMismatchTest, MapsToNotRecognisedWithRetries)
{
    user().failNextFingers(1);
    std::uint8_t uvToken[kPinTokenSize] = {};
    int retries = -1;
    EXPECT_EQ(VerifyFingerprint(m_handle, uvToken, &retries), kResultFingerNotRecognised);
    EXPECT_EQ(retries, sim::kMaxUvRetries - 1);
}

// Two interface kinds times three statuses give six runs.
INSTANTIATE_TEST_SUITE_P(Statuses, FingerMismatchTest,
                         ::testing::Combine(::testing::Values(kInterfaceFeature, kInterfaceCtaphid),
                                            ::testing::Values(std::uint8_t{0x31}, std::uint8_t{0x3C},
                                                              std::uint8_t{0x3F})));

// The first finger of a key with neither PIN nor fingerprints needs no token.
class FirstFingerTest : public SimKeyTest
{
protected:
    sim::KeyConfig config() const override
    {
        sim::KeyConfig c;
        c.fingerprintSensor = true;
        c.bioMode = true;
        return c;
    }
};

TEST_P(FirstFingerTest, EnrolsWithoutToken)
{
    ASSERT_EQ(EnrollFirstFingerprint(m_handle), kResultOk);
    EXPECT_EQ(m_key->model().state().fingerprints.size(), 1u);
    // The same CTAP2 messages travel as CTAPHID command 0x90 on one kind and inside the tunnel
    // APDU 80 C5 03 00 on the other, so they are collected differently.
    const auto messages = kind() == kInterfaceCtaphid
                              ? wire::Commands(recorder().sent(), 0x90)
                              : wire::Apdus(recorder().sent(), 0x80, 0xC5, 0x03, 0x00);
    // Stops here on a wrong count, because the checks below index messages 0 and 3.
    ASSERT_EQ(messages.size(), 4u);
    // enrolBegin is 12 bytes, each next sample 16; the tunnel adds its 7-byte header.
    const std::size_t header = kind() == kInterfaceCtaphid ? 0 : 7;
    // With the header counted this is 12 bytes on CTAPHID and 19 through the tunnel; the last
    // message is 16 or 23.
    EXPECT_EQ(messages[0].payload.size(), 12 + header);
    EXPECT_EQ(messages[3].payload.size(), 16 + header);
    EXPECT_EQ(messages[0].payload[header], 0xB0);
}

KW_BOTH_KINDS(FirstFingerTest);

} // namespace
