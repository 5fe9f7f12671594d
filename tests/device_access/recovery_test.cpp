// How the transports get out of trouble: a channel the key forgot, a reply that came after
// its exchange gave up, a key that never says anything useful, a key that went away.
#include "device_test_fixture.h"

#include <numeric>

namespace {

using namespace fakehid;

constexpr std::uint32_t kChannel = 0x01020304;
constexpr std::uint32_t kNewChannel = 0x0A0B0C0D;
const Bytes kApdu = {0x80, 0xC5, 0x02, 0x00, 0x00};

// The nonce of a first exchange: the request's first 8 bytes, zero-filled.
Bytes padded(Bytes request)
{
    request.resize(8, 0);
    return request;
}

class RecoveryTest : public DeviceLayerTest
{
protected:
    int exchange(DeviceHandle handle, const Bytes& request, Bytes& reply, bool feature = false)
    {
        reply.assign(2048, 0);
        int length = 2048;
        const int result = feature ? FeatureExchange(handle, request.data(), static_cast<int>(request.size()),
                                                     reply.data(), &length)
                                   : CtaphidExchange(handle, request.data(), static_cast<int>(request.size()),
                                                     reply.data(), &length);
        reply.resize(result == kResultOk ? static_cast<std::size_t>(length) : 0);
        return result;
    }

    // Opens a CTAPHID key and lets its first exchange allocate kChannel.
    DeviceHandle openWithChannel(std::shared_ptr<FakeKey>& key)
    {
        const DeviceHandle handle = plugAndOpen(key);
        key->queueInputs(CtaphidInitReply(padded(kApdu), kChannel));
        key->queueInputs(CtaphidMessage(kChannel, 0xC1, {0x90, 0x00}));
        Bytes reply;
        EXPECT_EQ(exchange(handle, kApdu, reply), kResultOk);
        return handle;
    }

