// Device operations on several threads: records closed under a running exchange, cancel
// from another thread, exchanges on one key kept apart. Meant to run under ThreadSanitizer.
#include "device_test_fixture.h"

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

namespace {

using namespace fakehid;
using namespace std::chrono_literals;

constexpr std::uint32_t kChannel = 0x01020304;
// Four 0xFF bytes, passed to both forms of RequestCancel. Without a handle the request reaches
// whichever exchange is waiting in these tests; with a handle it is limited to that key.
constexpr std::uint8_t kCancelAll[] = {0xFF, 0xFF, 0xFF, 0xFF};

class ConcurrencyTest : public DeviceLayerTest
{
protected:
    void SetUp() override
    {
        DeviceLayerTest::SetUp();
        // Short real pauses: the threads must really interleave.
        SetDeviceSleep([](int) { std::this_thread::sleep_for(1ms); });
    }

    // Opens a CTAPHID key whose channel is already allocated and whose reads wait for input.
    DeviceHandle openWaitingKey(std::shared_ptr<FakeKey>& key,
                                const std::string& backendPath = "/dev/hidraw0")
    {
        const DeviceHandle handle = plugAndOpen(key, 0x0022, 1, backendPath);
        // The channel request carries the first eight bytes of the command as its nonce, padded
        // with zeros. The one-byte request {1} below therefore needs exactly this nonce echoed, or
        // the reply would be skipped.
        key->queueInputs(CtaphidInitReply({1, 0, 0, 0, 0, 0, 0, 0}, kChannel));
        key->queueInputs(CtaphidMessage(kChannel, 0xC1, {0x90, 0x00}));
        std::uint8_t request[] = {1}, reply[16];
        int length = sizeof reply;
        EXPECT_EQ(CtaphidExchange(handle, request, 1, reply, &length), kResultOk);
        // Switched on only after the first exchange has finished. From here a read with nothing
        // queued waits, so a test can hold an exchange in the middle until it queues the next
        // report.
        key->setWaitForInput(true);
        return handle;
    }

