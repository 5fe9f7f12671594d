// The socket backend against a small server of the virtual HID protocol.
#include "hid/hid_backends.h"
#include "virtual_hid_server.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

namespace {

using namespace std::chrono_literals;
using testhid::Report;

// Fills a report with consecutive bytes starting at first: numbered(9) holds 9, 10, 11 and so on.
// Two reports with different starts differ at every position, so a shifted or mixed-up report
// fails the comparison.
Report numbered(std::uint8_t first)
{
    Report report;
    for (std::size_t i = 0; i < report.size(); ++i) {
        report[i] = static_cast<std::uint8_t>(first + i);
    }
    return report;
}

class SocketBackendTest : public ::testing::Test
{
protected:
    // The order of these calls is the order in which the server lists the interfaces, which the
    // list test relies on. Paths are plain names here, not file system nodes.
    void SetUp() override
    {
        m_server.plug({"key-1/if0", 0x349E, 0x0022, 0});
        m_server.plug({"key-1/if1", 0x349E, 0x0022, 1});
        m_server.plug({"other", 0x1234, 0x5678, -1});
        m_backend = hid::CreateSocketBackend(m_server.socketPath());
    }

    // A failed open is recorded but does not end the test, because the fatal ASSERT macros cannot
    // be used in a function that returns a value. The result may therefore be null.
    std::unique_ptr<hid::Connection> open(const std::string& path)
    {
        std::unique_ptr<hid::Connection> connection;
        EXPECT_EQ(m_backend->open(path, true, connection), 0);
        return connection;
    }

