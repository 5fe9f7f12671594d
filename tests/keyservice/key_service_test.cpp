/*
 * Tests that KeyService runs requests one by one on its own thread, drops cancelled or late ones,
 * ends properly and reports the key's coming and going; ProgressRelay and ProgressWatch are tested
 * beside it. The request tests share a pattern: a HeldRequest blocks the service's thread, further
 * requests queue behind it, the test changes something, then releases it and looks at the futures.
 * Answers and signals meant for the test's thread arrive only while that thread handles events, so
 * the choice between a waiting helper that handles them and one that does not is part of what is
 * tested.
 */
#include "keyservice/fake_monitor_device.h"
#include "keyservice/key_service.h"
#include "keyservice/progress_relay.h"
#include "keyservice/progress_watch.h"
#include "session/device_session.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <latch>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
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
            // A cancelled future counts only once it is finished too, so the wait also covers the
            // service getting round to dropping a request.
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
    // Returns only once the work is running on the service's thread, so whatever is asked
    // afterwards is sure to queue behind it.
    explicit HeldRequest(KeyService& service)
    {
        m_future = service.Ask<int>([this](DeviceHandle) {
            m_started.count_down();
            m_release.wait();
            return 1;
        });
        m_started.wait();
    }
    // Releases even when a failed ASSERT leaves the test early. Declared after the service, the
    // held request goes first, so the service's destructor does not wait for work that nobody
    // would release.
    ~HeldRequest() { Release(); }

    void Release()
    {
        // A latch must not be counted below zero, and both a test and the destructor may call
        // this; the exchange lets only the first call through.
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

// Holds no state: each test builds its own service.
class KeyServiceTest : public testing::Test
{
protected:
};

TEST_F(KeyServiceTest, RunsRequestsOneAtATimeOnItsOwnThreadInTheOrderAsked)
{
    KeyService service([] { return kKey; });
    std::mutex orderLock; // the futures' own synchronisation is inside Qt, which TSan cannot see
    std::vector<int> order;
    std::atomic<int> running{0};
    std::atomic<int> mostAtOnce{0};
    std::atomic<int> onCallerThread{0};
    const std::thread::id caller = std::this_thread::get_id();
    std::vector<QFuture<DeviceHandle>> futures;
    for (int i = 0; i < 50; ++i) {
        futures.push_back(service.Ask<DeviceHandle>([&, i](DeviceHandle key) {
            // The count rises on entry and falls before the return, so two overlapping requests
            // would push the maximum to 2.
            mostAtOnce = std::max(mostAtOnce.load(), ++running);
            onCallerThread += std::this_thread::get_id() == caller ? 1 : 0;
            {
                std::lock_guard lock(orderLock);
                order.push_back(i);
            }
            // Keeps each request running a little longer, so that an overlap would have time to
            // show.
            std::this_thread::sleep_for(100us);
            --running;
            return key;
        }));
    }
    ASSERT_TRUE(waitForAll(futures));
    // The writers are done by now; taking the lock again gives TSan an ordering it can see between
    // their writes and these reads.
    std::lock_guard lock(orderLock);
    ASSERT_EQ(order.size(), 50u);
    for (int i = 0; i < 50; ++i) {
        EXPECT_EQ(order[i], i);
        EXPECT_EQ(futures[i].result(), kKey);
    }
    EXPECT_EQ(mostAtOnce, 1);
    EXPECT_EQ(onCallerThread, 0);
}

TEST_F(KeyServiceTest, ReadsTheCurrentKeyWhenTheRequestsTurnComes)
{
    std::atomic<DeviceHandle> current{kKey};
    KeyService service([&] { return current.load(); });
    auto held = std::make_unique<HeldRequest>(service);
    QFuture<DeviceHandle> asked = service.Ask<DeviceHandle>([](DeviceHandle key) { return key; });
    // Changed while the held request still blocks the thread. A service that read the key when
    // asked would answer 7 here instead of kNoDevice.
    current = kNoDevice; // the key went while the request queued
    held->Release();
    ASSERT_TRUE(waitForAll(std::vector{asked}));
    EXPECT_EQ(asked.result(), kNoDevice);
}

TEST_F(KeyServiceTest, ACancelledOrLateRequestNeverRunsAndTheNextOneDoes)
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
    // The deadline is fixed when the table is built, not when its case starts, so the first case
    // uses up part of the 50 ms. That does no harm, as the second must find it passed anyway.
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
        // Queued behind the dropped request, it shows that the service skips that one and carries
        // on.
        QFuture<int> next = service.Ask<int>([](DeviceHandle) { return 3; });
        if (c.cancel) {
            dropped.cancel();
        } else {
            // Twice the 50 ms allowed, so the deadline has passed before the thread is released.
            std::this_thread::sleep_for(100ms);
        }
        held.Release();
        ASSERT_TRUE(waitForAll(std::vector{held.Future(), dropped, next}));
        EXPECT_FALSE(ran);
        EXPECT_TRUE(dropped.isCanceled());
        // A dropped request ends without a result, so the count is checked and result() is not
        // called on it.
        EXPECT_EQ(dropped.resultCount(), 0);
        EXPECT_EQ(next.result(), 3);
    }
}

