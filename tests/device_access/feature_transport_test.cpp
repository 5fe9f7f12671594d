// Feature-report exchanges against a scripted key: chunking, status reports, busy
// replies, failed polls, cancel and framing errors.
#include "device_test_fixture.h"

#include <algorithm>

namespace {

using namespace fakehid;

// Scripts go into m_key before an exchange runs, because the exchange writes its request and polls
// for the reply within one call. SetUp opens the key with 0 as the last argument, the value
// recovery_test.cpp also uses for its feature-report keys.
class FeatureTest : public DeviceLayerTest
{
protected:
    void SetUp() override
    {
        DeviceLayerTest::SetUp();
        m_handle = plugAndOpen(m_key, 0x0022, 0);
    }

    int exchange(const Bytes& request, Bytes& reply, int capacity = 2048)
    {
        return exchangeRaw(request.data(), static_cast<int>(request.size()), reply, capacity);
    }

    // Takes a bare pointer so that a test can pass null, which the transport treats differently
    // from a zero length. The length variable goes in as the buffer's capacity and comes back as
    // the reply's size.
    int exchangeRaw(const std::uint8_t* request, int requestLength, Bytes& reply, int capacity = 2048)
    {
        reply.assign(static_cast<std::size_t>(capacity), 0);
        int length = capacity;
        const int result = FeatureExchange(m_handle, request, requestLength, reply.data(), &length);
        // After a failure the reply is emptied, so a test cannot mistake the zero-filled buffer
        // for data from the key.
        reply.resize(result == kResultOk ? static_cast<std::size_t>(length) : 0);
        return result;
    }

