// The single exchange entry, the status-word check, and refusal of unknown handles.
#include "device_test_fixture.h"

#include <functional>

namespace {

using namespace fakehid;

using CommandExchangeTest = DeviceLayerTest;

// Pairs a way of presenting the key with the transport its exchange must take. The flag
// overFeatureReports decides both the reply byte expected and which of the key's two send logs has
// to stay empty.
struct RouteCase
{
    int interfaceNumber;
    std::string backendPath;
    bool overFeatureReports;
};

class TransceiveRouteTest : public DeviceLayerTest, public ::testing::WithParamInterface<RouteCase>
{
};

// The key is scripted to answer on both transports with different first bytes, 0x55 over CTAPHID
// and 0x66 over feature reports. The byte that comes back therefore tells which route was taken,
// and the send logs confirm that the other route carried nothing.
TEST_P(TransceiveRouteTest, InterfaceKindChoosesTheTransport)
{
    std::shared_ptr<FakeKey> key;
    const DeviceHandle handle = plugAndOpen(key, 0x0022, GetParam().interfaceNumber, GetParam().backendPath);
    AnswerCtaphid(*key, 0x11223344, {0x55, 0x90, 0x00});
    AnswerFeature(*key, {0x66, 0x90, 0x00});

    const std::uint8_t request[] = {0x80, 0xC5, 0x02, 0x00};
    std::uint8_t reply[64];
    // The length is the buffer's capacity on the way in and the reply's size on the way out, here
    // 64 and then 3.
    int length = sizeof reply;
    ASSERT_EQ(Transceive(handle, request, sizeof request, reply, &length), kResultOk);
    ASSERT_EQ(length, 3);
    EXPECT_EQ(reply[0], GetParam().overFeatureReports ? 0x66 : 0x55);
    EXPECT_EQ(key->featuresSent().empty(), !GetParam().overFeatureReports);
    EXPECT_EQ(key->outputs().empty(), GetParam().overFeatureReports);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, TransceiveRouteTest,
    ::testing::Values(RouteCase{0, "/dev/hidraw0", true}, RouteCase{1, "/dev/hidraw1", false},
                      // no interface number, path ending in "mi_": kind -1 goes over CTAPHID
                      RouteCase{-1, "/dev/odd/mi_", false}));

struct StatusWordCase
{
    std::vector<std::uint8_t> reply;
    int expected;
};

class CheckStatusWordTest : public ::testing::TestWithParam<StatusWordCase>
{
};

TEST_P(CheckStatusWordTest, ReadsTheLastTwoBytes)
{
    const auto& reply = GetParam().reply;
    EXPECT_EQ(CheckStatusWord(reply.data(), static_cast<int>(reply.size())), GetParam().expected);
}

// The word is the last two bytes, high byte first: {0x90, 0x00, 0x6F, 0xF8} is read as 0x6FF8, not
// as 0x9000, and {0x00, 0x90} would pass as success if the bytes were swapped. A word without a
// result of its own is placed in the low half of 0xE0610000, so 0x6985 becomes 0xE0616985. Fewer
// than two bytes hold no word at all, which is a protocol error.
INSTANTIATE_TEST_SUITE_P(Replies, CheckStatusWordTest,
                         ::testing::Values(StatusWordCase{{0x90, 0x00}, kResultOk},
                                           StatusWordCase{{0x01, 0x02, 0x90, 0x00}, kResultOk},
                                           StatusWordCase{{0x6A, 0x83}, kResultNothingStored},
                                           StatusWordCase{{0x90, 0x00, 0x6F, 0xF8}, kResultCancelled},
                                           StatusWordCase{{0x6F, 0xF9}, kResultUserActionTimedOut},
                                           StatusWordCase{{0x69, 0x85}, ResultFromBits(0xE0616985)},
                                           StatusWordCase{{0x00, 0x90}, ResultFromBits(0xE0610090)},
                                           StatusWordCase{{0x2D}, kResultProtocolError},
                                           StatusWordCase{{}, kResultProtocolError}));

// The length of 2 would be enough for a status word, so the null pointer alone decides the result.
TEST(CheckStatusWordNull, NullReplyIsAProtocolError)
{
    EXPECT_EQ(CheckStatusWord(nullptr, 2), kResultProtocolError);
}

// Every operation that takes a handle, run on a handle with no record.
const std::vector<std::pair<const char*, std::function<int(DeviceHandle)>>>& operationsOnAHandle()
{
    // Each entry passes valid buffers and sizes, which leaves the handle as the only argument that
    // can be refused. The name is there for the failure message. A new operation that takes a
    // handle belongs in this list.
    static const std::vector<std::pair<const char*, std::function<int(DeviceHandle)>>> operations = {
        {"Transceive",
         [](DeviceHandle h) {
             std::uint8_t request[1] = {1}, reply[8];
             int length = sizeof reply;
             return Transceive(h, request, 1, reply, &length);
         }},
        {"CtaphidExchange",
         [](DeviceHandle h) {
             std::uint8_t request[1] = {1}, reply[8];
             int length = sizeof reply;
             return CtaphidExchange(h, request, 1, reply, &length);
         }},
        {"FeatureExchange",
         [](DeviceHandle h) {
             std::uint8_t request[1] = {1}, reply[8];
             int length = sizeof reply;
             return FeatureExchange(h, request, 1, reply, &length);
         }},
        {"ReadInputReport",
         [](DeviceHandle h) {
             std::uint8_t report[64];
             return ReadInputReport(h, report, sizeof report, 0);
         }},
        {"WriteOutputReport",
         [](DeviceHandle h) {
             std::uint8_t report[64] = {};
             return WriteOutputReport(h, report, sizeof report);
         }},
        {"CloseDevice", [](DeviceHandle h) { return CloseDevice(h); }},
    };
    return operations;
}

// Three kinds of bad handle are tried: the reserved kNoDevice, a number that no open returned
// here, and one whose record was closed. CloseDevice is among the operations, so closing the same
// handle twice is covered as well. A second key stays open throughout, to show that a bad handle
// does not reach it.
TEST_F(CommandExchangeTest, HandleWithoutRecordIsRefusedBeforeAnyIo)
{
    std::shared_ptr<FakeKey> key;
    const DeviceHandle open = plugAndOpen(key);
    std::shared_ptr<FakeKey> gone;
    const DeviceHandle closed = plugAndOpen(gone, 0x0022, 0, "/dev/hidraw3");
    ASSERT_EQ(CloseDevice(closed), kResultOk);

    for (const DeviceHandle handle : {kNoDevice, open + 12345, closed}) {
        for (const auto& [name, operation] : operationsOnAHandle()) {
            EXPECT_EQ(operation(handle), kResultInvalidArgument) << name << " on handle " << handle;
        }
    }
    EXPECT_TRUE(key->outputs().empty());
    EXPECT_TRUE(key->featuresSent().empty());
    EXPECT_EQ(key->inputReads() + key->featureReads(), 0);
    EXPECT_TRUE(gone->outputs().empty());
    EXPECT_TRUE(gone->featuresSent().empty());
}

TEST_F(CommandExchangeTest, SingleReportsTravelWithoutReportIdentifier)
{
    std::shared_ptr<FakeKey> key;
    const DeviceHandle handle = plugAndOpen(key);
    const Bytes data = Sequence(10, 0x40);
    // The write returns the count of data bytes it was given, 10, although the key sees a full
    // report padded with zeros. One byte more than a report holds, 65, is refused below.
    ASSERT_EQ(WriteOutputReport(handle, data.data(), 10), 10);
    Report expected{};
    std::copy(data.begin(), data.end(), expected.begin());
    ASSERT_EQ(key->outputs().size(), 1u);
    EXPECT_EQ(key->outputs()[0], expected);
    EXPECT_EQ(WriteOutputReport(handle, data.data(), 65), kResultInvalidArgument);

    std::uint8_t buffer[64] = {};
    EXPECT_EQ(ReadInputReport(handle, buffer, sizeof buffer, 10), 0) << "time-out";
    const Report sent = CtaphidInitPacket(0x01020304, 0x90, 3, {7, 8, 9});
    key->queueInput(sent);
    // A buffer smaller than the report takes its first bytes: four of channel, the command, two of
    // length and the first payload byte, 7.
    ASSERT_EQ(ReadInputReport(handle, buffer, 8, 10), 8);
    EXPECT_TRUE(std::equal(buffer, buffer + 8, sent.begin()));

    // Single-report calls return a byte count, with 0 for a time-out, so a failure of the backend
    // shows as -1 and not as the backend's own code.
    key->setWriteError(hid::kErrGeneralFailure);
    EXPECT_EQ(WriteOutputReport(handle, data.data(), 10), -1);
    m_backend->unplug("/dev/hidraw0");
    EXPECT_EQ(ReadInputReport(handle, buffer, sizeof buffer, 10), -1);
}

TEST_F(CommandExchangeTest, ReportArrivingAfterATimeOutIsTheNextOneRead)
{
    std::shared_ptr<FakeKey> key;
    const DeviceHandle handle = plugAndOpen(key);
    std::uint8_t buffer[64];
    // The queued time-out is used up by the first read. The report behind it must still be there
    // for the second read, where byte 7 is its first payload byte.
    key->queueInputTimeout();
    key->queueInput(CtaphidInitPacket(0x01020304, 0x90, 1, {0x42}));
    EXPECT_EQ(ReadInputReport(handle, buffer, sizeof buffer, 5), 0);
    ASSERT_EQ(ReadInputReport(handle, buffer, sizeof buffer, 5), 64);
    EXPECT_EQ(buffer[7], 0x42);
}

} // namespace
