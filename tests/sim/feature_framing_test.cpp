// The key's side of the feature-report framing: chunked requests and replies, status
// reports while it waits, busy reports, framing errors.
#include "sim_fixture.h"

namespace simtest {
namespace {

class FeatureFraming : public SimKeyTest
{
};

TEST_F(FeatureFraming, RepliesAreChunkedAtSixtyOneBytesWithSequenceAndMoreFlag)
{
    FeatureHost host = feature();
    struct Case
    {
        std::uint8_t randomBytes;
        std::vector<std::uint8_t> controls;
    };
    // GET CHALLENGE replies with n random bytes and the status word.
    const Case cases[] = {
        {59, {0x00}},              // 61 bytes: one chunk
        {60, {0x20, 0x01}},        // 62 bytes: two
        {120, {0x20, 0x01}},       // 122 bytes: exactly two full chunks
        {121, {0x20, 0x21, 0x02}}, // 123 bytes: three
    };
    for (const Case& c : cases) {
        host.send(apdu(0x00, 0x84, 0x00, 0x00, {}, c.randomBytes));
        const FeatureHost::Reply reply = host.receive();
        ASSERT_TRUE(reply.complete);
        EXPECT_EQ(reply.controls, c.controls) << int(c.randomBytes);
        EXPECT_EQ(reply.data.size(), c.randomBytes + 2u);
        EXPECT_EQ(statusWordOf(reply.data), 0x9000);
    }
}

TEST_F(FeatureFraming, LongRequestsAreReassembledAcrossSequenceWrapAround)
{
    // getInfo through the tunnel, with a 1100-byte parameter the key must decode intact:
    // twenty chunks, so the sequence numbers wrap at 16.
    Bytes message{0x04, 0xA1, 0x01, 0x59, 0x04, 0x4C};
    for (int i = 0; i < 1100; ++i) {
        message.push_back(static_cast<std::uint8_t>(i));
    }
    FeatureHost host = feature();
    const std::vector<std::uint8_t> controls = host.send(tunnel(message));
    ASSERT_GT(controls.size(), 16u);
    EXPECT_EQ(controls[16], 0x20); // sequence 0 again, more to follow
    const FeatureHost::Reply reply = host.receive();
    ASSERT_TRUE(reply.complete);
    EXPECT_EQ(reply.data.at(0), 0x00) << "the key could not decode the reassembled message";
    EXPECT_EQ(statusWordOf(reply.data), 0x9000);
}

TEST_F(FeatureFraming, TheSameRequestGetsTheSameReplyOnBothInterfaces)
{
    for (int i = 0; i < 9; ++i) {
        key().model().putAccount(
            makeAccount("Issuer " + std::to_string(i), "user", "secret-" + std::to_string(i)));
    }
    Bytes list{0x03};
    sim::append(list, bigEndian64(1700000000));
    const Bytes request = apdu(0x80, 0xC5, 0x05, 0x00, list);
    const Bytes viaFeature = link(Interface::FeatureReports)->exchange(request);
    const Bytes viaCtaphid = link(Interface::Ctaphid)->exchange(request);
    EXPECT_GT(viaFeature.size(), 61u);
    EXPECT_EQ(viaFeature, viaCtaphid);
}

TEST_F(FeatureFraming, StatusReportsCarryTheWaitUntilTheUserActs)
{
    sim::OtpAccount account = makeAccount("Bank", "touch", "touch-secret-0001");
    account.touchRequired = true;
    key().model().putAccount(std::move(account));
    userWaitsForInstructions();
    // A time-based code, so with the time (the key has no clock of its own).
    Bytes data{0x01};
    sim::append(data, bigEndian64(1700000000));
    data.push_back(4);
    sim::append(data, fromText("Bank"));
    data.push_back(5);
    sim::append(data, fromText("touch"));

    FeatureHost host = feature();
    host.send(apdu(0x80, 0xC5, 0x05, 0x00, data));
    awaitUserWait(sim::WaitKind::Button);
    std::thread presser([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        key().user().pressButton();
    });
    const FeatureHost::Reply reply = host.receive();
    presser.join();
    ASSERT_TRUE(reply.complete);
    EXPECT_EQ(statusWordOf(reply.data), 0x9000);
    ASSERT_FALSE(reply.statuses.empty());
    // Waiting for the button reports 2; once pressed, the key may report 1 (working)
    // before its answer is ready.
    EXPECT_EQ(reply.statuses.front(), 2);
    for (std::uint8_t status : reply.statuses) {
        EXPECT_TRUE(status == 2 || status == 1) << int(status);
    }
}

TEST_F(FeatureFraming, ABusyKeyDropsTheRequestUntilItIsSentAgain)
{
    key().setFeatureBusyReplies(2);
    FeatureHost host = feature();
    const Bytes request = apdu(0x00, 0x84, 0x00, 0x00, {}, 8);
    for (int attempt = 0; attempt < 2; ++attempt) {
        host.send(request);
        const FeatureHost::Reply reply = host.receive();
        EXPECT_TRUE(reply.busy) << attempt;
        EXPECT_FALSE(reply.complete);
    }
    host.send(request);
    const FeatureHost::Reply reply = host.receive();
    ASSERT_TRUE(reply.complete);
    EXPECT_EQ(reply.data.size(), 10u);
}

TEST_F(FeatureFraming, ChunksOutOfSequenceAreRefused)
{
    FeatureHost host = feature();
    sim::Report first{};
    first[0] = 0x21;
    first[1] = 0x20; // sequence 0, more follows
    first[2] = 61;
    ASSERT_EQ(host.connection().sendFeature(first.data()), 0);
    sim::Report third = first;
    third[1] = 0x02; // sequence 2 instead of 1
    third[2] = 4;
    ASSERT_EQ(host.connection().sendFeature(third.data()), 0);
    const FeatureHost::Reply reply = host.receive();
    ASSERT_TRUE(reply.complete);
    EXPECT_EQ(reply.data, (Bytes{0x67, 0x00}));
}

TEST_F(FeatureFraming, WithNothingToSayTheKeyAnswersWithoutItsMarker)
{
    FeatureHost host = feature();
    sim::Report report{};
    report.fill(0xEE);
    ASSERT_EQ(host.connection().getFeature(report.data()), 0);
    EXPECT_NE(report[0], 0x21);
}

} // namespace
} // namespace simtest
