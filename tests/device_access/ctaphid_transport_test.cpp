// CTAPHID exchanges against a scripted key: packet splitting, reply assembly, channel
// allocation, busy channels, keepalives, cancel and pass-through mode.
#include "device_test_fixture.h"

#include <algorithm>

namespace {

using namespace fakehid;

constexpr std::uint32_t kChannel = 0x01020304;
// The channel on which a key is asked for a channel of its own. It is never a valid answer to that
// request.
constexpr std::uint32_t kBroadcast = 0xFFFFFFFF;

class CtaphidTest : public DeviceLayerTest
{
protected:
    void SetUp() override
    {
        DeviceLayerTest::SetUp();
        m_handle = plugAndOpen(m_key);
    }

    // Runs the first exchange, which allocates kChannel; returns how many reports it wrote.
    void allocateChannel()
    {
        // These five bytes, padded with three zeros, are the nonce that the INIT reply has to
        // echo. Afterwards the count of reports and the list of pauses start afresh, so a test
        // sees only its own traffic. A failed ASSERT in here leaves this helper only, not the
        // calling test.
        const Bytes request = {0x00, 0x84, 0x00, 0x00, 0x08};
        m_key->queueInputs(CtaphidInitReply({0x00, 0x84, 0x00, 0x00, 0x08, 0, 0, 0}, kChannel));
        m_key->queueInputs(CtaphidMessage(kChannel, 0xC1, {0x90, 0x00}));
        Bytes reply;
        ASSERT_EQ(exchange(request, reply), kResultOk);
        m_writtenBefore = m_key->outputs().size();
        m_sleeps.clear();
    }

    int exchange(const Bytes& request, Bytes& reply, int capacity = 2048)
    {
        reply.assign(static_cast<std::size_t>(capacity), 0);
        // Goes in as the capacity and comes back as the reply length. On failure the reply is
        // emptied, so a test cannot compare leftover bytes by mistake.
        int length = capacity;
        const int result = CtaphidExchange(m_handle, request.data(), static_cast<int>(request.size()),
                                           reply.data(), &length);
        reply.resize(result == kResultOk ? static_cast<std::size_t>(length) : 0);
        return result;
    }

    // Reports written since allocateChannel().
    std::vector<Report> written() const
    {
        const auto all = m_key->outputs();
        return {all.begin() + static_cast<long>(m_writtenBefore), all.end()};
    }

    std::shared_ptr<FakeKey> m_key;
    DeviceHandle m_handle = kNoDevice;
    std::size_t m_writtenBefore = 0;
};

TEST_F(CtaphidTest, FirstExchangeAllocatesAChannelWithTheRequestAsNonce)
{
    const Bytes request = Sequence(20, 0xA0);
    // Only the first eight of the twenty request bytes serve as the nonce. The whole request,
    // those eight included, still goes out afterwards on the new channel.
    const Bytes nonce(request.begin(), request.begin() + 8);
    m_key->queueInputs(CtaphidInitReply(nonce, kChannel));
    m_key->queueInputs(CtaphidMessage(kChannel, 0xC1, {0x12, 0x90, 0x00}));

    Bytes reply;
    ASSERT_EQ(exchange(request, reply), kResultOk);
    EXPECT_EQ(reply, (Bytes{0x12, 0x90, 0x00}));

    const auto sent = m_key->outputs();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0], CtaphidInitPacket(kBroadcast, 0x86, 8, nonce));
    EXPECT_EQ(sent[1], CtaphidInitPacket(kChannel, 0xC1, 20, request));

    // The channel is kept: the next exchange sends no INIT.
    m_key->queueInputs(CtaphidMessage(kChannel, 0xC1, {0x90, 0x00}));
    ASSERT_EQ(exchange({0x01}, reply), kResultOk);
    ASSERT_EQ(m_key->outputs().size(), 3u);
    EXPECT_EQ(m_key->outputs()[2], CtaphidInitPacket(kChannel, 0xC1, 1, {0x01}));
}

