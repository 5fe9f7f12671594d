// Frames of the virtual HID protocol byte for byte, as the protocol's description lays
// them out: both ends use these definitions, so a slip here would go unnoticed between them.
#include "hid/virtual_hid_protocol.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <vector>

namespace {

using hid::vhid::Opcode;
using hid::vhid::Status;
using Bytes = std::vector<std::uint8_t>;

// Gives each test two connected stream sockets. The protocol code works on m_ends[0], while the
// test handles raw bytes at m_ends[1], so each direction is checked against literal bytes and not
// against the protocol's own counterpart.
class FramePipe : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, m_ends), 0); }
    void TearDown() override
    {
        ::close(m_ends[0]);
        ::close(m_ends[1]);
    }

    // Everything written to the near end so far, as it travels.
    Bytes sent()
    {
        ::shutdown(m_ends[0], SHUT_WR);
        // Writing on the near end was shut down first, so recv returns 0 once the bytes are
        // drained and the loop ends instead of blocking. For the same reason nothing more can be
        // written to the near end after this call.
        Bytes wire;
        std::uint8_t buffer[256];
        for (ssize_t got; (got = ::recv(m_ends[1], buffer, sizeof buffer, 0)) > 0;) {
            wire.insert(wire.end(), buffer, buffer + got);
        }
        return wire;
    }

    // Sends the bytes and then ends the stream, so a reader that wants more than was fed meets the
    // end instead of waiting. It can be used once per test.
    void feed(const Bytes& wire)
    {
        ASSERT_EQ(::send(m_ends[1], wire.data(), wire.size(), 0), static_cast<ssize_t>(wire.size()));
        ::shutdown(m_ends[1], SHUT_WR);
    }

    int m_ends[2] = {-1, -1};
};

Bytes asBytes(const WipedBytes& body)
{
    return body.vector();
}

TEST(VirtualHidProtocol, OpcodesAndStatusesHaveTheirWireValues)
{
    // The numbers are written out instead of taken from the header, so renumbering an enumerator
    // fails here even though both ends would still agree with each other.
    const std::pair<Opcode, int> opcodes[] = {{Opcode::List, 0x01},       {Opcode::Open, 0x02},
                                              {Opcode::Close, 0x03},      {Opcode::Write, 0x04},
                                              {Opcode::Read, 0x05},       {Opcode::SetFeature, 0x06},
                                              {Opcode::GetFeature, 0x07}, {Opcode::Control, 0x7F}};
    for (const auto& [opcode, value] : opcodes) {
        EXPECT_EQ(static_cast<int>(opcode), value);
    }
    const std::pair<Status, int> statuses[] = {{Status::Ok, 0},
                                               {Status::Timeout, 1},
                                               {Status::Gone, 2},
                                               {Status::BadHandle, 3},
                                               {Status::BadRequest, 4}};
    for (const auto& [status, value] : statuses) {
        EXPECT_EQ(static_cast<int>(status), value);
    }
}

TEST_F(FramePipe, ReadRequestTravelsAsLengthOpcodeHandleAndLimit)
{
    // The four bytes of the handle all differ, so a wrong byte order shows up in the comparison.
    WipedBytes read = hid::vhid::handleRequest(Opcode::Read, 0x01020304);
    hid::vhid::appendBe32(read, hid::vhid::kNoTimeLimit);
    ASSERT_TRUE(hid::vhid::writeFrame(m_ends[0], read));
    // The length counts the body without its own four bytes: 1 for the opcode, 4 for the handle
    // and 4 for the limit make 9.
    EXPECT_EQ(sent(), (Bytes{0x00, 0x00, 0x00, 0x09, 0x05, 0x01, 0x02, 0x03, 0x04, 0xFF, 0xFF, 0xFF, 0xFF}));
}

TEST_F(FramePipe, ListRequestIsTheOpcodeAlone)
{
    ASSERT_TRUE(hid::vhid::writeFrame(m_ends[0], hid::vhid::request(Opcode::List)));
    EXPECT_EQ(sent(), (Bytes{0x00, 0x00, 0x00, 0x01, 0x01}));
}