    // Declared before the backend, so it is destroyed after it: the backend goes away while the
    // server is still running.
    testhid::VirtualHidServer m_server;
    std::shared_ptr<hid::Backend> m_backend;
};

TEST_F(SocketBackendTest, ListsEveryInterfaceWithItsIdentity)
{
    const auto interfaces = m_backend->list();
    ASSERT_EQ(interfaces.size(), 3u);
    EXPECT_EQ(interfaces[0].path, "key-1/if0");
    EXPECT_EQ(interfaces[0].vendorId, 0x349E);
    EXPECT_EQ(interfaces[0].productId, 0x0022);
    EXPECT_EQ(interfaces[0].interfaceNumber, 0);
    EXPECT_EQ(interfaces[1].interfaceNumber, 1);
    EXPECT_EQ(interfaces[2].path, "other");
    EXPECT_EQ(interfaces[2].vendorId, 0x1234);
    EXPECT_EQ(interfaces[2].productId, 0x5678);
    EXPECT_EQ(interfaces[2].interfaceNumber, -1);

    EXPECT_TRUE(m_backend->exists("key-1/if1"));
    // A path has to match in full; the common beginning of two listed paths is not enough.
    EXPECT_FALSE(m_backend->exists("key-1"));
}

TEST_F(SocketBackendTest, ReportsTravelBothWays)
{
    auto connection = open("key-1/if1");
    ASSERT_TRUE(connection);
    const Report out = numbered(1);
    ASSERT_EQ(connection->writeOutput(out.data()), 0);
    // The server stores a report before it answers the request, so this check has no waiting loop
    // and relies on writeOutput returning after that answer.
    ASSERT_EQ(m_server.outputs("key-1/if1").size(), 1u);
    EXPECT_EQ(m_server.outputs("key-1/if1")[0], out);

    // Input is queued only on handles already open, so the open above has to come first.
    m_server.sendInput("key-1/if1", numbered(9));
    Report in{};
    ASSERT_EQ(connection->readInput(in.data(), 1000), 64);
    EXPECT_EQ(in, numbered(9));

    ASSERT_EQ(connection->sendFeature(numbered(3).data()), 0);
    EXPECT_EQ(m_server.features("key-1/if1").at(0), numbered(3));
    // The server keeps reports received by SET_FEATURE apart from the one GET_FEATURE returns, so
    // the answer has to be set here.
    m_server.setFeature("key-1/if1", numbered(5));
    ASSERT_EQ(connection->getFeature(in.data()), 0);
    EXPECT_EQ(in, numbered(5));
}

TEST_F(SocketBackendTest, ReadWithNothingQueuedTimesOut)
{
    auto connection = open("key-1/if1");
    Report in{};
    // Zero means that the time ran out, which differs from kReadGone for a lost interface.
    EXPECT_EQ(connection->readInput(in.data(), 20), 0);
    // The report that arrives later is the next one read.
    m_server.sendInput("key-1/if1", numbered(2));
    EXPECT_EQ(connection->readInput(in.data(), 20), 64);
    EXPECT_EQ(in, numbered(2));
}

TEST_F(SocketBackendTest, UnpluggedInterfaceAnswersGone)
{
    auto connection = open("key-1/if1");
    m_server.unplug("key-1/if1");
    Report report{};
    EXPECT_EQ(connection->writeOutput(report.data()), hid::kErrFileNotFound);
    EXPECT_EQ(connection->readInput(report.data(), 20), hid::kReadGone);
    EXPECT_EQ(connection->sendFeature(report.data()), hid::kErrFileNotFound);
    EXPECT_EQ(connection->getFeature(report.data()), hid::kErrFileNotFound);
    EXPECT_FALSE(m_backend->exists("key-1/if1"));
    EXPECT_EQ(m_backend->list().size(), 2u);

    std::unique_ptr<hid::Connection> again;
    EXPECT_EQ(m_backend->open("key-1/if1", true, again), hid::kErrFileNotFound);
    // The server gives the same answer for a path it never had as for one that was unplugged.
    EXPECT_EQ(m_backend->open("never-listed", true, again), hid::kErrFileNotFound);
    EXPECT_FALSE(again);
}

TEST_F(SocketBackendTest, WaitingReadHoldsUpNoWriteFromAnotherThread)
{
    auto connection = open("key-1/if1");
    auto reading = std::async(std::launch::async, [&] {
        Report in{};
        return connection->readInput(in.data(), 10000);
    });
    // The read must have reached the server before the write starts; otherwise the write could
    // finish first and the test would prove nothing.
    while (m_server.waitingReads() == 0) {
        std::this_thread::sleep_for(1ms);
    }

    Report cancel{};
    cancel[4] = 0x91;
    EXPECT_EQ(connection->writeOutput(cancel.data()), 0);
    EXPECT_EQ(m_server.outputs("key-1/if1").size(), 1u);
    // A wait of zero only looks at the state, so a timeout here shows that the write did not end
    // the read.
    EXPECT_EQ(reading.wait_for(0s), std::future_status::timeout) << "the read is still waiting";
    EXPECT_EQ(m_backend->list().size(), 3u);

    // Ends the read long before its limit of 10000 ms.
    m_server.sendInput("key-1/if1", numbered(4));
    EXPECT_EQ(reading.get(), 64);
}

TEST_F(SocketBackendTest, ClosingAConnectionClosesItsHandle)
{
    auto first = open("key-1/if0");
    auto second = open("key-1/if0");
    EXPECT_EQ(m_server.openHandles(), 2);
    first.reset();
    EXPECT_EQ(m_server.openHandles(), 1);
    // Each open handle has its own queue: the remaining one still gets its report.
    m_server.sendInput("key-1/if0", numbered(8));
    Report in{};
    EXPECT_EQ(second->readInput(in.data(), 100), 64);
}

TEST(SocketBackendWithoutServer, ListsNothingAndCannotOpen)
{
    auto backend = hid::CreateSocketBackend("/nonexistent/keywarden.sock");
    EXPECT_TRUE(backend->list().empty());
    EXPECT_FALSE(backend->exists("anything"));
    std::unique_ptr<hid::Connection> connection;
    // With no server to answer, the error is the general one; kErrFileNotFound is what a server's
    // refusal of the path turns into.
    EXPECT_EQ(backend->open("anything", true, connection), hid::kErrGeneralFailure);
}

} // namespace