TEST_F(CtaphidTest, RequestShorterThanTheNonceIsPaddedWithZeros)
{
    m_key->queueInputs(CtaphidInitReply({0x00, 0x84, 0, 0, 0, 0, 0, 0}, kChannel));
    m_key->queueInputs(CtaphidMessage(kChannel, 0xC1, {0x90, 0x00}));
    Bytes reply;
    ASSERT_EQ(exchange({0x00, 0x84}, reply), kResultOk);
    EXPECT_EQ(m_key->outputs()[0], CtaphidInitPacket(kBroadcast, 0x86, 8, {0x00, 0x84, 0, 0, 0, 0, 0, 0}));
}

// Lists the payload bytes expected in each packet. Their number is the packet count, and the last
// one tells where the zero padding starts.
struct SplitCase
{
    std::size_t requestLength;
    std::vector<std::size_t> chunkLengths; // payload bytes per packet
};

class CtaphidSplitTest : public CtaphidTest, public ::testing::WithParamInterface<SplitCase>
{
};

TEST_P(CtaphidSplitTest, RequestGoesOutAsInitAndNumberedContinuations)
{
    allocateChannel();
    const Bytes request = Sequence(GetParam().requestLength, 1);
    m_key->queueInputs(CtaphidMessage(kChannel, 0xC1, {0x90, 0x00}));
    Bytes reply;
    ASSERT_EQ(exchange(request, reply), kResultOk);

    const auto sent = written();
    const auto& chunks = GetParam().chunkLengths;
    ASSERT_EQ(sent.size(), chunks.size());
    EXPECT_EQ(PacketChannel(sent[0]), kChannel);
    EXPECT_EQ(PacketCommand(sent[0]), 0xC1);
    EXPECT_EQ(PacketBcnt(sent[0]), static_cast<int>(request.size()));
    // A continuation has its sequence number in the byte where an initial packet has its command,
    // which is why PacketCommand reads it. The first continuation, i = 1, carries 0.
    for (std::size_t i = 1; i < sent.size(); ++i) {
        EXPECT_EQ(PacketChannel(sent[i]), kChannel);
        EXPECT_EQ(PacketCommand(sent[i]), i - 1) << "sequence number";
    }
    EXPECT_EQ(HostMessagePayload(sent), request);
    // Bytes after the payload in the last packet are zero.
    const std::size_t tailStart = (sent.size() == 1 ? 7 : 5) + chunks.back();
    EXPECT_TRUE(std::all_of(sent.back().begin() + static_cast<long>(tailStart), sent.back().end(),
                            [](std::uint8_t b) { return b == 0; }));
}

// A 64-byte packet leaves room for 57 payload bytes in the initial packet and 59 in each
// continuation. The lengths sit on both sides of those limits: 116 just fills two packets, and 117
// needs a third for a single byte. An empty request still sends its initial packet.
INSTANTIATE_TEST_SUITE_P(Lengths, CtaphidSplitTest,
                         ::testing::Values(SplitCase{0, {0}}, SplitCase{57, {57}}, SplitCase{58, {57, 1}},
                                           SplitCase{116, {57, 59}}, SplitCase{117, {57, 59, 1}},
                                           SplitCase{190, {57, 59, 59, 15}}));

class CtaphidReplyLengthTest : public CtaphidTest, public ::testing::WithParamInterface<std::size_t>
{
};

// The number of reads is checked as well as the content. One read too many would take the packet
// queued behind the reply, and one too few would leave a packet for the next exchange to stumble
// on.
TEST_P(CtaphidReplyLengthTest, ReplyIsAssembledFromExactlyItsPackets)
{
    allocateChannel();
    const Bytes expected = Sequence(GetParam(), 7);
    const auto packets = CtaphidMessage(kChannel, 0xC1, expected);
    m_key->queueInputs(packets);
    m_key->queueInput(CtaphidInitPacket(kChannel, 0xC1, 1, {0xEE})); // belongs to a later exchange
    const int readsBefore = m_key->inputReads();

    Bytes reply;
    ASSERT_EQ(exchange({0x01}, reply), kResultOk);
    EXPECT_EQ(reply, expected);
    EXPECT_EQ(m_key->inputReads() - readsBefore, static_cast<int>(packets.size()));
}