TEST(VirtualHidProtocol, ListResponseNamesPathIdsAndSignedInterfaceNumber)
{
    WipedBytes body = hid::vhid::response(Status::Ok);
    hid::vhid::appendInterfaceList(body, {{"k/0", 0x349E, 0x0022, 1}, {"x", 0x1234, 0x5678, -1}});
    // Each entry is a two-byte path length, the path, two bytes each for vendor and product, and
    // one byte for the interface number. -1 travels as 0xFF.
    const Bytes expected{0x00,                                                      // OK
                         0x02,                                                      // two entries
                         0x00, 0x03, 'k', '/',  '0',  0x34, 0x9E, 0x00, 0x22, 0x01, // interface 1
                         0x00, 0x01, 'x', 0x12, 0x34, 0x56, 0x78, 0xFF};            // none: -1
    EXPECT_EQ(asBytes(body), expected);

    // The parser starts at the entry count, so the status byte in front is skipped.
    const auto parsed = hid::vhid::parseInterfaceList(expected.data() + 1, expected.size() - 1);
    ASSERT_TRUE(parsed.has_value());
    ASSERT_EQ(parsed->size(), 2u);
    EXPECT_EQ((*parsed)[0].path, "k/0");
    EXPECT_EQ((*parsed)[0].vendorId, 0x349E);
    EXPECT_EQ((*parsed)[0].productId, 0x0022);
    EXPECT_EQ((*parsed)[0].interfaceNumber, 1);
    // The byte 0xFF has to come back signed, as -1 and not as 255.
    EXPECT_EQ((*parsed)[1].interfaceNumber, -1);
}

TEST(VirtualHidProtocol, ListCutShortAnywhereIsNoAnswer)
{
    const Bytes whole{0x01, 0x00, 0x01, 'x', 0x12, 0x34, 0x56, 0x78, 0x00};
    // The complete list must parse first, so that the refusals below can only come from the
    // missing bytes.
    ASSERT_TRUE(hid::vhid::parseInterfaceList(whole.data(), whole.size()).has_value());
    // Runs from 0, where even the count is missing, to 8, where only the interface number is.
    for (std::size_t length = 0; length < whole.size(); ++length) {
        EXPECT_FALSE(hid::vhid::parseInterfaceList(whole.data(), length).has_value()) << length;
    }
}

TEST_F(FramePipe, ResponseFrameIsReadToItsStatedLength)
{
    // An OPEN answered with handle 7, and the next frame already waiting behind it.
    feed({0x00, 0x00, 0x00, 0x05, 0x00, 0x00, 0x00, 0x00, 0x07, 0x00, 0x00, 0x00, 0x01, 0x02});
    WipedBytes body;
    // Has to take exactly 9 of the 14 bytes fed, 4 of length and 5 of body; reading further would
    // eat into the next frame.
    ASSERT_TRUE(hid::vhid::readFrame(m_ends[0], body, hid::vhid::kMaxResponseLength));
    EXPECT_EQ(asBytes(body), (Bytes{0x00, 0x00, 0x00, 0x00, 0x07}));
    // The same buffer is used again, and the expected single byte shows that the old contents are
    // replaced, not added to.
    ASSERT_TRUE(hid::vhid::readFrame(m_ends[0], body, hid::vhid::kMaxResponseLength));
    EXPECT_EQ(asBytes(body), (Bytes{0x02}));
}

TEST(VirtualHidProtocol, MalformedFramesAreRefused)
{
    // The prefixes state 0 bytes, 65537 bytes and 3 bytes of which one arrives; the last case has
    // only half a prefix. Refusing an empty body matters to the test server, which reads the
    // opcode from body[0] without checking the size.
    const struct
    {
        const char* what;
        Bytes wire;
    } cases[] = {
        {"empty body", {0x00, 0x00, 0x00, 0x00}},
        {"longer than allowed", {0x00, 0x01, 0x00, 0x01, 0x01}},
        {"cut short", {0x00, 0x00, 0x00, 0x03, 0x01}},
        {"prefix cut short", {0x00, 0x00}},
    };
    for (const auto& [what, wire] : cases) {
        SCOPED_TRACE(what);
        // Each case needs its own pair, because the writing end is shut down after its bytes.
        int ends[2];
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
        ASSERT_EQ(::send(ends[1], wire.data(), wire.size(), 0), static_cast<ssize_t>(wire.size()));
        ::shutdown(ends[1], SHUT_WR);
        WipedBytes body;
        EXPECT_FALSE(hid::vhid::readFrame(ends[0], body, hid::vhid::kMaxRequestLength));
        ::close(ends[0]);
        ::close(ends[1]);
    }
}

TEST_F(FramePipe, WaitEndsAtTheStopSignal)
{
    int stop[2];
    ASSERT_EQ(::pipe(stop), 0);
    // The byte is in the pipe before the wait begins. The frame socket stays open and silent, so
    // only the pipe can end the wait.
    ASSERT_EQ(::write(stop[1], "x", 1), 1);
    WipedBytes body;
    EXPECT_FALSE(
        hid::vhid::readFrame(m_ends[0], body, hid::vhid::kMaxRequestLength, {std::nullopt, stop[0]}));
    ::close(stop[0]);
    ::close(stop[1]);
}

} // namespace
