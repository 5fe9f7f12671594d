// Two keys plugged at once: each is driven in its own fingerprint family, reports its own
// enrolment progress, and a cancel reaches only the enrolment running on the key it names
// when it is asked for.
#include "sim_key_fixture.h"

#include <future>
#include <string>

namespace {

sim::KeyConfig sensorKey(bool bio)
{
    sim::KeyConfig config;
    config.fingerprintSensor = true;
    config.bioMode = bio;
    config.userTimeoutMs = 10000;
    return config;
}

// One opened key with the PIN token its fingerprint commands need.
struct Key
{
    std::shared_ptr<sim::SimKey> sim;
    DeviceHandle handle = kNoDevice;
    std::uint8_t token[kPinTokenSize] = {};
    // The waits for its user begun before the one the next touch answers.
    std::uint64_t waitsSeen = 0;
};

class TwoKeys : public SimKeyFixture, public ::testing::Test
{
protected:
    // The first key as the fixture's own, the second beside it.
    void plugBoth(int kind, sim::KeyConfig first, sim::KeyConfig second, sim::KeyState firstState = {},
                  sim::KeyState secondState = {})
    {
        plugKey(kind, first, firstState);
        m_first.sim = m_key;
        m_first.handle = m_handle;
        m_second.sim = plugAnotherKey(m_second.handle, second, secondState);
        for (Key* key : {&m_first, &m_second}) {
            key->sim->model().setPin("1234");
            ASSERT_EQ(GetPinToken(key->handle, "1234", key->token), kResultOk);
        }
        // The maker's keys hold each status a few hundred milliseconds: the host's waiting
        // limits must count real time.
        SetDeviceSleep([](int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); });
    }

    static std::future<int> enrollAsync(Key& key, const char* name)
    {
        key.waitsSeen = key.sim->user().waitsBegun();
        return std::async(std::launch::async,
                          [&key, name] { return EnrollFingerprint(key.handle, 1, name, key.token); });
    }

    // Touches the sensor once the key waits for a finger, then waits until it waits for the
    // next one, which shows the touch was taken (the maker's "sample taken" status lasts a
    // moment only, which a loaded machine can miss).
    static void touch(Key& key, int times)
    {
        for (int i = 0; i < times; ++i) {
            ASSERT_TRUE(waitForNextWait(key.sim->user(), sim::WaitKind::Finger, key.waitsSeen));
            key.waitsSeen = key.sim->user().waitsBegun();
            ASSERT_TRUE(key.sim->user().touchFinger(true));
            ASSERT_TRUE(waitForNextWait(key.sim->user(), sim::WaitKind::Finger, key.waitsSeen));
        }
    }