INSTANTIATE_TEST_SUITE_P(Lengths, CtaphidReplyLengthTest, ::testing::Values(0, 1, 57, 58, 116, 117, 1024));

// The request takes four packets, and an error packet with 0x06 asks for it again from the start,
// so eight go out. The second round uses the same channel, with no new INIT before it.
TEST_F(CtaphidTest, BusyChannelMakesTheWholeRequestGoOutAgain)
{
    allocateChannel();
    const Bytes request = Sequence(190);
    m_key->queueInput(CtaphidInitPacket(kChannel, 0xBF, 1, {0x06}));
    m_key->queueInputs(CtaphidMessage(kChannel, 0xC1, {0x90, 0x00}));
    Bytes reply;
    ASSERT_EQ(exchange(request, reply), kResultOk);
    EXPECT_EQ(reply, (Bytes{0x90, 0x00}));

    const auto sent = written();
    ASSERT_EQ(sent.size(), 8u);
    EXPECT_EQ(HostMessagePayload(sent, 0), request);
    EXPECT_EQ(HostMessagePayload(sent, 4), request);
    EXPECT_EQ(PacketChannel(sent[4]), kChannel);
    EXPECT_TRUE(m_sleeps.empty()) << "resent at once";
}

TEST_F(CtaphidTest, BusyChannelDuringContinuationsAlsoResends)
{
    // The first 57 bytes of a reply have been read when the busy error comes. They must be
    // dropped: the reply is the second message alone, not joined to the first. The one-packet
    // request has then been written twice.
    allocateChannel();
    const auto first = CtaphidMessage(kChannel, 0xC1, Sequence(100));
    m_key->queueInput(first[0]);
    m_key->queueInput(CtaphidInitPacket(kChannel, 0xBF, 1, {0x06}));
    m_key->queueInputs(CtaphidMessage(kChannel, 0xC1, Sequence(100, 1)));
    Bytes reply;
    ASSERT_EQ(exchange({0x01}, reply), kResultOk);
    EXPECT_EQ(reply, Sequence(100, 1));
    EXPECT_EQ(written().size(), 2u);
}

TEST_F(CtaphidTest, KeepalivesUpdateTheStatusAndDoNotEndTheExchange)
{
    allocateChannel();
    m_key->queueInput(CtaphidInitPacket(kChannel, 0xBB, 1, {0x01}));
    m_key->queueInput(CtaphidInitPacket(kChannel, 0xBB, 1, {0x02}));
    m_key->queueInputs(CtaphidMessage(kChannel, 0xC1, {0x90, 0x00}));
    Bytes reply;
    ASSERT_EQ(exchange({0x01}, reply), kResultOk);
    EXPECT_EQ(reply, (Bytes{0x90, 0x00}));
    EXPECT_EQ(GetLastDeviceStatus(), 0x02);
    // One pause of 50 for each keepalive, and none for the reply itself.
    EXPECT_EQ(m_sleeps, (std::vector<int>{50, 50}));
}

TEST_F(CtaphidTest, KeepaliveOfAnotherChannelLeavesTheStatus)
{
    allocateChannel();
    m_key->queueInput(CtaphidInitPacket(kChannel, 0xBB, 1, {0x01}));
    // The foreign keepalive arrives last, so a status taken without looking at the channel would
    // end as 0x07.
    m_key->queueInput(CtaphidInitPacket(0x0BADBEEF, 0xBB, 1, {0x07}));
    m_key->queueInputs(CtaphidMessage(kChannel, 0xC1, {0x90, 0x00}));
    Bytes reply;
    ASSERT_EQ(exchange({0x01}, reply), kResultOk);
    EXPECT_EQ(GetLastDeviceStatus(), 0x01);
}

