// The key's side of CTAPHID: channels, reassembly, long replies, keepalives, CANCEL,
// busy channels and error replies.
#include "sim_fixture.h"

namespace simtest {
namespace {

// Drives the simulated key with CTAPHID messages and checks the replies, partly through the host
// helper's send, receive and transact and partly on raw 64-byte reports. Most tests open a channel
// with init first and use that number for the traffic that follows. Tests about user presence tell
// the simulated user to wait for instructions, send a request, and wait until the key really asks
// for the button before they press, cancel or use another channel. The command constants already
// carry the top bit that marks a start packet, which is how it differs from a continuation.
constexpr std::uint8_t kPing = 0x81;
constexpr std::uint8_t kCbor = 0x90;
constexpr std::uint8_t kCancel = 0x91;
constexpr std::uint8_t kError = 0xBF;
constexpr std::uint8_t kVendor = 0xC1;

class CtaphidFraming : public SimKeyTest
{
protected:
    // Also stores the account on the current key, so the request it returns is answered only after
    // a touch. The data holds the time in eight bytes and then the two names, each after its
    // length: 4 for "Bank", 5 for "touch".
    Bytes touchCalculation()
    {
        sim::OtpAccount account = makeAccount("Bank", "touch", "touch-secret-0001");
        account.touchRequired = true;
        key().model().putAccount(std::move(account));
        Bytes data{0x01};
        sim::append(data, bigEndian64(1700000000));
        data.push_back(4);
        sim::append(data, fromText("Bank"));
        data.push_back(5);
        sim::append(data, fromText("touch"));
        return apdu(0x80, 0xC5, 0x05, 0x00, data);
    }
};

TEST_F(CtaphidFraming, InitEchoesTheNonceAndHandsOutFreshChannels)
{
    sim::KeyConfig config;
    config.firmware = {4, 7, 9};
    plug(config);
    CtaphidHost host = ctaphid();
    const Bytes nonce{1, 2, 3, 4, 5, 6, 7, 8};
    host.send(0xFFFFFFFF, 0x86, nonce);
    const std::optional<CtaphidMessage> reply = host.receive(0xFFFFFFFF);
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(reply->command, 0x86);
    // Eight nonce bytes, four for the new channel, one for the protocol version, three for the
    // firmware and one for capabilities make 17.
    ASSERT_EQ(reply->payload.size(), 17u);
    EXPECT_TRUE(std::equal(nonce.begin(), nonce.end(), reply->payload.begin()));
    EXPECT_EQ(reply->payload[12], 2); // protocol version
    EXPECT_EQ(Bytes(reply->payload.begin() + 13, reply->payload.begin() + 16), (Bytes{4, 7, 9}));
    EXPECT_NE(reply->payload[16] & 0x04, 0); // speaks CBOR

    // The new channel number follows the echoed nonce, hence offset 8.
    const std::uint32_t first = sim::readU32(reply->payload.data() + 8);
    const std::optional<std::uint32_t> second = host.init();
    ASSERT_TRUE(second.has_value());
    EXPECT_NE(first, *second);
    // 0 is reserved and 0xFFFFFFFF is the broadcast channel, so neither may be handed out.
    for (std::uint32_t channel : {first, *second}) {
        EXPECT_NE(channel, 0u);
        EXPECT_NE(channel, 0xFFFFFFFFu);
    }
}

TEST_F(CtaphidFraming, LongMessagesTravelInSequencedContinuationPackets)
{
    CtaphidHost host = ctaphid();
    const std::uint32_t channel = host.init().value();
    // A start packet holds 57 payload bytes and a continuation 59. So 57 just fits in one packet,
    // 58 spills over, 116 fills two exactly and 117 needs a third.
    for (std::size_t size : {0u, 57u, 58u, 116u, 117u, 190u, 1024u}) {
        Bytes payload(size);
        for (std::size_t i = 0; i < size; ++i) {
            // Stepping by 7 makes neighbouring packets differ, and adding the size makes the
            // payloads differ between rounds, so swapped or stale packets show up.
            payload[i] = static_cast<std::uint8_t>(i * 7 + size);
        }
        host.send(channel, kPing, payload);
        // Read the raw packets: one start, then continuations numbered 0, 1, 2...
        const std::optional<sim::Report> start = host.readReport(2000);
        ASSERT_TRUE(start.has_value());
        EXPECT_EQ(sim::readU32(start->data()), channel);
        EXPECT_EQ((*start)[4], kPing);
        ASSERT_EQ(sim::readU16(start->data() + 5), size);
        Bytes echoed(start->begin() + 7,
                     start->begin() + 7 + static_cast<std::ptrdiff_t>(std::min<std::size_t>(57, size)));
        // Rounds up: for 190 bytes, 133 remain after the start packet, and (133 + 58) / 59 gives 3
        // continuations.
        const std::size_t continuations = size > 57 ? (size - 57 + 58) / 59 : 0;
        for (std::size_t sequence = 0; sequence < continuations; ++sequence) {
            const std::optional<sim::Report> next = host.readReport(2000);
            ASSERT_TRUE(next.has_value());
            EXPECT_EQ((*next)[4], sequence);
            // The last packet may be partly used. With 117 bytes, the second continuation carries
            // one byte and the other 58 must be zero.
            const std::size_t take = std::min<std::size_t>(59, size - echoed.size());
            echoed.insert(echoed.end(), next->begin() + 5,
                          next->begin() + 5 + static_cast<std::ptrdiff_t>(take));
            EXPECT_TRUE(std::all_of(next->begin() + 5 + static_cast<std::ptrdiff_t>(take), next->end(),
                                    [](std::uint8_t b) { return b == 0; }))
                << "tail after the payload is not zero";
        }
        EXPECT_EQ(echoed, payload) << size;
        EXPECT_FALSE(host.readReport(20).has_value()) << "more packets than the length needs";
    }
}

TEST_F(CtaphidFraming, PinMessagesSpanningSeveralPacketsAreReassembled)
{
    CtaphidHost host = ctaphid();
    const std::uint32_t channel = host.init().value();
    // The client reaches the host through a reference captured here, so the host must outlive it.
    // The calls below build on each other: a token needs the PIN set before it, and the last token
    // proves that the changed PIN took effect.
    PinClient client([&](const Bytes& message) { return host.transact(channel, kCbor, message).payload; });
    EXPECT_EQ(client.setPin("1234"), 0); // 171 bytes: four packets
    Bytes token;
    EXPECT_EQ(client.getPinToken("1234", token), 0); // 104 bytes: three packets
    EXPECT_EQ(token.size(), 16u);
    EXPECT_EQ(client.changePin("1234", "56789"), 0); // 190 bytes
    EXPECT_EQ(client.getPinToken("56789", token), 0);
}

TEST_F(CtaphidFraming, KeepalivesSayTheKeyWaitsForTheUserUntilThePress)
{
    const Bytes request = touchCalculation();
    userWaitsForInstructions();
    CtaphidHost host = ctaphid();
    const std::uint32_t channel = host.init().value();
    host.send(channel, kVendor, request);
    // Pressing is only meaningful once the key is waiting, so the test blocks here first.
    awaitUserWait(sim::WaitKind::Button);
    // While the key waits, keepalives arrive before any reply.
    std::optional<sim::Report> packet = host.readReport(2000);
    ASSERT_TRUE(packet.has_value());
    // 0xBB is the keepalive command; its one status byte is 2 while user presence is needed.
    EXPECT_EQ((*packet)[4], 0xBB);
    EXPECT_EQ(sim::readU16(packet->data() + 5), 1);
    EXPECT_EQ((*packet)[7], 2);
    ASSERT_TRUE(key().user().pressButton());
    const std::optional<CtaphidMessage> reply = host.receive(channel);
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(statusWordOf(reply->payload), 0x9000);
    for (std::uint8_t status : host.keepalives()) {
        EXPECT_EQ(status, 2);
    }
}

TEST_F(CtaphidFraming, CancelEndsAWaitingRequest)
{
    struct Case
    {
        const char* what;
        std::uint8_t command;
        bool ctap2;
    };
    // Both request kinds are cancelled the same way but report it in their own terms: a CTAP2
    // status byte for the reset, a status word for the touch code.
    for (const Case& c : {Case{"CTAP2 reset", kCbor, true}, Case{"touch code", kVendor, false}}) {
        const Bytes request = c.ctap2 ? Bytes{0x07} : touchCalculation();
        userWaitsForInstructions();
        CtaphidHost host = ctaphid();
        const std::uint32_t channel = host.init().value();
        host.send(channel, c.command, request);
        awaitUserWait(sim::WaitKind::Button);
        // CANCEL has no reply of its own. The next message is the answer to the cancelled request
        // and carries that request's command.
        host.send(channel, kCancel, {});
        const std::optional<CtaphidMessage> reply = host.receive(channel);
        ASSERT_TRUE(reply.has_value()) << c.what;
        EXPECT_EQ(reply->command, c.command) << c.what;
        if (c.ctap2) {
            EXPECT_EQ(reply->payload, Bytes{0x2D}) << c.what; // keepalive cancel
        } else {
            EXPECT_EQ(reply->payload, (Bytes{0x6F, 0xF8})) << c.what;
        }
    }
}

TEST_F(CtaphidFraming, ASecondChannelIsToldTheKeyIsBusyWhileTheFirstWaits)
{
    userWaitsForInstructions();
    CtaphidHost host = ctaphid();
    const std::uint32_t waiting = host.init().value();
    // Both channels are opened before the key starts waiting, so the refusal below concerns the
    // CBOR request and not INIT.
    const std::uint32_t other = host.init().value();
    host.send(waiting, kCbor, Bytes{0x07});
    awaitUserWait(sim::WaitKind::Button);
    const CtaphidMessage refused = host.transact(other, kCbor, Bytes{0x04});
    EXPECT_EQ(refused.command, kError);
    // 0x06 is the CTAPHID error for a busy channel. The refusal must leave the first request
    // alone, which the press then completes with status 0.
    EXPECT_EQ(refused.payload, Bytes{0x06});

    ASSERT_TRUE(key().user().pressButton());
    const std::optional<CtaphidMessage> reset = host.receive(waiting);
    ASSERT_TRUE(reset.has_value());
    EXPECT_EQ(reset->payload, Bytes{0x00});
    // Free again: the other channel is served.
    EXPECT_EQ(host.transact(other, kCbor, Bytes{0x04}).payload.at(0), 0x00);
}

TEST_F(CtaphidFraming, MalformedTrafficGetsErrorReplies)
{
    CtaphidHost host = ctaphid();
    const std::uint32_t channel = host.init().value();

    EXPECT_EQ(host.transact(0x0BADCAFE, kCbor, Bytes{0x04}).payload, Bytes{0x0B}) << "unknown channel";
    EXPECT_EQ(host.transact(0xFFFFFFFF, kCbor, Bytes{0x04}).payload, Bytes{0x0B}) << "broadcast, not INIT";
    EXPECT_EQ(host.transact(channel, 0x83, Bytes{0x00}).payload, Bytes{0x01}) << "unsupported command";
    EXPECT_EQ(host.transact(0xFFFFFFFF, 0x86, Bytes{1, 2, 3}).payload, Bytes{0x03}) << "INIT without 8 bytes";

    // A continuation that skips a sequence number.
    sim::Report start{};
    std::copy_n(Bytes{static_cast<std::uint8_t>(channel >> 24), static_cast<std::uint8_t>(channel >> 16),
                      static_cast<std::uint8_t>(channel >> 8), static_cast<std::uint8_t>(channel)}
                    .begin(),
                4, start.begin());
    start[4] = kPing;
    // Announces 100 bytes, of which this packet carries 57, so the key still expects a
    // continuation numbered 0.
    start[6] = 100;
    ASSERT_EQ(host.connection().writeOutput(start.data()), 0);
    sim::Report skipped = start;
    // Clears everything after the four channel bytes, so the packet still belongs to the same
    // message but carries sequence 1.
    std::fill(skipped.begin() + 4, skipped.end(), 0);
    skipped[4] = 1;
    ASSERT_EQ(host.connection().writeOutput(skipped.data()), 0);
    const std::optional<CtaphidMessage> reply = host.receive(channel);
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(reply->command, kError);
    EXPECT_EQ(reply->payload, Bytes{0x04});
}

TEST_F(CtaphidFraming, AUserWhoNeverActsEndsInTheTimeOutStatus)
{
    sim::KeyConfig config;
    // A short limit keeps the test quick, since both requests below have to run into it.
    config.userTimeoutMs = 150;
    plug(config);
    const Bytes request = touchCalculation();
    userWaitsForInstructions();
    CtaphidHost host = ctaphid();
    const std::uint32_t channel = host.init().value();
    EXPECT_EQ(host.transact(channel, kVendor, request).payload, (Bytes{0x6F, 0xF9}));
    // The CTAP2 reset reports the same timeout as 0x2F, the user action timeout status, where the
    // vendor command uses a status word.
    EXPECT_EQ(host.transact(channel, kCbor, Bytes{0x07}).payload, Bytes{0x2F});
}

} // namespace
} // namespace simtest
