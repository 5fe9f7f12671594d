/*
 * Checks that calls posted to a CallQueue from several threads run on the thread of the queue's
 * owner, and that each poster's calls keep the order they were sent in.
 */
#include "session/call_queue.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <thread>
#include <vector>

namespace {

TEST(CallQueue, RunsWhatOtherThreadsPostOnTheOwnersThreadInTheirOrder)
{
    QObject owner;
    CallQueue queue(&owner);
    constexpr int kThreads = 4;
    constexpr int kCalls = 200;
    std::vector<std::vector<int>> seen(kThreads);
    // This counter and the lists in seen have no lock: they rely on the very thing tested, that
    // the calls run on the owner's thread.
    int ranElsewhere = 0;

    std::vector<std::thread> posters;
    for (int t = 0; t < kThreads; ++t) {
        posters.emplace_back([&, t] {
            for (int i = 0; i < kCalls; ++i) {
                queue.Post([&, t, i] {
                    ranElsewhere += QThread::currentThread() != owner.thread() ? 1 : 0;
                    seen[t].push_back(i);
                });
            }
        });
    }
    for (std::thread& poster : posters) {
        poster.join();
    }
    QElapsedTimer waited;
    waited.start();
    auto total = [&] {
        std::size_t sum = 0;
        for (const std::vector<int>& calls : seen) {
            sum += calls.size();
        }
        return sum;
    };
    // Nothing runs until events are processed here. The target is 4 * 200 = 800 calls, and the
    // time limit turns lost calls into a failed check instead of a hang.
    while (total() < kThreads * kCalls && waited.elapsed() < 5000) {
        QCoreApplication::processEvents();
    }

    EXPECT_EQ(ranElsewhere, 0);
    for (const std::vector<int>& calls : seen) {
        ASSERT_EQ(calls.size(), static_cast<std::size_t>(kCalls));
        for (int i = 0; i < kCalls; ++i) {
            EXPECT_EQ(calls[i], i);
        }
    }
}

} // namespace