TEST_F(CtaphidTest, OneCancelRequestSendsExactlyOneCancelPacket)
{
    allocateChannel();
    // The user cancels once the request is out, while the key waits.
    m_key->setOnOutput([](FakeKey&, const Report& packet) {
        // The check on the command matters because this hook also sees the CANCEL packet, 0x91.
        // Without it, writing that packet would ask for yet another cancel.
        if (packet[4] == 0xC1) {
            const std::uint8_t all[] = {0xFF, 0xFF, 0xFF, 0xFF};
            RequestCancel(all);
        }
    });
    // Three keepalives give three occasions to send a CANCEL, and only the first may be used.
    for (int i = 0; i < 3; ++i) {
        m_key->queueInput(CtaphidInitPacket(kChannel, 0xBB, 1, {0x02}));
    }
    m_key->queueInput(CtaphidInitPacket(kChannel, 0xBF, 1, {0x2D}));
    Bytes reply;
    ASSERT_EQ(exchange({0x01}, reply), kResultOk);
    EXPECT_EQ(reply, (Bytes{0x2D})) << "the error payload is the reply";

    const auto sent = written();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[1], CtaphidInitPacket(kChannel, 0x91, 0));

    // The request was consumed: the next exchange sends no cancel.
    m_key->setOnOutput({});
    m_key->queueInput(CtaphidInitPacket(kChannel, 0xBB, 1, {0x02}));
    m_key->queueInputs(CtaphidMessage(kChannel, 0xC1, {0x90, 0x00}));
    ASSERT_EQ(exchange({0x01}, reply), kResultOk);
    EXPECT_EQ(written().size(), 3u);
}

// A cancel asked for during an exchange that then times out goes with it: the next,
// unrelated exchange sends no CANCEL.
TEST_F(CtaphidTest, ACancelLeftByATimedOutExchangeReachesNoLaterOne)
{
    allocateChannel();
    m_key->setOnOutput([](FakeKey&, const Report& packet) {
        if (packet[4] == 0xC1) {
            const std::uint8_t all[] = {0xFF, 0xFF, 0xFF, 0xFF};
            RequestCancel(all);
        }
    });
    Bytes reply;
    // Nothing is queued for the key, so the exchange fails while the cancel asked for by the hook
    // may still be pending.
    ASSERT_EQ(exchange({0x01}, reply), kResultTransportError) << "no packet came";
    m_key->setOnOutput([](FakeKey& k, const Report& packet) {
        if (packet[4] == 0xC1) {
            // The keepalive is the point where a leftover cancel would be sent, so it has to come
            // before the reply for this test to notice one.
            k.queueInput(CtaphidInitPacket(kChannel, 0xBB, 1, {0x02}));
            k.queueInputs(CtaphidMessage(kChannel, 0xC1, {0x90, 0x00}));
        }
    });
    const std::size_t before = written().size();
    ASSERT_EQ(exchange({0x01}, reply), kResultOk);
    const auto sent = written();
    ASSERT_EQ(sent.size(), before + 1) << "the request alone, no CANCEL";
    EXPECT_EQ(sent.back()[4], 0xC1);
}