    std::shared_ptr<FakeKey> m_key;
    DeviceHandle m_handle = kNoDevice;
};

// The expected control byte of each chunk: 0x20 says that more chunks follow, and the low four
// bits hold the sequence number. A 62-byte request needs 0x20 and then 0x01.
struct ChunkCase
{
    std::size_t requestLength;
    std::vector<std::uint8_t> controls;
};

class FeatureChunkTest : public FeatureTest, public ::testing::WithParamInterface<ChunkCase>
{
};

TEST_P(FeatureChunkTest, RequestGoesOutInNumberedChunksOfAtMost61Bytes)
{
    const Bytes request = Sequence(GetParam().requestLength, 3);
    m_key->queueFeature(FeatureChunk(0x00, {0x90, 0x00}));
    Bytes reply;
    ASSERT_EQ(exchange(request, reply), kResultOk);
    EXPECT_EQ(reply, (Bytes{0x90, 0x00}));

    const auto sent = m_key->featuresSent();
    // Must stop the test on a mismatch, since the loop indexes controls by the number of reports
    // sent.
    ASSERT_EQ(sent.size(), GetParam().controls.size());
    Bytes reassembled;
    for (std::size_t i = 0; i < sent.size(); ++i) {
        EXPECT_EQ(sent[i][0], 0x21);
        EXPECT_EQ(sent[i][1], GetParam().controls[i]) << "chunk " << i;
        const std::size_t length = sent[i][2];
        // The expected length comes from what is still missing, so it is checked before this chunk
        // is appended. For 123 bytes it is 61, 61 and 1.
        EXPECT_EQ(length, std::min<std::size_t>(61, request.size() - reassembled.size()));
        reassembled.insert(reassembled.end(), sent[i].begin() + 3,
                           sent[i].begin() + 3 + static_cast<long>(length));
        // The rest of the report must be zero; otherwise a short last chunk could carry along
        // bytes of the chunk before it.
        EXPECT_TRUE(std::all_of(sent[i].begin() + 3 + static_cast<long>(length), sent[i].end(),
                                [](std::uint8_t b) { return b == 0; }));
    }
    EXPECT_EQ(reassembled, request);
}

// Sixteen full chunks carry 0x20 to 0x2F, and the seventeenth has neither the 0x20 flag nor a
// number above 0.
std::vector<std::uint8_t> controlsForSeventeenChunks()
{
    std::vector<std::uint8_t> controls;
    for (int i = 0; i < 16; ++i) {
        controls.push_back(static_cast<std::uint8_t>(0x20 | (i % 16)));
    }
    controls.push_back(0x00); // chunk 16 wraps to sequence 0
    return controls;
}

// The lengths sit on both sides of the chunk borders. 61 and 122 fill their last chunk exactly and
// must not be followed by an empty one, while 62 and 123 spill one byte into a further chunk. 61 *
// 16 + 1 = 977 bytes is the shortest request that makes the sequence number wrap.
INSTANTIATE_TEST_SUITE_P(Lengths, FeatureChunkTest,
                         ::testing::Values(ChunkCase{1, {0x00}}, ChunkCase{61, {0x00}},
                                           ChunkCase{62, {0x20, 0x01}}, ChunkCase{122, {0x20, 0x01}},
                                           ChunkCase{123, {0x20, 0x21, 0x02}},
                                           ChunkCase{61 * 16 + 1, controlsForSeventeenChunks()}));

TEST_F(FeatureTest, EmptyRequestSendsNothingAndStillPolls)
{
    m_key->queueFeature(FeatureChunk(0x00, {0x90, 0x00}));
    Bytes reply;
    // A real array gives a non-null pointer to go with length 0; data() of an empty vector may be
    // null, which would select the case tested next.
    const std::uint8_t nothing[1] = {};
    ASSERT_EQ(exchangeRaw(nothing, 0, reply), kResultOk);
    EXPECT_TRUE(m_key->featuresSent().empty());
    EXPECT_EQ(reply, (Bytes{0x90, 0x00}));
}

// A null request also lowers the limit on reply chunks to 40 data bytes: 40 are accepted and 41
// are a framing error, although other exchanges take up to 61.
TEST_F(FeatureTest, NullRequestSendsTheMarkerAloneAndAcceptsShortChunks)
{
    m_key->queueFeature(FeatureChunk(0x00, Sequence(40)));
    Bytes reply;
    ASSERT_EQ(exchangeRaw(nullptr, 0, reply), kResultOk);
    EXPECT_EQ(reply, Sequence(40));
    ASSERT_EQ(m_key->featuresSent().size(), 1u);
    Report markerOnly{};
    markerOnly[0] = 0x21;
    EXPECT_EQ(m_key->featuresSent()[0], markerOnly);

    m_key->queueFeature(FeatureChunk(0x00, Sequence(41)));
    EXPECT_EQ(exchangeRaw(nullptr, 0, reply), kResultFramingError);
}

class FeatureReplyLengthTest : public FeatureTest, public ::testing::WithParamInterface<std::size_t>
{
};

TEST_P(FeatureReplyLengthTest, ReplyIsAssembledFromItsChunks)
{
    const Bytes expected = Sequence(GetParam(), 9);
    for (const Report& chunk : FeatureReply(expected)) {
        m_key->queueFeature(chunk);
    }
    Bytes reply;
    ASSERT_EQ(exchange({0x01}, reply), kResultOk);
    EXPECT_EQ(reply, expected);
}

// 0 is a single chunk without data, which still counts as a successful reply. 2048 fills the
// default buffer to the last byte and takes 34 chunks (33 * 61 + 35), so the sequence number wraps
// twice.
INSTANTIATE_TEST_SUITE_P(Lengths, FeatureReplyLengthTest, ::testing::Values(0, 2, 61, 62, 122, 1000, 2048));

// The 100 bytes arrive as 61 and 39. The first chunk fits into the 99-byte buffer and the second
// would overrun it by one byte, so the check has to cover the running total and not just single
// chunks.
TEST_F(FeatureTest, ReplyLongerThanTheBufferIsRefused)
{
    for (const Report& chunk : FeatureReply(Sequence(100))) {
        m_key->queueFeature(chunk);
    }
    Bytes reply;
    EXPECT_EQ(exchange({0x01}, reply, 99), kResultProtocolError);
}

TEST_F(FeatureTest, StatusReportsKeepTheExchangeAliveAndUpdateTheStatus)
{
    for (std::uint8_t status = 1; status <= 20; ++status) {
        m_key->queueFeature(FeatureStatus(status));
    }
    m_key->queueFeature(FeatureChunk(0x00, {0x90, 0x00}));
    Bytes reply;
    ASSERT_EQ(exchange({0x01}, reply), kResultOk);
    EXPECT_EQ(reply, (Bytes{0x90, 0x00}));
    EXPECT_EQ(GetLastDeviceStatus(), 20);
    // One pause of 100 ms per status report and none for the reply. They add up to 2000 ms, the
    // point at which recovery_test.cpp expects an exchange without progress to end, so status
    // reports must not count against that limit.
    EXPECT_EQ(m_sleeps, std::vector<int>(20, 100));
}

// The first chunk is well formed apart from its marker of 0x00. If the marker were not checked,
// its 6A 83 would be returned as the reply.
TEST_F(FeatureTest, RepliesWithoutTheMarkerAreIgnored)
{
    m_key->queueFeature(FeatureChunk(0x00, {0x6A, 0x83}, 0x00));
    m_key->queueFeature(FeatureChunk(0x00, {0x90, 0x00}));
    Bytes reply;
    ASSERT_EQ(exchange({0x01}, reply), kResultOk);
    EXPECT_EQ(reply, (Bytes{0x90, 0x00}));
    EXPECT_TRUE(m_sleeps.empty()) << "polled again at once";
}

// 70 bytes make two chunks, 61 and 9. The resend starts again from the first chunk, so four
// reports go out and the second pair equals the first.
TEST_F(FeatureTest, BusyKeyGetsTheWholeRequestAgainAfterASecond)
{
    const Bytes request = Sequence(70);
    m_key->queueFeature(FeatureBusy());
    m_key->queueFeature(FeatureChunk(0x00, {0x90, 0x00}));
    Bytes reply;
    ASSERT_EQ(exchange(request, reply), kResultOk);
    const auto sent = m_key->featuresSent();
    ASSERT_EQ(sent.size(), 4u);
    EXPECT_EQ(sent[0], sent[2]);
    EXPECT_EQ(sent[1], sent[3]);
    EXPECT_EQ(m_sleeps, std::vector<int>{1000});
}

struct PollFailureCase
{
    std::vector<int> failures; // feature read errors before the reply
    int expected;
    std::vector<int> pauses;
};

class FeaturePollFailureTest : public FeatureTest, public ::testing::WithParamInterface<PollFailureCase>
{
};

// A failed poll is repeated after 10 ms, up to four times; the fifth failure ends the exchange,
// and the reply queued behind it is not reached.
TEST_P(FeaturePollFailureTest, RetriesTimeOutsAndGeneralFailuresFourTimes)
{
    for (int error : GetParam().failures) {
        m_key->queueFeatureError(error);
    }
    m_key->queueFeature(FeatureChunk(0x00, {0x90, 0x00}));
    Bytes reply;
    EXPECT_EQ(exchange({0x01}, reply), GetParam().expected);
    EXPECT_EQ(m_sleeps, GetParam().pauses);
}

// The first row mixes 121 and 31 to show that both draw on one count of four. Five of either give
// the same result, even when none of them was 121. Error 23 is not retried, so only the 121 before
// it causes a pause, and a missing file ends the exchange without a pause.
INSTANTIATE_TEST_SUITE_P(
    Failures, FeaturePollFailureTest,
    ::testing::Values(PollFailureCase{{121, 31, 121, 31}, kResultOk, {10, 10, 10, 10}},
                      PollFailureCase{{121, 121, 121, 121, 121}, kResultSemaphoreTimeout, {10, 10, 10, 10}},
                      PollFailureCase{{31, 31, 31, 31, 31}, kResultSemaphoreTimeout, {10, 10, 10, 10}},
                      PollFailureCase{{121, 23}, kResultCrcError, {10}},
                      PollFailureCase{{hid::kErrFileNotFound}, kResultDeviceGone, {}}));

// Three failures before the busy reply and two after it make five, one more than is tolerated. If
// the resend reset the count, neither group would reach the limit and the exchange would succeed.
TEST_F(FeatureTest, FailuresCountAcrossAResend)
{
    for (int i = 0; i < 3; ++i) {
        m_key->queueFeatureError(121);
    }
    m_key->queueFeature(FeatureBusy());
    for (int i = 0; i < 2; ++i) {
        m_key->queueFeatureError(121);
    }
    m_key->queueFeature(FeatureChunk(0x00, {0x90, 0x00}));
    Bytes reply;
    EXPECT_EQ(exchange({0x01}, reply), kResultSemaphoreTimeout);
}

TEST_F(FeatureTest, CancelWhileTheKeyReportsStatusEndsTheExchange)
{
    // The user cancels while the key keeps sending status reports (waiting for a finger).
    auto pauses = std::make_shared<int>(0);
    // The cancel is raised from the sleep hook because that runs inside the exchange; one
    // requested beforehand would be dropped. The test for equality makes it fire once: pauses in
    // the second exchange carry the count past 3. The hook shares ownership of the counter, so it
    // does not depend on the test's local variable.
    SetDeviceSleep([pauses](int ms) {
        if (ms == 100 && ++*pauses == 3) {
            const std::uint8_t all[] = {0xFF, 0xFF, 0xFF, 0xFF};
            RequestCancel(all);
        }
    });
    for (int i = 0; i < 10; ++i) {
        m_key->queueFeature(FeatureStatus(0x01));
    }
    Bytes reply;
    EXPECT_EQ(exchange({0x01}, reply), kResultCancelled);
    EXPECT_EQ(ResultLowWord(kResultCancelled), 0x6FF8);
    // Three reads each bring a status report and a pause. The cancel comes during the third pause,
    // and one more read happens before the exchange ends.
    EXPECT_EQ(m_key->featureReads(), 4);

    // The cancel was consumed.
    m_key->queueFeature(FeatureChunk(0x00, {0x90, 0x00}));
    EXPECT_EQ(exchange({0x01}, reply), kResultOk);
}

TEST_F(FeatureTest, CancelAfterFailedPollsEndsTheExchange)
{
    SetDeviceSleep([](int ms) {
        if (ms == 10) {
            const std::uint8_t all[] = {0xFF, 0xFF, 0xFF, 0xFF};
            RequestCancel(all);
        }
    });
    // A single failure is within the retry limit, so without the cancel the exchange would poll
    // again after its pause.
    m_key->queueFeatureError(121);
    Bytes reply;
    EXPECT_EQ(exchange({0x01}, reply), kResultCancelled);
    EXPECT_FALSE(m_key->featuresSent().empty()) << "the request went out before polling";
}

// A cancel belongs to the exchange running when it was asked for: one asked for while none
// runs, or left over by an exchange that ended otherwise, never ends a later exchange.
TEST_F(FeatureTest, ACancelAskedForOutsideAnExchangeReachesNoLaterOne)
{
    const std::uint8_t all[] = {0xFF, 0xFF, 0xFF, 0xFF};
    ASSERT_EQ(RequestCancel(all), kResultOk);
    // The status report leads the exchange through a pause between polls, where a cancel left over
    // from before would have a chance to take effect. With the reply alone it could go unnoticed.
    m_key->queueFeature(FeatureStatus(0x01));
    m_key->queueFeature(FeatureChunk(0x00, {0x90, 0x00}));
    Bytes reply;
    EXPECT_EQ(exchange({0x01}, reply), kResultOk);
    EXPECT_EQ(reply, (Bytes{0x90, 0x00}));
}

struct FramingCase
{
    const char* what;
    std::vector<Report> chunks;
};

class FeatureFramingTest : public FeatureTest, public ::testing::WithParamInterface<FramingCase>
{
};

TEST_P(FeatureFramingTest, MalformedChunkIsAFramingError)
{
    for (const Report& chunk : GetParam().chunks) {
        m_key->queueFeature(chunk);
    }
    Bytes reply;
    EXPECT_EQ(exchange({0x01}, reply), kResultFramingError) << GetParam().what;
}

// In the two numbering cases the first chunk is valid and announces more, so the error must come
// from the second, which carries 2 or 0 where 1 is due. The oversized chunk claims 62 bytes, one
// more than fits, and a busy report must have length 0.
INSTANTIATE_TEST_SUITE_P(
    Chunks, FeatureFramingTest,
    ::testing::Values(
        FramingCase{"too long", {FeatureChunkWithLength(0x00, 62)}},
        FramingCase{"skips a number", {FeatureChunk(0x20, Sequence(61)), FeatureChunk(0x02, {1})}},
        FramingCase{"repeats a number", {FeatureChunk(0x20, Sequence(61)), FeatureChunk(0x00, {1})}},
        FramingCase{"unknown control", {FeatureChunk(0x40, {1})}},
        FramingCase{"busy with data", {FeatureChunk(0xC4, {1})}}));

// The last chunk has the same number as the first. It must be taken as the seventeenth chunk and
// not as the start of a new reply, giving 978 bytes in all.
TEST_F(FeatureTest, SequenceWrapsAfterFifteen)
{
    for (int chunk = 0; chunk < 16; ++chunk) {
        m_key->queueFeature(FeatureChunk(static_cast<std::uint8_t>(0x20 | chunk), Sequence(61)));
    }
    m_key->queueFeature(FeatureChunk(0x00, {0x90, 0x00}));
    Bytes reply;
    ASSERT_EQ(exchange({0x01}, reply), kResultOk) << "15 is followed by 0";
    EXPECT_EQ(reply.size(), 16u * 61u + 2u);
}

// A reply starts at 0: chunks with other numbers first are the tail of a reply the link cut
// short, and are passed over rather than taken for this request's answer.
TEST_F(FeatureTest, TheTailOfAnEarlierReplyIsPassedOver)
{
    // Number 3 with more to follow, then number 4 as the last. Before a chunk 0 has been seen such
    // numbers are skipped; after it, a wrong number is a framing error.
    m_key->queueFeature(FeatureChunk(0x23, Sequence(61)));
    m_key->queueFeature(FeatureChunk(0x04, {0x6A, 0x80}));
    m_key->queueFeature(FeatureChunk(0x00, {0x90, 0x00}));
    Bytes reply;
    ASSERT_EQ(exchange({0x01}, reply), kResultOk);
    EXPECT_EQ(reply, (Bytes{0x90, 0x00}));
}

TEST_F(FeatureTest, WriteFailureIsTheBackendError)
{
    m_key->setWriteError(hid::kErrAccessDenied);
    Bytes reply;
    EXPECT_EQ(exchange({0x01}, reply), hid::kErrAccessDenied);
    // No read may happen before or after the failed write, since a request that never went out has
    // no answer to wait for.
    EXPECT_EQ(m_key->featureReads(), 0);
}

} // namespace
