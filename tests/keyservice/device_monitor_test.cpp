/*
 * Checks how DeviceMonitor turns a changing list of device paths into session state and events.
 * Each test gives the fake device a list, starts the monitor and waits until the sink or the
 * session shows the effect, because the monitor works on its own while the test looks on. The sink
 * reads the session inside every arrival and removal callback, so an event sent before the session
 * was updated gets a different name and fails the comparison.
 */
#include "keyservice/device_monitor.h"
#include "keyservice/fake_monitor_device.h"
#include "support/wait_until.h"

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;

// Records each event with what the session said when it was sent.
class RecordingSink : public DeviceEventSink
{
public:
    explicit RecordingSink(DeviceSession& session) : m_session(session) {}

    void KeyArrived() override
    {
        // The session must already hold both the device and its information when the arrival is
        // announced.
        Record(m_session.KeyConnected() && m_session.CurrentDevice() != kNoDevice ? "arrived"
                                                                                  : "arrived-without-info");
    }
    void KeyRemoved() override
    {
        // The reverse of an arrival: both the device and its information must be gone before the
        // event is sent.
        Record(m_session.CurrentDevice() == kNoDevice && !m_session.KeyConnected() ? "removed"
                                                                                   : "removed-with-key");
    }
    void OpenProblemChanged(int result, const std::string&) override
    {
        Record(result == 0 ? "opens-again" : "cannot-open");
    }

    std::vector<std::string> Events() const
    {
        // Returns a copy made under the lock, so a test can compare it while further events are
        // being added.
        std::lock_guard lock(m_lock);
        return m_events;
    }
    std::size_t Count() const { return Events().size(); }

private:
    void Record(const std::string& event)
    {
        std::lock_guard lock(m_lock);
        m_events.push_back(event);
    }

    DeviceSession& m_session;
    mutable std::mutex m_lock;
    std::vector<std::string> m_events;
};

class DeviceMonitorTest : public ::testing::Test
{
protected:
    std::vector<std::string> Events() const { return m_sink.Events(); }

    // The order matters: the sink and the monitor keep using the session and the device, so those
    // are built first, and the monitor, declared last, is destroyed before them.
    DeviceSession m_session;
    FakeMonitorDevice m_device;
    RecordingSink m_sink{m_session};
    DeviceMonitor m_monitor{m_session, m_device, m_sink};
};

TEST_F(DeviceMonitorTest, ReportsArrivalRemovalAndAFreshArrival)
{
    m_device.SetPaths({"hid#vid_1ea8&pid_fc25&mi_00#1"});
    m_monitor.Start();
    ASSERT_TRUE(WaitUntil([&] { return m_sink.Count() == 1; }));
    EXPECT_EQ(Events(), std::vector<std::string>{"arrived"});
    EXPECT_NE(m_session.CurrentDevice(), kNoDevice);
    EXPECT_EQ(m_session.Info().firmwareVersion, 0x010203);

    m_device.SetPaths({});
    ASSERT_TRUE(WaitUntil([&] { return m_sink.Count() == 2; }));
    EXPECT_EQ(m_session.CurrentDevice(), kNoDevice);

    m_device.SetPaths({"hid#vid_1ea8&pid_fc25&mi_00#1"});
    ASSERT_TRUE(WaitUntil([&] { return m_sink.Count() == 3; }));
    EXPECT_EQ(Events(), (std::vector<std::string>{"arrived", "removed", "arrived"}));
    // The same path came back after a removal and was opened afresh, not taken as still open.
    EXPECT_EQ(m_device.opens, 2);
}

// The monitor keeps running between the cases, so the second also shows a switch from interface
// one to zero. Interface one is listed first there, which proves the choice does not follow list
// order.
TEST_F(DeviceMonitorTest, PrefersInterfaceZeroAndFallsBackToInterfaceOne)
{
    struct Case
    {
        std::vector<std::string> paths;
        std::string chosen;
    };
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
    // Two closes show that the monitor tries the key again after a failed read instead of giving
    // it up.
    ASSERT_TRUE(WaitUntil([&] { return m_device.closes >= 2; }));
    EXPECT_TRUE(Events().empty());
    EXPECT_EQ(m_session.CurrentDevice(), kNoDevice);
    EXPECT_FALSE(m_session.KeyConnected());

    m_device.SetInfoFails(false);
    // The path list has not changed since the failures; a readable answer alone is enough for the
    // arrival.
    EXPECT_TRUE(WaitUntil([&] { return m_sink.Count() == 1; }));
    EXPECT_EQ(Events(), std::vector<std::string>{"arrived"});
}

TEST_F(DeviceMonitorTest, RemovalIsNotReportedWhileTheKeyIsReconfiguring)
{
    m_device.SetPaths({"hid#vid_1ea8&pid_fc25&mi_00#1"});
    m_monitor.Start();
    ASSERT_TRUE(WaitUntil([&] { return m_sink.Count() == 1; }));

    m_session.SetReconfiguring(true);
    // The same key under a new path, ending in 2 instead of 1, would normally be a removal and an
    // arrival.
    m_device.SetPaths({"hid#vid_1ea8&pid_fc25&mi_00#2"});
    // A wait that is meant to run out: 800 ms pass without a second event.
    EXPECT_FALSE(WaitUntil([&] { return m_sink.Count() > 1; }, 800ms));
    // The path is frozen as well.
    EXPECT_EQ(m_session.DevicePath(), "hid#vid_1ea8&pid_fc25&mi_00#1");

    m_session.SetReconfiguring(false);
    // Both held-back events follow once the flag is cleared, which takes the count from 1 to 3.
    ASSERT_TRUE(WaitUntil([&] { return m_sink.Count() == 3; }));
    EXPECT_EQ(Events(), (std::vector<std::string>{"arrived", "removed", "arrived"}));
    EXPECT_EQ(m_session.DevicePath(), "hid#vid_1ea8&pid_fc25&mi_00#2");
}

TEST_F(DeviceMonitorTest, AListLongerThanTheBufferKeepsTheLastPath)
{
    m_device.SetPaths({"hid#vid_1ea8&pid_fc25&mi_00#1"});
    m_monitor.Start();
    ASSERT_TRUE(WaitUntil([&] { return !m_session.DevicePath().empty(); }));

    std::vector<std::string> many;
    for (int i = 0; i < 10; ++i) {
        // Each path is 28 + 200 = 228 characters, so the ten together exceed 2200.
        many.push_back("hid#vid_1ea8&pid_fc25&mi_00#" + std::string(200, static_cast<char>('a' + i)));
    }
    m_device.SetPaths(many);
    const int before = m_device.enumerations;
    // Waits for two more enumerations, as one alone may be counted before the monitor has acted on
    // its list.
    ASSERT_TRUE(WaitUntil([&] { return m_device.enumerations >= before + 2; }));
    EXPECT_EQ(m_session.DevicePath(), "hid#vid_1ea8&pid_fc25&mi_00#1");
}

TEST_F(DeviceMonitorTest, StopsWhilePollingAPresentKey)
{
    m_device.SetPaths({"hid#vid_1ea8&pid_fc25&mi_00#1"});
    m_monitor.Start();
    ASSERT_TRUE(WaitUntil([&] { return m_sink.Count() == 1; }));
    // Measured on the steady clock, which a change of the system time does not move.
    const auto started = std::chrono::steady_clock::now();
    m_monitor.Stop();
    EXPECT_LT(std::chrono::steady_clock::now() - started, 2s);
    m_monitor.Stop(); // a second stop is harmless
}

} // namespace