TEST_F(CtaphidTest, PacketsOfOtherChannelsAreSkipped)
{
    allocateChannel();
    // A reply of 130 bytes takes three packets, 57 + 59 + 14. Foreign packets come before it and
    // between its parts, and the foreign sequence number 7 must not disturb the check on the
    // expected one.
    const auto packets = CtaphidMessage(kChannel, 0xC1, Sequence(130));
    m_key->queueInput(CtaphidInitPacket(0x0BADBEEF, 0xC1, 2, {1, 2}));
    m_key->queueInput(packets[0]);
    m_key->queueInput(CtaphidContPacket(0x0BADBEEF, 0, Sequence(59)));
    m_key->queueInput(packets[1]);
    m_key->queueInput(CtaphidContPacket(0x0BADBEEF, 7, Sequence(59)));
    m_key->queueInput(packets[2]);
    Bytes reply;
    ASSERT_EQ(exchange({0x01}, reply), kResultOk);
    EXPECT_EQ(reply, Sequence(130));
    EXPECT_EQ(m_sleeps, std::vector<int>{50}) << "one pause before the reply began, none among continuations";
}

TEST_F(CtaphidTest, ContinuationOutOfSequenceFails)
{
    allocateChannel();
    const auto packets = CtaphidMessage(kChannel, 0xC1, Sequence(200));
    m_key->queueInput(packets[0]);
    // Packet 1 is left out, so sequence number 1 arrives where 0 is due. The reply has to fail
    // rather than be put together with a gap.
    m_key->queueInput(packets[2]);
    Bytes reply;
    EXPECT_EQ(exchange({0x01}, reply), kResultTransportError);
}

TEST_F(CtaphidTest, MissingPacketFails)
{
    allocateChannel();
    Bytes reply;
    EXPECT_EQ(exchange({0x01}, reply), kResultTransportError);

    // The second case breaks off after 57 of 100 bytes: a reply that has begun but does not finish
    // is a failure, not a short reply.
    m_key->queueInput(CtaphidMessage(kChannel, 0xC1, Sequence(100))[0]);
    m_key->queueInputTimeout();
    EXPECT_EQ(exchange({0x01}, reply), kResultTransportError);
}

TEST_F(CtaphidTest, ErrorAmongContinuationsBecomesATenByteReply)
{
    allocateChannel();
    m_key->queueInput(CtaphidMessage(kChannel, 0xC1, Sequence(100))[0]);
    m_key->queueInput(CtaphidInitPacket(kChannel, 0xBF, 1, {0x7F}));
    Bytes reply;
    ASSERT_EQ(exchange({0x01}, reply), kResultOk);
    // An error that comes after the reply has begun is returned as the whole message: four channel
    // bytes, the command 0xBF, the length 0x0001, the code 0x7F, and then a success word. That
    // makes ten bytes, and the 57 already read are dropped. An error in place of the first reply
    // packet gives its payload alone, as with 0x2D in the cancel test.
    EXPECT_EQ(reply, (Bytes{0x01, 0x02, 0x03, 0x04, 0xBF, 0x00, 0x01, 0x7F, 0x90, 0x00}));
}

TEST_F(CtaphidTest, InitReplyWithAnotherNonceIsIgnored)
{
    const Bytes request = Sequence(8, 0x40);
    // This INIT reply answers somebody else's nonce. Accepting it would put the request on channel
    // 0x0BADBEEF, so it is passed over after one pause and the next reply is used.
    m_key->queueInputs(CtaphidInitReply(Sequence(8, 0x50), 0x0BADBEEF));
    m_key->queueInputs(CtaphidInitReply(request, kChannel));
    m_key->queueInputs(CtaphidMessage(kChannel, 0xC1, {0x90, 0x00}));
    Bytes reply;
    ASSERT_EQ(exchange(request, reply), kResultOk);
    EXPECT_EQ(PacketChannel(m_key->outputs().back()), kChannel);
    EXPECT_EQ(m_sleeps, std::vector<int>{50});
}

TEST_F(CtaphidTest, InitReplyThatNamesNoUsableChannelIsAProtocolError)
{
    const Bytes request = Sequence(8);
    Bytes reply;
    // Each failure leaves the key without a channel, so each following exchange starts again with
    // an INIT. The three cases are a reply naming the broadcast channel, one cut off after the
    // nonce, and an error packet.
    m_key->queueInputs(CtaphidInitReply(request, kBroadcast));
    EXPECT_EQ(exchange(request, reply), kResultProtocolError);

    m_key->queueInputs(CtaphidMessage(kBroadcast, 0x86, request)); // too short to carry a channel
    EXPECT_EQ(exchange(request, reply), kResultProtocolError);

    m_key->queueInput(CtaphidInitPacket(kBroadcast, 0xBF, 1, {0x0B}));
    EXPECT_EQ(exchange(request, reply), kResultProtocolError);
}

