/*
 * Runs a DeviceMonitor on a fake device and checks which events it sends as a key comes, goes,
 * changes its path or cannot be read, and that it stops promptly. The monitor sends events from
 * its own threads; the recording window passes each to the test's thread and keeps the sender
 * waiting until it is handled. Events therefore advance only while the test runs its event loop,
 * which WaitUntil does. Monitor and window share one DeviceSession, so each event is recorded
 * together with the session's state at that moment.
 */
#include "app/blocking_call.h"
#include "session/call_queue.h"
#include "app/device_monitor.h"
#include "fake_monitor_device.h"
#include "support/wait_until.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// Hands each event to this thread's event loop and waits there, as the main window does,
// and records what the window saw when it handled it.
class RecordingWindow : public QObject, public DeviceEventSink
{
public:
    explicit RecordingWindow(DeviceSession& session) : m_session(session), m_calls(this) {}

    void DeviceReady(int wParam, std::stop_token stop) override
    {
        // Counted on the monitor's thread before it blocks, so the count can be ahead of the
        // handled events; that is why it is atomic.
        ++calls;
        CallAndWait(
            m_calls,
            [this, wParam] {
                // Read when the event is handled, not when it is sent. A key announced before its
                // information is in the session is recorded under a different name and fails the
                // comparison.
                const bool connected = m_session.KeyConnected();
                events.push_back(wParam == kKeyArrived ? (connected ? "arrived" : "arrived-without-info")
                                                       : "ready-after-removal");
            },
            stop);
    }

    void DeviceRemoved(std::stop_token stop) override
    {
        ++calls;
        CallAndWait(
            m_calls,
            [this] {
                // The handle must already be gone when the removal is handled. Clearing the
                // information is left to the window, which does it here before the monitor's
                // thread may go on.
                events.push_back(m_session.CurrentDevice() == kNoDevice ? "removed" : "removed-with-handle");
                m_session.ClearInfo();
            },
            stop);
    }

    // Needs no lock: it is written by the queued calls and read by the test, both on the same
    // thread.
    std::vector<std::string> events; // as the window handled them
    std::atomic<int> calls{0};       // as the monitor sent them

private:
    DeviceSession& m_session;
    CallQueue m_calls;
};

class DeviceMonitorTest : public ::testing::Test
{
protected:
    std::vector<std::string> Events() const { return m_window.events; }

    DeviceSession m_session;
    FakeMonitorDevice m_device;
    RecordingWindow m_window{m_session};
    // Declared last and so destroyed first, while the session, device and window it refers to
    // still exist.
    DeviceMonitor m_monitor{m_session, m_device, m_window};
};

TEST_F(DeviceMonitorTest, ReportsArrivalRemovalAndAFreshArrival)
{
    m_device.SetPaths({"hid#vid_1ea8&pid_fc25&mi_00#1"});
    m_monitor.Start();
    ASSERT_TRUE(WaitUntil([&] { return m_window.events.size() == 1; }));
    EXPECT_EQ(Events(), std::vector<std::string>{"arrived"});
    EXPECT_NE(m_session.CurrentDevice(), kNoDevice);
    EXPECT_EQ(m_session.Info().firmwareVersion, 0x010203);

    m_device.SetPaths({});
    // A removal yields two events, "removed" and then "ready-after-removal", so the count goes
    // from 1 to 3, and the next arrival makes it 4.
    ASSERT_TRUE(WaitUntil([&] { return m_window.events.size() == 3; }));
    EXPECT_EQ(m_session.CurrentDevice(), kNoDevice);

    m_device.SetPaths({"hid#vid_1ea8&pid_fc25&mi_00#1"});
    ASSERT_TRUE(WaitUntil([&] { return m_window.events.size() == 4; }));
    EXPECT_EQ(Events(), (std::vector<std::string>{"arrived", "removed", "ready-after-removal", "arrived"}));
    // One open for each arrival: polling a key that stays present must not open it again.
    EXPECT_EQ(m_device.opens, 2);
}

TEST_F(DeviceMonitorTest, PrefersInterfaceZeroAndFallsBackToInterfaceOne)
{
    struct Case
    {
        std::vector<std::string> paths;
        std::string chosen;
    };
    // The second list names interface one first, so taking the first match would fail. It also
    // replaces the first while the monitor runs, so the choice must change for a key already in
    // use.
    const Case cases[] = {
        {{"hid#vid_1ea8&pid_fc25&mi_01#1"}, "hid#vid_1ea8&pid_fc25&mi_01#1"},
        {{"hid#vid_1ea8&pid_fc25&mi_01#1", "hid#vid_1ea8&pid_fc25&mi_00#1"}, "hid#vid_1ea8&pid_fc25&mi_00#1"},
    };
    m_monitor.Start();
    for (const Case& c : cases) {
        m_device.SetPaths(c.paths);
        EXPECT_TRUE(WaitUntil([&] { return m_session.DevicePath() == c.chosen; })) << c.chosen;
    }
}