    static bool progressReaches(const Key& key, std::uint8_t touches)
    {
        for (int i = 0; i < 400; ++i) {
            std::uint8_t progress = 0xFF;
            EXPECT_EQ(GetEnrollProgress(key.handle, &progress), kResultOk);
            if (progress == touches) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }

    static int fingerprintCount(Key& key)
    {
        FingerprintList list{};
        EXPECT_EQ(EnumerateFingerprints(key.handle, &list, key.token), kResultOk);
        return list.count;
    }

    void TearDown() override { unplugKey(); }

    Key m_first;
    Key m_second;
};

class TwoKeysOfOneKind : public TwoKeys, public ::testing::WithParamInterface<int>
{
};

// A key answers only its own family's commands, so each listing and status below fails if a
// key is driven in the family of the key read last.
TEST_P(TwoKeysOfOneKind, EachKeyUsesItsOwnFingerprintFamily)
{
    sim::KeyState bioState;
    bioState.fingerprints = {{1, "thumb"}};
    sim::KeyState vendorState;
    vendorState.fingerprints = {{3, "index"}};
    plugBoth(GetParam(), sensorKey(true), sensorKey(false), bioState, vendorState);
    struct Expected
    {
        Key* key;
        std::uint8_t bioMode;
        const char* fingerprint;
    };
    const Expected keys[] = {{&m_first, 1, "thumb"}, {&m_second, 0, "index"}};
    for (const bool bioKeyReadLast : {false, true}) {
        SCOPED_TRACE(bioKeyReadLast ? "biometric key read last" : "maker's key read last");
        DeviceInfo info{};
        ASSERT_EQ(GetDeviceInfo(bioKeyReadLast ? m_second.handle : m_first.handle, &info), kResultOk);
        ASSERT_EQ(GetDeviceInfo(bioKeyReadLast ? m_first.handle : m_second.handle, &info), kResultOk);
        for (const Expected& e : keys) {
            SCOPED_TRACE(e.fingerprint);
            EXPECT_EQ(GetBioMode(e.key->handle), e.bioMode);
            FingerprintList list{};
            ASSERT_EQ(EnumerateFingerprints(e.key->handle, &list, e.key->token), kResultOk);
            ASSERT_EQ(list.count, 1);
            EXPECT_STREQ(list.entries[0].friendlyName, e.fingerprint);
            int retries = -1;
            EXPECT_EQ(GetFingerprintStatus(e.key->handle, nullptr, &retries, nullptr), kResultOk);
            EXPECT_EQ(retries, sim::kMaxUvRetries);
        }
    }
}

// While both keys enrol, each reports the touches its own enrolment has taken.
TEST_P(TwoKeysOfOneKind, EnrolmentProgressIsPerKey)
{
    plugBoth(GetParam(), sensorKey(true), sensorKey(true));
    for (Key* key : {&m_first, &m_second}) {
        key->sim->user().setPolicy({false, 0});
    }
    auto first = enrollAsync(m_first, "first");
    auto second = enrollAsync(m_second, "second");
    touch(m_first, 1);
    touch(m_second, 3);
    EXPECT_TRUE(progressReaches(m_first, 1));
    EXPECT_TRUE(progressReaches(m_second, 3));
    touch(m_first, 2);
    EXPECT_TRUE(progressReaches(m_first, 3));
    EXPECT_TRUE(progressReaches(m_second, 3)) << "the other key's touches leave it unchanged";

    ASSERT_TRUE(m_first.sim->user().touchFinger(true));
    ASSERT_TRUE(m_second.sim->user().touchFinger(true));
    EXPECT_EQ(first.get(), kResultOk);
    EXPECT_EQ(second.get(), kResultOk);
    EXPECT_TRUE(progressReaches(m_first, kSamplesPerEnrollment));
    EXPECT_TRUE(progressReaches(m_second, kSamplesPerEnrollment));
}

INSTANTIATE_TEST_SUITE_P(BothKinds, TwoKeysOfOneKind, ::testing::Values(kInterfaceFeature, kInterfaceCtaphid),
                         KindName);

class TwoKeysOfOneFamily : public TwoKeys, public ::testing::WithParamInterface<FamilyAndKind>
{
protected:
    void SetUp() override
    {
        plugBoth(GetParam().kind, sensorKey(GetParam().bio), sensorKey(GetParam().bio));
        for (Key* key : {&m_first, &m_second}) {
            key->sim->user().setPolicy({false, 0});
        }
    }
};

// Cancels asked for while nothing runs, on this key and on the other, are dropped.
TEST_P(TwoKeysOfOneFamily, ACancelWithNoEnrolmentRunningCancelsNoLaterOne)
{
    EXPECT_EQ(CancelFingerprintOperation(m_first.handle, kCancelEnrollment), kResultOk);
    EXPECT_EQ(CancelFingerprintOperation(m_second.handle, kCancelEnrollment), kResultOk);
    EXPECT_FALSE(IsEnrollmentCancelRequested(m_first.handle));
    m_first.sim->user().setPolicy({true, 0});
    EXPECT_EQ(EnrollFingerprint(m_first.handle, 1, "later", m_first.token), kResultOk);
    EXPECT_EQ(fingerprintCount(m_first), 1);
}

// Both keys enrol; the cancel for the first ends its enrolment only, and the second's goes on
// to the end, also past a cancel for the first asked once it runs nothing.
TEST_P(TwoKeysOfOneFamily, ACancelForOneKeyLeavesTheOtherKeysEnrolment)
{
    auto first = enrollAsync(m_first, "first");
    auto second = enrollAsync(m_second, "second");
    touch(m_first, 1);
    touch(m_second, 1);

    EXPECT_EQ(CancelFingerprintOperation(m_first.handle, kCancelEnrollment), kResultOk);
    const int cancelled = first.get();
    EXPECT_EQ(ResultLowWord(cancelled), 0x6FF8) << std::hex << cancelled;
    touch(m_second, 1);
    EXPECT_EQ(CancelFingerprintOperation(m_first.handle, kCancelEnrollment), kResultOk);

    touch(m_second, 1);
    ASSERT_TRUE(m_second.sim->user().touchFinger(true));
    EXPECT_EQ(second.get(), kResultOk);
    EXPECT_EQ(fingerprintCount(m_first), 0);
    EXPECT_EQ(fingerprintCount(m_second), 1);
}

INSTANTIATE_TEST_SUITE_P(FamiliesAndKinds, TwoKeysOfOneFamily, kFamiliesAndKinds, FamilyAndKindName);

} // namespace