TEST_F(CtaphidTest, ReplyLongerThanTheBufferIsRefusedAfterItIsRead)
{
    allocateChannel();
    m_key->queueInputs(CtaphidMessage(kChannel, 0xC1, Sequence(300)));
    m_key->queueInputs(CtaphidMessage(kChannel, 0xC1, {0x90, 0x00}));
    Bytes reply;
    // The buffer is one byte too small for 300. All the packets are still read before the refusal;
    // otherwise the next exchange would find the rest of this reply in place of its own. The
    // second exchange shows that a buffer of exactly the reply's size is enough.
    EXPECT_EQ(exchange({0x01}, reply, 299), kResultProtocolError);
    ASSERT_EQ(exchange({0x01}, reply, 2), kResultOk) << "the long reply left nothing behind";
    EXPECT_EQ(reply, (Bytes{0x90, 0x00}));
}

TEST_F(CtaphidTest, WriteFailureIsTheBackendError)
{
    allocateChannel();
    m_key->setWriteError(hid::kErrGeneralFailure);
    Bytes reply;
    // The backend's code comes back unchanged here, whereas WriteOutputReport turns the same
    // failure into -1.
    EXPECT_EQ(exchange({0x01}, reply), hid::kErrGeneralFailure);
}

TEST_F(CtaphidTest, OversizedOrInconsistentRequestsAreRefusedBeforeAnyIo)
{
    allocateChannel();
    Bytes reply;
    EXPECT_EQ(exchange(Bytes(kCtaphidMaxPayload + 1), reply), kResultInvalidArgument);

    const std::uint8_t on = 1;
    // In this mode the request brings its own 7-byte header, so its size can disagree with the
    // length it states. The first request has only 3 bytes; the second states 5 payload bytes but
    // carries one.
    SetPassThrough(m_handle, &on);
    EXPECT_EQ(exchange({0x01, 0x02, 0x03}, reply), kResultInvalidArgument) << "shorter than a header";
    EXPECT_EQ(exchange({0x01, 0x02, 0x03, 0x04, 0x90, 0x00, 0x05, 0xAA}, reply), kResultInvalidArgument)
        << "BCNT beyond the buffer";
    const std::uint8_t off = 0;
    SetPassThrough(m_handle, &off);
    EXPECT_TRUE(written().empty());
}

TEST_F(CtaphidTest, RegistryMustBeReady)
{
    // Setting the backend again leaves the registry waiting for an enumeration. Opening by path
    // still works then, but the exchange must be refused before it writes anything.
    SetHidBackend(m_backend);
    auto other = m_backend->plug("/dev/hidraw5", 0x349E, 0x0022, 1);
    DeviceHandle unready = kNoDevice;
    ASSERT_EQ(OpenDevice(pathOf(*other).c_str(), &unready), kResultOk);
    std::uint8_t reply[8];
    int length = sizeof reply;
    const std::uint8_t request[] = {1};
    EXPECT_EQ(CtaphidExchange(unready, request, 1, reply, &length), kResultTransportError);
    EXPECT_TRUE(other->outputs().empty());
}

class PassThroughTest : public CtaphidTest
{
protected:
    void SetUp() override
    {
        CtaphidTest::SetUp();
        const std::uint8_t on = 1;
        ASSERT_EQ(SetPassThrough(m_handle, &on), kResultOk);
    }
    // Undoes SetUp in reverse order: the mode is switched off before the base class tears down.
    void TearDown() override
    {
        const std::uint8_t off = 0;
        SetPassThrough(m_handle, &off);
        CtaphidTest::TearDown();
    }
};