TEST_F(DeviceMonitorTest, AKeyWhoseInformationCannotBeReadIsClosedAndNotReported)
{
    m_device.SetInfoFails(true);
    m_device.SetPaths({"hid#vid_1ea8&pid_fc25&mi_00#1"});
    m_monitor.Start();
    // Each failed attempt closes the key again; waiting for a second close shows that the monitor
    // keeps trying. The path stays listed, so the later arrival comes from such a retry.
    ASSERT_TRUE(WaitUntil([&] { return m_device.closes >= 2; }));
    EXPECT_TRUE(Events().empty());
    EXPECT_EQ(m_session.CurrentDevice(), kNoDevice);
    EXPECT_FALSE(m_session.KeyConnected());

    m_device.SetInfoFails(false);
    EXPECT_TRUE(WaitUntil([&] { return m_window.events.size() == 1; }));
    EXPECT_EQ(Events(), std::vector<std::string>{"arrived"});
}

TEST_F(DeviceMonitorTest, RemovalIsNotReportedWhileTheKeyIsReconfiguring)
{
    m_device.SetPaths({"hid#vid_1ea8&pid_fc25&mi_00#1"});
    m_monitor.Start();
    ASSERT_TRUE(WaitUntil([&] { return m_window.events.size() == 1; }));

    m_session.SetReconfiguring(true);
    m_device.SetPaths({"hid#vid_1ea8&pid_fc25&mi_00#2"});
    // Nothing is supposed to happen, so a passing run takes the full 800 ms.
    EXPECT_FALSE(WaitUntil([&] { return m_window.events.size() > 1; }, 800ms));
    // The path is frozen as well.
    EXPECT_EQ(m_session.DevicePath(), "hid#vid_1ea8&pid_fc25&mi_00#1");

    m_session.SetReconfiguring(false);
    // The new path now counts as another key: one removal with its two events plus one arrival, 1
    // + 2 + 1 = 4.
    ASSERT_TRUE(WaitUntil([&] { return m_window.events.size() == 4; }));
    EXPECT_EQ(Events(), (std::vector<std::string>{"arrived", "removed", "ready-after-removal", "arrived"}));
    EXPECT_EQ(m_session.DevicePath(), "hid#vid_1ea8&pid_fc25&mi_00#2");
}

TEST_F(DeviceMonitorTest, AListLongerThanTheBufferKeepsTheLastPath)
{
    m_device.SetPaths({"hid#vid_1ea8&pid_fc25&mi_00#1"});
    m_monitor.Start();
    ASSERT_TRUE(WaitUntil([&] { return !m_session.DevicePath().empty(); }));

    std::vector<std::string> many;
    for (int i = 0; i < 10; ++i) {
        // Each path is 28 + 200 = 228 characters long, so the ten together come to 2280.
        many.push_back("hid#vid_1ea8&pid_fc25&mi_00#" + std::string(200, static_cast<char>('a' + i)));
    }
    m_device.SetPaths(many);
    const int before = m_device.enumerations;
    // Waits for further enumerations, so that the check cannot pass before the long list was read.
    ASSERT_TRUE(WaitUntil([&] { return m_device.enumerations >= before + 2; }));
    EXPECT_EQ(m_session.DevicePath(), "hid#vid_1ea8&pid_fc25&mi_00#1");
}

// The window is closing and waits for the monitor while the presence thread waits for the
// window to handle an arrival: stopping must still end both threads.
TEST_F(DeviceMonitorTest, StopsWhileAThreadWaitsForTheWindow)
{
    m_device.SetPaths({"hid#vid_1ea8&pid_fc25&mi_00#1"});
    m_monitor.Start();
    // Not running the event loop: the arrival stays queued and its sender waits.
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    // Sleeps instead of calling WaitUntil, which would run the event loop and deliver the arrival
    // that has to stay queued.
    while (m_window.calls == 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(10ms);
    }
    ASSERT_EQ(m_window.calls, 1);

    const auto started = std::chrono::steady_clock::now();
    // Called on the very thread the waiting sender needs. If the stop request did not end that
    // wait, each side would wait for the other forever.
    m_monitor.Stop();
    EXPECT_LT(std::chrono::steady_clock::now() - started, 2s);

    // The abandoned arrival never reaches the window afterwards.
    QCoreApplication::processEvents();
    EXPECT_TRUE(Events().empty());
}

TEST_F(DeviceMonitorTest, StopsWhilePollingAPresentKey)
{
    m_device.SetPaths({"hid#vid_1ea8&pid_fc25&mi_00#1"});
    m_monitor.Start();
    ASSERT_TRUE(WaitUntil([&] { return m_window.events.size() == 1; }));
    const auto started = std::chrono::steady_clock::now();
    m_monitor.Stop();
    EXPECT_LT(std::chrono::steady_clock::now() - started, 2s);
    m_monitor.Stop(); // a second stop is harmless
}

} // namespace
