#include "keyservice/key_service.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <latch>
#include <memory>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

constexpr DeviceHandle kKey = 7;

// Waits, handling events, until every future has ended (at most five seconds).
template <typename T>
bool waitForAll(const std::vector<QFuture<T>>& futures)
{
    return QTest::qWaitFor(
        [&] {
            for (const QFuture<T>& future : futures) {
                if (!future.isFinished()) {
                    return false;
                }
            }
            return true;
        },
        5000);
}

// A request that holds the service's thread until released, so that later requests queue.
class HeldRequest
{
public:
    explicit HeldRequest(KeyService& service)
    {
        m_future = service.Ask<int>([this](DeviceHandle) {
            m_started.count_down();
            m_release.wait();
            return 1;
        });
        m_started.wait();
    }
    ~HeldRequest() { Release(); }

    void Release()
    {
        if (!m_released.exchange(true)) {
            m_release.count_down();
        }
    }
    QFuture<int>& Future() { return m_future; }

private:
    std::latch m_started{1};
    std::latch m_release{1};
    std::atomic<bool> m_released{false};
    QFuture<int> m_future;
};

TEST(KeyService, RunsRequestsOneAtATimeOnItsOwnThreadInTheOrderAsked)
{
    KeyService service([] { return kKey; });
    std::vector<int> order;
    std::atomic<int> running{0};
    std::atomic<int> mostAtOnce{0};
    std::atomic<int> onCallerThread{0};
    const std::thread::id caller = std::this_thread::get_id();
    std::vector<QFuture<DeviceHandle>> futures;
    for (int i = 0; i < 50; ++i) {
        futures.push_back(service.Ask<DeviceHandle>([&, i](DeviceHandle key) {
            mostAtOnce = std::max(mostAtOnce.load(), ++running);
            onCallerThread += std::this_thread::get_id() == caller ? 1 : 0;
            order.push_back(i); // one thread at a time, so no lock: a second one shows under TSan
            std::this_thread::sleep_for(100us);
            --running;
            return key;
        }));
    }
    ASSERT_TRUE(waitForAll(futures));
    ASSERT_EQ(order.size(), 50u);
    for (int i = 0; i < 50; ++i) {
        EXPECT_EQ(order[i], i);
        EXPECT_EQ(futures[i].result(), kKey);
    }
    EXPECT_EQ(mostAtOnce, 1);
    EXPECT_EQ(onCallerThread, 0);
}

TEST(KeyService, ReadsTheCurrentKeyWhenTheRequestsTurnComes)
{
    std::atomic<DeviceHandle> current{kKey};
    KeyService service([&] { return current.load(); });
    auto held = std::make_unique<HeldRequest>(service);
    QFuture<DeviceHandle> asked = service.Ask<DeviceHandle>([](DeviceHandle key) { return key; });
    current = kNoDevice; // the key went while the request queued
    held->Release();
    ASSERT_TRUE(waitForAll(std::vector{asked}));
    EXPECT_EQ(asked.result(), kNoDevice);
}

TEST(KeyService, ACancelledOrLateRequestNeverRunsAndTheNextOneDoes)
{
    KeyService service([] { return kKey; });
    struct Case
    {
        const char* name;
        bool cancel;
        KeyService::Deadline deadline;
    };
    const Case cases[] = {
        {"cancelled by its caller", true, std::nullopt},
        {"deadline passed while it queued", false, KeyService::Clock::now() + 50ms},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HeldRequest held(service);
        std::atomic<bool> ran{false};
        QFuture<int> dropped = service.Ask<int>(
            [&](DeviceHandle) {
                ran = true;
                return 2;
            },
            c.deadline);
        QFuture<int> next = service.Ask<int>([](DeviceHandle) { return 3; });
        if (c.cancel) {
            dropped.cancel();
        } else {
            std::this_thread::sleep_for(100ms);
        }
        held.Release();
        ASSERT_TRUE(waitForAll(std::vector{held.Future(), dropped, next}));
        EXPECT_FALSE(ran);
        EXPECT_TRUE(dropped.isCanceled());
        EXPECT_EQ(dropped.resultCount(), 0);
        EXPECT_EQ(next.result(), 3);
    }
}

TEST(KeyService, ADeadlineStillAheadLetsTheRequestRun)
{
    KeyService service([] { return kKey; });
    QFuture<int> asked = service.Ask<int>([](DeviceHandle) { return 4; }, KeyService::Clock::now() + 10s);
    ASSERT_TRUE(waitForAll(std::vector{asked}));
    EXPECT_EQ(asked.result(), 4);
}

TEST(KeyService, StoppingFinishesTheRunningRequestAndCancelsTheQueuedOnes)
{
    auto service = std::make_unique<KeyService>([] { return kKey; });
    auto held = std::make_unique<HeldRequest>(*service);
    std::atomic<bool> queuedRan{false};
    QFuture<void> queued = service->Ask<void>([&](DeviceHandle) { queuedRan = true; });
    std::thread releaser([&] {
        std::this_thread::sleep_for(50ms);
        held->Release();
    });
    service.reset(); // waits for the running request
    releaser.join();
    EXPECT_TRUE(held->Future().isFinished());
    EXPECT_EQ(held->Future().result(), 1);
    EXPECT_TRUE(queued.isFinished());
    EXPECT_TRUE(queued.isCanceled());
    EXPECT_FALSE(queuedRan);
}

TEST(KeyService, AnswersReachTheCallersThreadWhileItKeepsHandlingEvents)
{
    KeyService service([] { return kKey; });
    QObject receiver;
    HeldRequest held(service);
    QFuture<int> asked = service.Ask<int>([](DeviceHandle) { return 5; });
    QThread* answeredOn = nullptr;
    int answer = 0;
    asked.then(&receiver, [&](int value) {
        answeredOn = QThread::currentThread();
        answer = value;
    });
    // The caller's thread is free while the key is busy: its timers fire.
    int ticks = 0;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] { ++ticks; });
    tick.start(5);
    QTest::qWait(100);
    EXPECT_GE(ticks, 5);
    EXPECT_EQ(answer, 0);
    held.Release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return answer != 0; }, 5000));
    EXPECT_EQ(answer, 5);
    EXPECT_EQ(answeredOn, QCoreApplication::instance()->thread());
}

TEST(KeyService, AnAnswerForAReceiverThatHasGoneIsDropped)
{
    KeyService service([] { return kKey; });
    auto receiver = std::make_unique<QObject>();
    HeldRequest held(service);
    bool delivered = false;
    QFuture<int> asked = service.Ask<int>([](DeviceHandle) { return 6; });
    asked.then(receiver.get(), [&](int) { delivered = true; });
    receiver.reset();
    held.Release();
    ASSERT_TRUE(waitForAll(std::vector{asked}));
    QTest::qWait(50);
    EXPECT_FALSE(delivered);
}

} // namespace