    // The worker writes into the caller's vector, so the vector must outlive the future and may be
    // read only after get() has returned. It is left empty when the exchange fails.
    static std::future<int> exchangeAsync(DeviceHandle handle, std::vector<std::uint8_t>& reply)
    {
        return std::async(std::launch::async, [handle, &reply] {
            const std::uint8_t request[] = {0x80, 0x57, 0x02, 0x00};
            reply.assign(64, 0);
            int length = 64;
            const int result = CtaphidExchange(handle, request, sizeof request, reply.data(), &length);
            reply.resize(result == kResultOk ? static_cast<std::size_t>(length) : 0);
            return result;
        });
    }
};

TEST_F(ConcurrencyTest, ExchangeFailsCleanlyWhenItsRecordIsClosed)
{
    std::shared_ptr<FakeKey> key;
    const DeviceHandle handle = openWaitingKey(key);
    const std::size_t before = key->outputs().size();
    std::vector<std::uint8_t> reply;
    auto running = exchangeAsync(handle, reply);
    // Once the request packet is out, the exchange is under way, so the close below falls in the
    // middle of it and not before it.
    ASSERT_TRUE(key->waitForOutputs(before + 1, 5s));
    // A weak pointer, so that the test itself does not keep the record alive. The shared pointer
    // returned by the lookup ends with this statement.
    std::weak_ptr<DeviceRecord> record = FindRecordByHandle(handle);

    ASSERT_EQ(CloseDevice(handle), kResultOk);
    EXPECT_EQ(FindRecordByHandle(handle), nullptr);
    key->queueInput(CtaphidInitPacket(kChannel, 0xBB, 1, {0x02})); // wakes the waiting read

    // get() has to come before the check on the record, because the running exchange may hold the
    // last reference until it returns.
    EXPECT_EQ(running.get(), kResultInvalidArgument);
    EXPECT_TRUE(record.expired()) << "released once the exchange let go";
}

TEST_F(ConcurrencyTest, ExchangeFailsCleanlyWhenEnumerationFindsTheKeyGone)
{
    std::shared_ptr<FakeKey> key;
    const DeviceHandle handle = openWaitingKey(key);
    const std::size_t before = key->outputs().size();
    std::vector<std::uint8_t> reply;
    auto running = exchangeAsync(handle, reply);
    ASSERT_TRUE(key->waitForOutputs(before + 1, 5s));

    // No report is queued to wake the read, so the exchange has to end without one.
    m_backend->unplug("/dev/hidraw0");
    enumerate();
    const int result = running.get();
    // Which result comes back depends on timing: the read may fail first, or the enumeration may
    // drop the record first. In either case the handle is no longer known afterwards, and closing
    // it is refused.
    EXPECT_TRUE(result == kResultDeviceGone || result == kResultTransportError ||
                result == kResultInvalidArgument)
        << result;
    EXPECT_EQ(CloseDevice(handle), kResultInvalidArgument);
}

TEST_F(ConcurrencyTest, CancelFromAnotherThreadSendsOneCancelPacket)
{
    std::shared_ptr<FakeKey> key;
    const DeviceHandle handle = openWaitingKey(key);
    const std::size_t before = key->outputs().size();
    std::vector<std::uint8_t> reply;
    auto running = exchangeAsync(handle, reply);
    ASSERT_TRUE(key->waitForOutputs(before + 1, 5s));

    ASSERT_EQ(RequestCancel(kCancelAll), kResultOk);
    // A keepalive wakes the waiting read and gives the exchange the occasion to send the CANCEL,
    // which is the second packet waited for. The keepalive after it must not bring out another
    // one. The error packet with 0x2D then ends the exchange, and its payload becomes the reply.
    key->queueInput(CtaphidInitPacket(kChannel, 0xBB, 1, {0x02}));
    ASSERT_TRUE(key->waitForOutputs(before + 2, 5s));
    key->queueInput(CtaphidInitPacket(kChannel, 0xBB, 1, {0x02}));
    key->queueInput(CtaphidInitPacket(kChannel, 0xBF, 1, {0x2D}));

    ASSERT_EQ(running.get(), kResultOk);
    EXPECT_EQ(reply, (std::vector<std::uint8_t>{0x2D}));
    const auto sent = key->outputs();
    ASSERT_EQ(sent.size(), before + 2);
    EXPECT_EQ(sent.back(), CtaphidInitPacket(kChannel, 0x91, 0));
}

// Two keys each wait in an exchange: a cancel naming one key reaches its exchange only, and
// each key keeps the status of its own keepalives.
TEST_F(ConcurrencyTest, ACancelNamingOneKeyLeavesTheOtherKeysExchange)
{
    // Both keys are given the same channel number, so only the handle can tell their exchanges
    // apart. A cancel or a status matched by channel alone would reach the wrong key and fail the
    // checks below.
    std::shared_ptr<FakeKey> named;
    std::shared_ptr<FakeKey> other;
    const DeviceHandle namedHandle = openWaitingKey(named, "/dev/hidraw0");
    const DeviceHandle otherHandle = openWaitingKey(other, "/dev/hidraw1");
    const std::size_t namedBefore = named->outputs().size();
    const std::size_t otherBefore = other->outputs().size();
    std::vector<std::uint8_t> namedReply;
    std::vector<std::uint8_t> otherReply;
    auto namedRunning = exchangeAsync(namedHandle, namedReply);
    auto otherRunning = exchangeAsync(otherHandle, otherReply);
    ASSERT_TRUE(named->waitForOutputs(namedBefore + 1, 5s));
    ASSERT_TRUE(other->waitForOutputs(otherBefore + 1, 5s));

    ASSERT_EQ(RequestCancel(namedHandle, kCancelAll), kResultOk);
    named->queueInput(CtaphidInitPacket(kChannel, 0xBB, 1, {0x02}));
    ASSERT_TRUE(named->waitForOutputs(namedBefore + 2, 5s));
    named->queueInput(CtaphidInitPacket(kChannel, 0xBF, 1, {0x2D}));
    // The other key sends a keepalive too, since that is the moment when a pending cancel would go
    // out. Its status 0x05 differs from the 0x02 of the named key, so a status shared between the
    // keys would show.
    other->queueInput(CtaphidInitPacket(kChannel, 0xBB, 1, {0x05}));
    other->queueInputs(CtaphidMessage(kChannel, 0xC1, {0x90, 0x00}));

    ASSERT_EQ(namedRunning.get(), kResultOk);
    EXPECT_EQ(namedReply, (std::vector<std::uint8_t>{0x2D}));
    EXPECT_EQ(named->outputs().back(), CtaphidInitPacket(kChannel, 0x91, 0));
    ASSERT_EQ(otherRunning.get(), kResultOk);
    EXPECT_EQ(otherReply, (std::vector<std::uint8_t>{0x90, 0x00}));
    EXPECT_EQ(other->outputs().size(), otherBefore + 1) << "no CANCEL to the other key";
    EXPECT_EQ(GetLastDeviceStatus(namedHandle), 0x02);
    EXPECT_EQ(GetLastDeviceStatus(otherHandle), 0x05);
}

TEST_F(ConcurrencyTest, CancelApduWaitsUntilTheCancelledExchangeHasGivenUp)
{
    std::shared_ptr<FakeKey> key;
    const DeviceHandle handle = plugAndOpen(key, 0x0022, 0);
    // The key waits for a finger: status reports until it sees the cancel APDU.
    std::atomic<bool> cancelled{false};
    // Bytes 3 to 5 of a chunk are the start of the APDU. Any request but the cancel APDU makes the
    // key answer each idle read with a status report, which keeps the enrolment polling. The
    // cancel APDU stops those reports and queues a success word, so only the second exchange finds
    // a real reply.
    key->setOnFeature([&](FakeKey& k, const Report& chunk) {
        if (chunk[3] == 0x80 && chunk[4] == 0x57 && chunk[5] == 0x05) {
            cancelled = true;
            k.setFeatureWhenIdle(std::nullopt);
            for (const Report& answer : FeatureReply({0x90, 0x00})) {
                k.queueFeature(answer);
            }
        } else {
            k.setFeatureWhenIdle(FeatureStatus(0x01));
        }
    });

    auto enrolment = std::async(std::launch::async, [handle] {
        const std::uint8_t enrol[] = {0x80, 0x57, 0x02, 0x00, 0x00};
        std::uint8_t reply[64];
        int length = sizeof reply;
        return FeatureExchange(handle, enrol, sizeof enrol, reply, &length);
    });
    // Waits until the enrolment is reading from the key, so that the cancel meets a running
    // exchange.
    while (key->featureReads() < 3) {
        std::this_thread::sleep_for(1ms);
    }

    ASSERT_EQ(RequestCancel(kCancelAll), kResultOk);
    const std::uint8_t cancelApdu[] = {0x80, 0x57, 0x05, 0x00, 0x00};
    std::uint8_t reply[64];
    int length = sizeof reply;
    // Started while the enrolment may still be using the key. The two exchanges must not mix: the
    // enrolment gives up with kResultCancelled, and only then may this request be written. Each
    // request fits in one report, hence two reports in all.
    EXPECT_EQ(FeatureExchange(handle, cancelApdu, sizeof cancelApdu, reply, &length), kResultOk);
    EXPECT_EQ(enrolment.get(), kResultCancelled);
    EXPECT_TRUE(cancelled);
    const auto sent = key->featuresSent();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[1][5], 0x05) << "the cancel APDU went out after the enrolment request";
}

