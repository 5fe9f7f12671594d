// The socket backend against a small server of the virtual HID protocol.
#include "hid_backends.h"
#include "virtual_hid_server.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

namespace {

using namespace std::chrono_literals;
using testhid::Report;

Report Numbered(std::uint8_t first)
{
    Report report;
    for (std::size_t i = 0; i < report.size(); ++i)
        report[i] = static_cast<std::uint8_t>(first + i);
    return report;
}

class SocketBackendTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        server.plug({"key-1/if0", 0x349E, 0x0022, 0});
        server.plug({"key-1/if1", 0x349E, 0x0022, 1});
        server.plug({"other", 0x1234, 0x5678, -1});
        backend = hid::CreateSocketBackend(server.socketPath());
    }

    std::unique_ptr<hid::Connection> open(const std::string& path)
    {
        std::unique_ptr<hid::Connection> connection;
        EXPECT_EQ(backend->open(path, true, connection), 0);
        return connection;
    }

    testhid::VirtualHidServer server;
    std::shared_ptr<hid::Backend> backend;
};

TEST_F(SocketBackendTest, ListsEveryInterfaceWithItsIdentity)
{
    const auto interfaces = backend->list();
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

    EXPECT_TRUE(backend->exists("key-1/if1"));
    EXPECT_FALSE(backend->exists("key-1"));
}

TEST_F(SocketBackendTest, ReportsTravelBothWays)
{
    auto connection = open("key-1/if1");
    ASSERT_TRUE(connection);
    const Report out = Numbered(1);
    ASSERT_EQ(connection->writeOutput(out.data()), 0);
    ASSERT_EQ(server.outputs("key-1/if1").size(), 1u);
    EXPECT_EQ(server.outputs("key-1/if1")[0], out);

    server.sendInput("key-1/if1", Numbered(9));
    Report in{};
    ASSERT_EQ(connection->readInput(in.data(), 1000), 64);
    EXPECT_EQ(in, Numbered(9));

    ASSERT_EQ(connection->sendFeature(Numbered(3).data()), 0);
    EXPECT_EQ(server.features("key-1/if1").at(0), Numbered(3));
    server.setFeature("key-1/if1", Numbered(5));
    ASSERT_EQ(connection->getFeature(in.data()), 0);
    EXPECT_EQ(in, Numbered(5));
}

TEST_F(SocketBackendTest, ReadWithNothingQueuedTimesOut)
{
    auto connection = open("key-1/if1");
    Report in{};
    EXPECT_EQ(connection->readInput(in.data(), 20), 0);
    // The report that arrives later is the next one read.
    server.sendInput("key-1/if1", Numbered(2));
    EXPECT_EQ(connection->readInput(in.data(), 20), 64);
    EXPECT_EQ(in, Numbered(2));
}

TEST_F(SocketBackendTest, UnpluggedInterfaceAnswersGone)
{
    auto connection = open("key-1/if1");
    server.unplug("key-1/if1");
    Report report{};
    EXPECT_EQ(connection->writeOutput(report.data()), hid::kErrFileNotFound);
    EXPECT_EQ(connection->readInput(report.data(), 20), hid::kReadGone);
    EXPECT_EQ(connection->sendFeature(report.data()), hid::kErrFileNotFound);
    EXPECT_EQ(connection->getFeature(report.data()), hid::kErrFileNotFound);
    EXPECT_FALSE(backend->exists("key-1/if1"));
    EXPECT_EQ(backend->list().size(), 2u);

    std::unique_ptr<hid::Connection> again;
    EXPECT_EQ(backend->open("key-1/if1", true, again), hid::kErrFileNotFound);
    EXPECT_EQ(backend->open("never-listed", true, again), hid::kErrFileNotFound);
    EXPECT_FALSE(again);
}

TEST_F(SocketBackendTest, WaitingReadHoldsUpNoWriteFromAnotherThread)
{
    auto connection = open("key-1/if1");
    auto reading = std::async(std::launch::async, [&] {
        Report in{};
        return connection->readInput(in.data(), 10000);
    });
    while (server.waitingReads() == 0)
        std::this_thread::sleep_for(1ms);

    Report cancel{};
    cancel[4] = 0x91;
    EXPECT_EQ(connection->writeOutput(cancel.data()), 0);
    EXPECT_EQ(server.outputs("key-1/if1").size(), 1u);
    EXPECT_EQ(reading.wait_for(0s), std::future_status::timeout) << "the read is still waiting";
    EXPECT_EQ(backend->list().size(), 3u);

    server.sendInput("key-1/if1", Numbered(4));
    EXPECT_EQ(reading.get(), 64);
}

TEST_F(SocketBackendTest, ClosingAConnectionClosesItsHandle)
{
    auto first = open("key-1/if0");
    auto second = open("key-1/if0");
    EXPECT_EQ(server.openHandles(), 2);
    first.reset();
    EXPECT_EQ(server.openHandles(), 1);
    // Each open handle has its own queue: the remaining one still gets its report.
    server.sendInput("key-1/if0", Numbered(8));
    Report in{};
    EXPECT_EQ(second->readInput(in.data(), 100), 64);
}

TEST(SocketBackendWithoutServer, ListsNothingAndCannotOpen)
{
    auto backend = hid::CreateSocketBackend("/nonexistent/keywarden.sock");
    EXPECT_TRUE(backend->list().empty());
    EXPECT_FALSE(backend->exists("anything"));
    std::unique_ptr<hid::Connection> connection;
    EXPECT_EQ(backend->open("anything", true, connection), hid::kErrGeneralFailure);
}

} // namespace