TEST_F(PassThroughTest, ReplyIsTheWholeMessageWithASuccessWordAppended)
{
    const Bytes cbor = Sequence(100);
    // The caller supplies the header itself: four channel bytes, the command 0x90 and the two-byte
    // length, 100. Only the payload after it is split, 57 + 43, into two packets on the caller's
    // channel.
    Bytes request = {0x0A, 0x0B, 0x0C, 0x0D, 0x90, 0x00, 100};
    request.insert(request.end(), cbor.begin(), cbor.end());
    const Bytes answer = Sequence(70, 0x33);
    m_key->queueInputs(CtaphidMessage(0x0A0B0C0D, 0x90, answer));

    Bytes reply;
    ASSERT_EQ(exchange(request, reply), kResultOk);
    // The reply has the same form, with its own length of 70, followed by a success word: 7 + 70 +
    // 2 = 79 bytes.
    Bytes expected = {0x0A, 0x0B, 0x0C, 0x0D, 0x90, 0x00, 70};
    expected.insert(expected.end(), answer.begin(), answer.end());
    expected.insert(expected.end(), {0x90, 0x00});
    EXPECT_EQ(reply, expected);

    const auto sent = m_key->outputs();
    ASSERT_EQ(sent.size(), 2u) << "no INIT of the layer's own";
    EXPECT_EQ(PacketChannel(sent[0]), 0x0A0B0C0Du);
    EXPECT_EQ(HostMessagePayload(sent), cbor);
    // The record still holds the broadcast channel, so a later exchange in normal mode would ask
    // for a channel of its own.
    EXPECT_EQ(FindRecordByHandle(m_handle)->channelId, kBroadcastChannel) << "channel not stored";
}

TEST_F(PassThroughTest, OwnInitAcceptsOnlyItsNonce)
{
    const Bytes nonce = {1, 2, 3, 4, 5, 6, 7, 8};
    Bytes request = {0xFF, 0xFF, 0xFF, 0xFF, 0x86, 0x00, 0x08};
    request.insert(request.end(), nonce.begin(), nonce.end());
    // The caller's own INIT is held to the same rule as the layer's: a reply with a different
    // nonce is passed over.
    m_key->queueInputs(CtaphidInitReply(Sequence(8, 9), 0x0BADBEEF));
    m_key->queueInputs(CtaphidInitReply(nonce, kChannel));
    Bytes reply;
    ASSERT_EQ(exchange(request, reply), kResultOk);
    // Seventeen bytes of INIT payload, plus 7 of header and 2 of status word. The new channel
    // follows the header and the eight nonce bytes, so it starts at 7 + 8 = 15.
    ASSERT_EQ(reply.size(), 17u + 9u);
    EXPECT_EQ(Bytes(reply.begin() + 15, reply.begin() + 19), (Bytes{0x01, 0x02, 0x03, 0x04}));
    EXPECT_EQ(Bytes(reply.end() - 2, reply.end()), (Bytes{0x90, 0x00}));
}

TEST_F(PassThroughTest, PassThroughIsBitZeroOfTheFlag)
{
    // The value is not zero, but its bit 0 is clear, so it switches off the mode that SetUp
    // switched on. The exchange then asks for a channel itself, with the eight request bytes as
    // the nonce.
    const std::uint8_t other = 0x02;
    ASSERT_EQ(SetPassThrough(m_handle, &other), kResultOk);
    m_key->queueInputs(CtaphidInitReply(Sequence(8), kChannel));
    m_key->queueInputs(CtaphidMessage(kChannel, 0xC1, {0x90, 0x00}));
    Bytes reply;
    ASSERT_EQ(exchange(Sequence(8), reply), kResultOk);
    EXPECT_EQ(reply, (Bytes{0x90, 0x00})) << "normal mode: payload only";
}

} // namespace