TEST_F(KeyServiceTest, ADeadlineStillAheadLetsTheRequestRun)
{
    KeyService service([] { return kKey; });
    // Ten seconds is more than the five waitForAll allows, so the deadline cannot pass before the
    // test has given up.
    QFuture<int> asked = service.Ask<int>([](DeviceHandle) { return 4; }, KeyService::Clock::now() + 10s);
    ASSERT_TRUE(waitForAll(std::vector{asked}));
    EXPECT_EQ(asked.result(), 4);
}

TEST_F(KeyServiceTest, StoppingFinishesTheRunningRequestAndCancelsTheQueuedOnes)
{
    auto service = std::make_unique<KeyService>([] { return kKey; });
    auto held = std::make_unique<HeldRequest>(*service);
    std::atomic<bool> queuedRan{false};
    QFuture<void> queued = service->Ask<void>([&](DeviceHandle) { queuedRan = true; });
    // The reset below blocks this thread until the running request returns, so the release has to
    // come from another one. The delay lets the stop begin first; released earlier, the thread
    // could reach the queued request and run it.
    std::thread releaser([&] {
        std::this_thread::sleep_for(50ms);
        held->Release();
    });
    service.reset(); // waits for the running request
    // The releaser uses the held request, so it must end before that goes.
    releaser.join();
    EXPECT_TRUE(held->Future().isFinished());
    EXPECT_EQ(held->Future().result(), 1);
    // Checked without waiting: the queued future must have ended by the time the service's
    // destructor returned.
    EXPECT_TRUE(queued.isFinished());
    EXPECT_TRUE(queued.isCanceled());
    EXPECT_FALSE(queuedRan);
}

TEST_F(KeyServiceTest, AnswersReachTheCallersThreadWhileItKeepsHandlingEvents)
{
    KeyService service([] { return kKey; });
    QObject receiver;
    HeldRequest held(service);
    QFuture<int> asked = service.Ask<int>([](DeviceHandle) { return 5; });
    QThread* answeredOn = nullptr;
    int answer = 0;
    // With a receiver given, the continuation runs on the receiver's thread, here the test's own.
    // It therefore comes only while this thread handles events, and the two plain variables need
    // no lock.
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
    // A 5 ms timer could fire about 20 times in 100 ms; asking for 5 leaves room for a slow
    // machine.
    EXPECT_GE(ticks, 5);
    // The request is still queued behind the held one, so there can be no answer yet.
    EXPECT_EQ(answer, 0);
    held.Release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return answer != 0; }, 5000));
    EXPECT_EQ(answer, 5);
    EXPECT_EQ(answeredOn, QCoreApplication::instance()->thread());
}