TEST_F(ConcurrencyTest, EnumerationOpensAndExchangesRunTogether)
{
    // Replaces the pause from SetUp with a bare yield, so that the 90 rounds stay quick and the
    // threads still switch often.
    SetDeviceSleep([](int) { std::this_thread::yield(); });
    auto key = m_backend->plug("/dev/hidraw0", 0x349E, 0x0022, 1);
    // A reply of 300 bytes takes six packets, 57 + 4 * 59 + 7. Two exchanges mixed on this key
    // would take each other's packets and spoil the length or the result.
    AnswerCtaphid(*key, kChannel, std::vector<std::uint8_t>(300, 0x5A));
    const std::string path = pathOf(*key);
    enumerate();

    std::atomic<bool> stop{false};
    // Adds and removes a different key, so the records change under the workers while their own
    // key stays plugged in.
    std::thread monitor([&] {
        while (!stop) {
            m_backend->plug("/dev/hidraw9", 0x349E, 0x0022, 0);
            enumerate();
            m_backend->unplug("/dev/hidraw9");
            enumerate();
        }
    });

    std::vector<std::thread> workers;
    std::atomic<int> succeeded{0};
    for (int w = 0; w < 3; ++w) {
        workers.emplace_back([&] {
            for (int i = 0; i < 30; ++i) {
                DeviceHandle handle = kNoDevice;
                if (OpenDevice(path.c_str(), &handle) != kResultOk) {
                    continue;
                }
                const std::uint8_t request[] = {0x80, 0xC5, 0x05, 0x00};
                std::uint8_t reply[512];
                int length = sizeof reply;
                const int result = Transceive(handle, request, sizeof request, reply, &length);
                // Another worker may close the record under this one; that ends the exchange cleanly.
                if (result == kResultOk) {
                    EXPECT_EQ(length, 300);
                    ++succeeded;
                } else {
                    EXPECT_TRUE(result == kResultInvalidArgument || result == kResultTransportError)
                        << result;
                }
                // Closes in rounds 0, 7, 14, 21 and 28 of each worker. The result is ignored,
                // because another worker may have closed the same record already.
                if (i % 7 == 0) {
                    CloseDevice(handle);
                }
            }
        });
    }
    for (auto& worker : workers) {
        worker.join();
    }
    // Set only after the workers have finished, so enumeration runs beside them to the end. The
    // monitor must be joined before its std::thread is destroyed, or the program would terminate.
    stop = true;
    monitor.join();
    // Failures are tolerated in each round, so without this check the test would pass even if no
    // exchange ever worked.
    EXPECT_GT(succeeded.load(), 0);
}

} // namespace
