// The device layer reaching keys through the socket backend: discovery, unplugging, and
// exchanges over both transports.
#include "device/device_access.h"
#include "device_access/key_frames.h"
#include "hid/hid_backends.h"
#include "virtual_hid_server.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using fakehid::Bytes;

// Points the device layer at a fresh virtual server for each test, so discovery and exchanges run
// through the real socket backend. The server's callbacks play the key's side.
class DeviceOverSocketTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Path, vendor, product and interface number: 0x349E, 0x0022 and 0 come back as
        // "vid_349e&pid_0022&mi_00". The mouse has other ids and must not be listed.
        m_server.plug({"key/0", 0x349E, 0x0022, 0});
        m_server.plug({"key/1", 0x349E, 0x0022, 1});
        m_server.plug({"mouse", 0x046D, 0xC077, 0});
        SetHidBackend(hid::CreateSocketBackend(m_server.socketPath()));
        // Replaces the device layer's sleeps with nothing, so the tests do not wait them out.
        SetDeviceSleep([](int) {});
    }

    void TearDown() override
    {
        // The backend is set for the whole process, so it is taken back here, while m_server still
        // exists.
        SetHidBackend(nullptr);
        SetDeviceSleep({});
    }

    std::vector<std::string> enumerate()
    {
        char buffer[1300];
        unsigned length = sizeof buffer;
        EXPECT_EQ(EnumerateDevices(buffer, &length), kResultOk);
        std::vector<std::string> paths;
        // The buffer holds NUL-terminated paths one after another, and length goes in as capacity
        // and comes out as the size used. A 33-character path at 0 puts the next at 34. The "at +
        // 1" stops the walk before a lone closing NUL, so an empty list gives no paths.
        for (unsigned at = 0; at + 1 < length; at += static_cast<unsigned>(paths.back().size()) + 1) {
            paths.emplace_back(buffer + at);
        }
        return paths;
    }

    testhid::VirtualHidServer m_server;
};

TEST_F(DeviceOverSocketTest, FindsTheKeysInterfacesAndLosesThemOnUnplug)
{
    EXPECT_EQ(enumerate(), (std::vector<std::string>{"hid#vid_349e&pid_0022&mi_00#key/0",
                                                     "hid#vid_349e&pid_0022&mi_01#key/1"}));
    DeviceHandle handle = kNoDevice;
    ASSERT_EQ(OpenDevice("hid#vid_349e&pid_0022&mi_01#key/1", &handle), kResultOk);
    EXPECT_EQ(m_server.openHandles(), 1);

    m_server.unplug("key/1");
    // This enumeration must come before CloseDevice: it is what notices the missing interface and
    // drops its handle.
    EXPECT_EQ(enumerate(), std::vector<std::string>{"hid#vid_349e&pid_0022&mi_00#key/0"});
    EXPECT_EQ(CloseDevice(handle), kResultInvalidArgument) << "enumeration closed it";
}

TEST_F(DeviceOverSocketTest, ExchangesOverCtaphid)
{
    fakehid::CtaphidResponder responder(0x0A0B0C0D, fakehid::Sequence(700));
    // Answers go back on the path the packet came from, so they reach the connection that asked.
    m_server.setOnOutput([&](const std::string& path, const testhid::Report& packet) {
        for (const auto& answer : responder.answer(packet)) {
            m_server.sendInput(path, answer);
        }
    });
    enumerate();
    DeviceHandle handle = kNoDevice;
    ASSERT_EQ(OpenDevice("hid#vid_349e&pid_0022&mi_01#key/1", &handle), kResultOk);

    const Bytes request = fakehid::Sequence(150, 0x30);
    Bytes reply(2048);
    // Holds the capacity going in and the reply's size coming out; the resize below trims 2048
    // bytes to the 700 received.
    int length = static_cast<int>(reply.size());
    ASSERT_EQ(Transceive(handle, request.data(), static_cast<int>(request.size()), reply.data(), &length),
              kResultOk);
    reply.resize(static_cast<std::size_t>(length));
    EXPECT_EQ(reply, fakehid::Sequence(700));
    // INIT, then the request in three packets.
    const auto written = m_server.outputs("key/1");
    // The 150 bytes split as 57 in the first packet, 59 in the second and 34 in the third; with
    // INIT that makes four.
    ASSERT_EQ(written.size(), 4u);
    EXPECT_EQ(fakehid::HostMessagePayload({written.begin() + 1, written.end()}), request);
}