TEST_F(KeyServiceTest, AnAnswerForAReceiverThatHasGoneIsDropped)
{
    KeyService service([] { return kKey; });
    auto receiver = std::make_unique<QObject>();
    HeldRequest held(service);
    bool delivered = false;
    QFuture<int> asked = service.Ask<int>([](DeviceHandle) { return 6; });
    asked.then(receiver.get(), [&](int) { delivered = true; });
    // The receiver goes before the answer exists, while the continuation is already attached.
    receiver.reset();
    held.Release();
    ASSERT_TRUE(waitForAll(std::vector{asked}));
    // The future may finish before a wrongly sent answer is handled; further event handling gives
    // that answer the time to show up.
    QTest::qWait(50);
    EXPECT_FALSE(delivered);
}

// Work that waits for its user gives up once the service stops, instead of holding its end.
TEST_F(KeyServiceTest, AWaitingRequestSeesTheServiceStop)
{
    auto service = std::make_unique<KeyService>([] { return kKey; });
    std::latch started{1};
    QFuture<bool> waiting = service->Ask<bool>([&](DeviceHandle, std::stop_token stop) {
        started.count_down();
        // Nothing notifies this condition and its predicate stays false, so the wait ends by the
        // stop or after 5 s. It returns false either way, and stop_requested() then tells which it
        // was.
        std::mutex lock;
        std::condition_variable_any never;
        std::unique_lock held(lock);
        // Bounded, so that a stop that never comes fails the test instead of hanging it.
        return never.wait_for(held, stop, 5s, [] { return false; }) || stop.stop_requested();
    });
    // Without this the service could stop while the request was still queued, and cancel it
    // instead of handing it the stop.
    started.wait();
    service.reset();
    ASSERT_TRUE(waiting.isFinished());
    EXPECT_TRUE(waiting.result());
}

// Reports reach the receiver's thread in the order made; once the receiver has gone, none does,
// however many are still being made or queued.
TEST(ProgressRelay, HandsReportsOverInOrderAndNoneOnceTheReceiverWent)
{
    auto receiver = std::make_unique<QObject>();
    std::vector<int> seen;
    std::vector<QThread*> threads;
    // The callback fills both vectors without a lock, which holds only as long as the relay calls
    // it on the receiver's thread; the thread check below tests that.
    const auto relay = ProgressRelay::To(receiver.get(), [&](int value) {
        seen.push_back(value);
        threads.push_back(QThread::currentThread());
    });
    std::thread first([relay] {
        for (int i = 1; i <= 50; ++i) {
            relay->Report(i);
        }
    });
    // This thread handles no events while it joins, so all 50 reports are made before one is
    // delivered. A Report that waited for its receiver would hang here.
    first.join();
    ASSERT_TRUE(QTest::qWaitFor([&] { return seen.size() == 50; }, 5000));
    for (int i = 0; i < 50; ++i) {
        EXPECT_EQ(seen[i], i + 1);
        EXPECT_EQ(threads[i], QCoreApplication::instance()->thread());
    }

    std::atomic<bool> reporting{true};
    std::thread second([relay, &reporting] {
        for (int i = 0; reporting.load(); ++i) {
            relay->Report(100 + i);
        }
    });
    // Lets some reports through while others are being made, so that the receiver goes in
    // mid-stream.
    QTest::qWait(5);
    receiver.reset();
    // From here the count must stand still, though the second thread goes on reporting for another
    // 20 ms.
    const std::size_t atEnd = seen.size();
    QTest::qWait(20);
    reporting = false;
    second.join();
    // Handles whatever was queued up to the join, so that a late delivery would be counted before
    // the comparison.
    QCoreApplication::processEvents();
    EXPECT_EQ(seen.size(), atEnd);
}