    int pausedMs() const { return std::accumulate(m_sleeps.begin(), m_sleeps.end(), 0); }
};

// A key that recycled the record's channel answers "invalid channel": a new one is allocated
// once and the request goes out again on it; a key that refuses that one too ends the exchange
// with its error as the reply.
TEST_F(RecoveryTest, AForgottenChannelIsAllocatedAgainOnce)
{
    for (const bool newChannelWorks : {true, false}) {
        SCOPED_TRACE(newChannelWorks ? "the new channel answers" : "the new channel is refused too");
        m_backend = std::make_shared<FakeBackend>();
        SetHidBackend(m_backend);
        std::shared_ptr<FakeKey> key;
        const DeviceHandle handle = openWithChannel(key);
        int inits = 0;
        key->setOnOutput([&inits, newChannelWorks](FakeKey& k, const Report& packet) {
            const std::uint32_t channel = PacketChannel(packet);
            if (packet[4] == 0x86) {
                ++inits;
                k.queueInputs(CtaphidInitReply(Bytes(packet.begin() + 7, packet.begin() + 15), kNewChannel));
            } else if (packet[4] == 0xC1 && (channel == kChannel || !newChannelWorks)) {
                k.queueInput(CtaphidInitPacket(channel, 0xBF, 1, {0x0B}));
            } else if (packet[4] == 0xC1) {
                k.queueInputs(CtaphidMessage(channel, 0xC1, {0x01, 0x90, 0x00}));
            }
        });
        Bytes reply;
        ASSERT_EQ(exchange(handle, kApdu, reply), kResultOk);
        EXPECT_EQ(reply, (newChannelWorks ? Bytes{0x01, 0x90, 0x00} : Bytes{0x0B}));
        EXPECT_EQ(inits, 1);
    }
}

// A reply that arrives after its exchange timed out is not the next exchange's reply.
TEST_F(RecoveryTest, ALateReplyIsNotTakenForTheNextOne)
{
    std::shared_ptr<FakeKey> key;
    const DeviceHandle handle = openWithChannel(key);
    Bytes reply;
    ASSERT_EQ(exchange(handle, kApdu, reply), kResultTransportError) << "nothing came in time";
    key->queueInputs(CtaphidMessage(kChannel, 0xC1, {0x6A, 0x82})); // the late one
    key->setOnOutput([](FakeKey& k, const Report& packet) {
        if (packet[4] == 0xC1) {
            k.queueInputs(CtaphidMessage(kChannel, 0xC1, {0x02, 0x90, 0x00}));
        }
    });
    ASSERT_EQ(exchange(handle, kApdu, reply), kResultOk);
    EXPECT_EQ(reply, (Bytes{0x02, 0x90, 0x00}));
}

TEST_F(RecoveryTest, ALateFeatureReplyIsNotTakenForTheNextOne)
{
    std::shared_ptr<FakeKey> key;
    const DeviceHandle handle = plugAndOpen(key, 0x0022, 0);
    key->setFeatureWhenIdle(Report{}, 1000); // nothing to say
    Bytes reply;
    ASSERT_EQ(exchange(handle, kApdu, reply, true), kResultSemaphoreTimeout);
    key->setFeatureWhenIdle(std::nullopt);
    for (const Report& chunk : FeatureReply({0x6A, 0x82})) { // the late one
        key->queueFeature(chunk);
    }
    key->setOnFeature([](FakeKey& k, const Report&) {
        for (const Report& chunk : FeatureReply({0x02, 0x90, 0x00})) {
            k.queueFeature(chunk);
        }
    });
    ASSERT_EQ(exchange(handle, kApdu, reply, true), kResultOk);
    EXPECT_EQ(reply, (Bytes{0x02, 0x90, 0x00}));
}

// Every loop of the transports ends: 2 s without progress, status reports and keepalives
// (the key waits for its user) up to a minute. Time is counted in the pauses taken.
struct StallCase
{
    const char* what;
    bool feature;
    std::function<void(FakeKey&)> script;
    int expected;
    int minPausedMs;
    int maxPausedMs;
};

class StallTest : public RecoveryTest, public ::testing::WithParamInterface<StallCase>
{
};

TEST_P(StallTest, AKeyThatNeverAnswersUsefullyEndsTheExchange)
{
    const StallCase& c = GetParam();
    std::shared_ptr<FakeKey> key;
    const DeviceHandle handle = c.feature ? plugAndOpen(key, 0x0022, 0) : openWithChannel(key);
    m_sleeps.clear();
    c.script(*key);
    Bytes reply;
    EXPECT_EQ(exchange(handle, kApdu, reply, c.feature), c.expected);
    EXPECT_GE(pausedMs(), c.minPausedMs);
    EXPECT_LE(pausedMs(), c.maxPausedMs);
    if (!m_sleeps.empty()) {
        EXPECT_GT(*std::min_element(m_sleeps.begin(), m_sleeps.end()), 0) << "no loop spins without a pause";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Keys, StallTest,
    ::testing::Values(StallCase{"feature reports without the marker", true,
                                [](FakeKey& k) { k.setFeatureWhenIdle(Report{}, 100000); },
                                kResultSemaphoreTimeout, 2000, 2010},
                      StallCase{"a key that stays busy", true,
                                [](FakeKey& k) { k.setFeatureWhenIdle(FeatureBusy(), 100000); },
                                kResultSemaphoreTimeout, 2000, 3000},
                      StallCase{"status reports for ever", true,
                                [](FakeKey& k) { k.setFeatureWhenIdle(FeatureStatus(0x01), 100000); },
                                kResultSemaphoreTimeout, 60000, 60100},
                      StallCase{"a channel that stays busy", false,
                                [](FakeKey& k) {
                                    k.setOnOutput([](FakeKey& key, const Report& packet) {
                                        if (packet[4] == 0xC1)
                                            key.queueInput(CtaphidInitPacket(kChannel, 0xBF, 1, {0x06}));
                                    });
                                },
                                kResultTransportError, 2000, 2010},
                      StallCase{"packets that match nothing", false,
                                [](FakeKey& k) {
                                    k.setOnOutput([](FakeKey& key, const Report& packet) {
                                        for (int i = 0; i < 100; ++i) {
                                            key.queueInput(CtaphidInitPacket(kChannel, 0xC2, 0));
                                        }
                                        (void)packet;
                                    });
                                },
                                kResultTransportError, 2000, 2050}),
    [](const ::testing::TestParamInfo<StallCase>& info) { return "Case" + std::to_string(info.index); });

// A key pulled (or pulled and put back under the same path) between two enumerations: the
// exchange says so, the record and the path's slot are dropped, and the path reads absent until
// it is opened afresh.
TEST_F(RecoveryTest, AKeyFoundGoneIsForgottenUntilOpenedAgain)
{
    for (const bool feature : {false, true}) {
        SCOPED_TRACE(feature ? "feature reports" : "CTAPHID");
        std::shared_ptr<FakeKey> key;
        const std::string backendPath = feature ? "/dev/hidraw7" : "/dev/hidraw8";
        const DeviceHandle handle = plugAndOpen(key, 0x0022, feature ? 0 : 1, backendPath);
        const std::string path = pathOf(*key);
        key->unplug();
        Bytes reply;
        EXPECT_EQ(exchange(handle, kApdu, reply, feature), kResultDeviceGone);
        int present = 1;
        ASSERT_EQ(IsDevicePresent(path.c_str(), &present), kResultOk);
        EXPECT_EQ(present, 0);
        EXPECT_EQ(exchange(handle, kApdu, reply, feature), kResultInvalidArgument) << "the record is gone";

        // Back under the same path: listed again, still absent until opened.
        m_backend->unplug(backendPath);
        std::shared_ptr<FakeKey> again = m_backend->plug(backendPath, 0x349E, 0x0022, feature ? 0 : 1);
        enumerate();
        ASSERT_EQ(IsDevicePresent(path.c_str(), &present), kResultOk);
        EXPECT_EQ(present, 0);
        DeviceHandle reopened = kNoDevice;
        ASSERT_EQ(OpenDevice(path.c_str(), &reopened), kResultOk);
        EXPECT_NE(reopened, handle);
        ASSERT_EQ(IsDevicePresent(path.c_str(), &present), kResultOk);
        EXPECT_EQ(present, 1);
    }
}

} // namespace