TEST_F(DeviceOverSocketTest, ExchangesOverFeatureReports)
{
    const Bytes answer = fakehid::Sequence(130, 0x70);
    m_server.setOnFeature([&](const std::string& path, const testhid::Report& chunk) {
        // Bit 0x20 marks a chunk with more to follow, so the answer is queued once, after the last
        // chunk. The status goes first and is what GetLastDeviceStatus returns at the end.
        if ((chunk[1] & 0x20) == 0) {
            m_server.queueFeatures(path, {fakehid::FeatureStatus(0x01)});
            m_server.queueFeatures(path, fakehid::FeatureReply(answer));
        }
    });
    enumerate();
    DeviceHandle handle = kNoDevice;
    ASSERT_EQ(OpenDevice("hid#vid_349e&pid_0022&mi_00#key/0", &handle), kResultOk);

    const Bytes request = fakehid::Sequence(100);
    Bytes reply(2048);
    int length = static_cast<int>(reply.size());
    ASSERT_EQ(Transceive(handle, request.data(), static_cast<int>(request.size()), reply.data(), &length),
              kResultOk);
    reply.resize(static_cast<std::size_t>(length));
    EXPECT_EQ(reply, answer);
    // The 100-byte request does not fit one feature report and takes two.
    EXPECT_EQ(m_server.features("key/0").size(), 2u);
    EXPECT_EQ(GetLastDeviceStatus(), 0x01);
}

} // namespace

namespace {

// A server that fails one LIST, or drops every connection, is not a key that went away: the
// list and the opened keys stay, and the next request simply takes a fresh connection.
TEST_F(DeviceOverSocketTest, AFailedListingOrADroppedConnectionUnplugsNothing)
{
    // The baseline that every later listing must equal, in content and order.
    const std::vector<std::string> both = enumerate();
    ASSERT_EQ(both.size(), 2u);
    DeviceHandle handle = kNoDevice;
    ASSERT_EQ(OpenDevice(both[1].c_str(), &handle), kResultOk);

    const int listsBefore = m_server.listRequests();
    EXPECT_EQ(enumerate(), both);
    EXPECT_EQ(m_server.listRequests(), listsBefore + 1) << "one enumeration, one LIST";

    m_server.dropNextLists(1);
    EXPECT_EQ(enumerate(), both) << "a LIST that failed says nothing about the keys";
    // Starts at 0, so the 1 expected below can only come from the call.
    int present = 0;
    ASSERT_EQ(IsDevicePresent(both[1].c_str(), &present), kResultOk);
    EXPECT_EQ(present, 1);

    // The handle opened earlier is used again without reopening or enumerating, so the exchange
    // itself is the first to meet the closed connections.
    m_server.closeConnections();
    fakehid::CtaphidResponder responder(0x0A0B0C0D, {0x90, 0x00});
    m_server.setOnOutput([&](const std::string& path, const testhid::Report& packet) {
        for (const auto& answer : responder.answer(packet)) {
            m_server.sendInput(path, answer);
        }
    });
    const Bytes request = {0x80, 0xC5, 0x02, 0x00, 0x00};
    Bytes reply(64);
    int length = static_cast<int>(reply.size());
    EXPECT_EQ(Transceive(handle, request.data(), static_cast<int>(request.size()), reply.data(), &length),
              kResultOk)
        << "the pooled connections the server closed are replaced";
    EXPECT_EQ(enumerate(), both);
}

} // namespace