// The looks go on until the look asks for no more, the outer stop comes or the watch goes; a
// watch that goes in the middle of a long wait ends at once.
TEST(ProgressWatch, LooksUntilToldToStop)
{
    enum class End
    {
        LookAsksNoMore,
        OuterStop,
        WatchGoesDuringALongWait,
    };
    for (End end : {End::LookAsksNoMore, End::OuterStop, End::WatchGoesDuringALongWait}) {
        SCOPED_TRACE(int(end));
        std::atomic<int> looks{0};
        std::stop_source outer;
        auto watch = std::make_unique<ProgressWatch>(
            [&]() -> std::optional<std::chrono::milliseconds> {
                // Counted on entry, so the third look is the one that asks for no more, and looks
                // stays at 3 after it.
                const int look = ++looks;
                if (end == End::LookAsksNoMore && look == 3) {
                    return std::nullopt;
                }
                if (end == End::WatchGoesDuringALongWait) {
                    return std::chrono::hours(1);
                }
                return 1ms;
            },
            1ms, outer.get_token());
        // The long wait allows one look only, since the next would be an hour away; the other
        // cases look every millisecond and must reach three.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return looks.load() >= (end == End::WatchGoesDuringALongWait ? 1 : 3); }, 5000));
        if (end == End::OuterStop) {
            outer.request_stop();
        }
        // Read after the stop was requested. If it reads 3, an outer stop allows 4, for a look
        // that had passed its stop check but not yet counted itself; a look that asked for no more
        // allows just 3.
        const int seen = looks.load();
        if (end != End::WatchGoesDuringALongWait) {
            QTest::qWait(50);
            // A look under way when the stop came may still finish; none begins after it.
            EXPECT_LE(looks.load(), seen + (end == End::OuterStop ? 1 : 0));
        }
        std::atomic<bool> ended{false};
        // Destroying the watch on another thread lets this one measure how long that takes and
        // report it.
        std::thread owner([&] {
            watch.reset();
            ended = true;
        });
        EXPECT_TRUE(QTest::qWaitFor([&] { return ended.load(); }, 5000))
            << "the watch kept its owner waiting";
        owner.join();
        // The woken watch must leave at once, without taking another look on its way out.
        if (end == End::WatchGoesDuringALongWait) {
            EXPECT_EQ(looks.load(), 1);
        }
    }
}

} // namespace

namespace {

// Polls without handling this thread's events (at most five seconds).
bool waitWithoutEvents(const std::function<bool()>& condition)
{
    const auto limit = std::chrono::steady_clock::now() + 5s;
    // Sleeping instead of running the event loop keeps signals queued for this thread undelivered,
    // which the test below relies on.
    while (!condition()) {
        if (std::chrono::steady_clock::now() > limit) {
            return false;
        }
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

TEST_F(KeyServiceTest, TellsTheKeysComingAndGoingWithoutWaitingForTheReceiver)
{
    DeviceSession session;
    FakeMonitorDevice access;
    KeyService service([&] { return session.CurrentDevice(); });
    QObject receiver;
    std::vector<std::string> seen;
    // The receiver lives on this thread, so a signal sent from another thread is queued until
    // events are handled here; seen is thus touched by this thread alone.
    QObject::connect(&service, &KeyService::keyArrived, &receiver, [&] { seen.push_back("arrived"); });
    QObject::connect(&service, &KeyService::keyRemoved, &receiver, [&] { seen.push_back("removed"); });

    // The receiver's thread handles no events while the key comes, goes and comes back: the
    // monitor carries on regardless, and the late removal does not clear the second key.
    service.StartWatching(session, access);
    access.SetPaths({"hid#vid_1ea8&pid_fc25&mi_00#1"});
    ASSERT_TRUE(waitWithoutEvents([&] { return session.KeyConnected(); }));
    access.SetPaths({});
    ASSERT_TRUE(waitWithoutEvents([&] { return !session.KeyConnected(); }));
    // A different path from the first, so this is a second key and not the old one seen again.
    access.SetPaths({"hid#vid_1ea8&pid_fc25&mi_00#2"});
    ASSERT_TRUE(waitWithoutEvents([&] { return session.KeyConnected(); }));
    // The session has changed three times by now, but the signals still wait in this thread's
    // event queue.
    EXPECT_TRUE(seen.empty());

    ASSERT_TRUE(QTest::qWaitFor([&] { return seen.size() == 3; }, 5000));
    EXPECT_EQ(seen, (std::vector<std::string>{"arrived", "removed", "arrived"}));
    EXPECT_TRUE(session.KeyConnected());
    // One open for each arrival; the removal adds none.
    EXPECT_EQ(access.opens, 2);
    service.StopWatching();
}

} // namespace
