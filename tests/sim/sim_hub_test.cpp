// Keys, paths and handles of the simulation: listing, per-handle report queues,
// unplugging and plugging in again.
#include "sim_fixture.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

namespace simtest {
namespace {

// Exercises the simulated bus directly on SimHub with raw reports, and through SimBackend with the
// fixture's hosts. The raw tests send an INIT report whose nonce byte comes back in the reply and
// so shows which request was answered. Fault rules are added after a handle or channel is open and
// before the write they should affect. A departure ends the open handles but keeps the paths, so
// after a return a new handle is needed.
sim::Report initPacket(std::uint8_t nonceByte)
{
    sim::Report packet{};
    packet.fill(0);
    // The CTAPHID broadcast channel, on which a host sends INIT before it has a channel of its
    // own.
    packet[0] = packet[1] = packet[2] = packet[3] = 0xFF;
    // Command 0x06, INIT, with the top bit set that marks the first packet of a message.
    packet[4] = 0x86;
    // Low byte of the payload length. Byte 5, the high byte, stays 0, so the payload is the 8
    // nonce bytes at 7 to 14.
    packet[6] = 8;
    std::fill(packet.begin() + 7, packet.begin() + 15, nonceByte);
    return packet;
}

// The default key has two interfaces and the CTAPHID-only key one, so the list holds three entries
// in the order the keys were added.
TEST(SimHub, ListsEachInterfaceOfEveryPluggedKey)
{
    sim::SimHub hub;
    sim::KeyConfig single;
    single.interfaces = sim::KeyInterfaces::CtaphidOnly;
    single.productId = 0x0012;
    hub.add(std::make_shared<sim::SimKey>());
    hub.add(std::make_shared<sim::SimKey>(single));
    const std::vector<hid::InterfaceInfo> interfaces = hub.list();
    ASSERT_EQ(interfaces.size(), 3u);
    EXPECT_EQ(interfaces[0].interfaceNumber, 0);
    EXPECT_EQ(interfaces[1].interfaceNumber, 1);
    // A key with a single interface reports -1 instead of 0.
    EXPECT_EQ(interfaces[2].interfaceNumber, -1);
    EXPECT_EQ(interfaces[0].vendorId, 0x349E);
    EXPECT_EQ(interfaces[0].productId, 0x0022);
    EXPECT_EQ(interfaces[2].productId, 0x0012);
    for (std::size_t i = 0; i < interfaces.size(); ++i) {
        EXPECT_TRUE(hub.exists(interfaces[i].path));
        for (std::size_t j = 0; j < interfaces.size(); ++j) {
            // A path is a prefix of itself, so it is compared with the others only. rfind from
            // position 0 can match nowhere but at the start, which makes it a prefix test.
            if (i != j) {
                // The device layer matches paths by prefix: none may begin another.
                EXPECT_NE(interfaces[j].path.rfind(interfaces[i].path, 0), 0u) << interfaces[i].path;
            }
        }
    }
    EXPECT_FALSE(hub.exists("sim/9/1"));
}

TEST(SimHub, EveryHandleOpenWhenAReportLeavesGetsItOnce)
{
    sim::SimHub hub;
    const int slot = hub.add(std::make_shared<sim::SimKey>());
    const std::string path = sim::SimHub::pathOf(slot, 1);
    std::uint32_t first = 0;
    std::uint32_t second = 0;
    ASSERT_EQ(hub.open(path, first), sim::HubStatus::Ok);
    ASSERT_EQ(hub.open(path, second), sim::HubStatus::Ok);
    EXPECT_NE(first, second);

    ASSERT_EQ(hub.write(first, initPacket(0x5A)), sim::HubStatus::Ok);
    std::uint32_t late = 0;
    ASSERT_EQ(hub.open(path, late), sim::HubStatus::Ok);
    // The second handle wrote nothing and still gets the reply, recognised by the nonce 0x5A. A
    // further read has to time out, or the report was queued twice.
    for (std::uint32_t handle : {first, second}) {
        sim::Report reply{};
        ASSERT_EQ(hub.read(handle, reply, 1000), sim::HubStatus::Ok);
        EXPECT_EQ(reply[4], 0x86);
        EXPECT_EQ(reply[7], 0x5A);
        EXPECT_EQ(hub.read(handle, reply, 10), sim::HubStatus::Timeout) << "delivered once only";
    }
    sim::Report nothing{};
    EXPECT_EQ(hub.read(late, nothing, 10), sim::HubStatus::Timeout) << "opened after the report left";

    // Feature reports are interface 0's business; interface 1 answers with an empty report.
    sim::Report feature{};
    // Filled with a non-zero pattern, so that a buffer left untouched could not pass for the zeros
    // expected below.
    feature.fill(0xEE);
    ASSERT_EQ(hub.getFeature(first, feature), sim::HubStatus::Ok);
    EXPECT_EQ(feature, sim::Report{});
}

// The link's faults: a dropped report never arrives, a held one arrives late and keeps the
// ones behind it waiting, and with the faults off reports flow at once.
TEST(SimHub, TheLinkDropsOrHoldsBackTheKeysReports)
{
    struct Case
    {
        const char* what;
        double drop;
        double hold;
        int holdMs;
        bool arrives;
        // Lower bound on the time from before the first write to the last read.
        int atLeastMs;
    };
    // The chances are 1.0 or 0.0 so that each outcome is certain; a value in between would make it
    // a matter of the random draw.
    const Case cases[] = {
        {"every report dropped", 1.0, 0.0, 0, false, 0},
        {"every report held", 0.0, 1.0, 150, true, 150},
        {"no faults", 0.0, 0.0, 0, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        sim::SimHub hub;
        const int slot = hub.add(std::make_shared<sim::SimKey>());
        std::uint32_t handle = 0;
        ASSERT_EQ(hub.open(sim::SimHub::pathOf(slot, 1), handle), sim::HubStatus::Ok);
        hub.faults().setSeed(1);
        hub.faults().add({sim::FaultKind::Drop, c.drop});
        hub.faults().add({sim::FaultKind::Hold, c.hold, 0, 0, c.holdMs});
        // Taken before the first write, so the measured time includes the whole hold of the first
        // report.
        const auto sent = std::chrono::steady_clock::now();
        ASSERT_EQ(hub.write(handle, initPacket(0x11)), sim::HubStatus::Ok);
        ASSERT_EQ(hub.write(handle, initPacket(0x22)), sim::HubStatus::Ok);
        sim::Report reply{};
        if (!c.arrives) {
            // A report that never comes can only be shown by a limit: 300 ms without one counts as
            // dropped.
            EXPECT_EQ(hub.read(handle, reply, 300), sim::HubStatus::Timeout);
            continue;
        }
        for (const std::uint8_t nonce : {0x11, 0x22}) {
            ASSERT_EQ(hub.read(handle, reply, 2000), sim::HubStatus::Ok);
            EXPECT_EQ(reply[7], nonce) << "in the order sent";
        }
        const auto took =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - sent);
        // Only a lower bound is checked, since a busy machine may take longer but must not be
        // faster than the hold.
        EXPECT_GE(took.count(), c.atLeastMs);
    }
}

// Follows one departure and return in order: a blocked reader is woken, calls on the old handle
// fail, the path comes back, the old handle still fails and a new one works.
TEST(SimHub, UnpluggingEndsHandlesAndPluggingInAgainKeepsThePaths)
{
    sim::SimHub hub;
    const int slot = hub.add(std::make_shared<sim::SimKey>());
    const std::string path = sim::SimHub::pathOf(slot, 1);
    std::uint32_t handle = 0;
    ASSERT_EQ(hub.open(path, handle), sim::HubStatus::Ok);

    std::promise<sim::HubStatus> waiting;
    // No report is sent to the key beforehand, so only the unplug can end this unlimited read.
    // Should the thread start late, the read begins after the unplug and has to return Gone just
    // the same.
    std::thread reader([&] {
        sim::Report report{};
        waiting.set_value(hub.read(handle, report, -1));
    });
    ASSERT_TRUE(hub.unplug(slot));
    EXPECT_EQ(waiting.get_future().get(), sim::HubStatus::Gone) << "a reader without time limit is woken";
    reader.join();

    EXPECT_TRUE(hub.list().empty());
    sim::Report report{};
    EXPECT_EQ(hub.write(handle, initPacket(1)), sim::HubStatus::Gone);
    EXPECT_EQ(hub.setFeature(handle, report), sim::HubStatus::Gone);
    EXPECT_EQ(hub.getFeature(handle, report), sim::HubStatus::Gone);
    std::uint32_t refused = 0;
    EXPECT_EQ(hub.open(path, refused), sim::HubStatus::Gone);

    ASSERT_TRUE(hub.plugIn(slot));
    ASSERT_EQ(hub.list().size(), 2u);
    EXPECT_EQ(hub.list()[1].path, path);
    EXPECT_EQ(hub.read(handle, report, 0), sim::HubStatus::Gone) << "old handles stay gone";
    // The first close of a dead handle still reports Gone and uses the handle up; the second one
    // finds no such handle, as does a number that was never given out.
    EXPECT_EQ(hub.close(handle), sim::HubStatus::Gone);
    EXPECT_EQ(hub.close(handle), sim::HubStatus::BadHandle);
    EXPECT_EQ(hub.read(12345, report, 0), sim::HubStatus::BadHandle);

    std::uint32_t fresh = 0;
    ASSERT_EQ(hub.open(path, fresh), sim::HubStatus::Ok);
    ASSERT_EQ(hub.write(fresh, initPacket(2)), sim::HubStatus::Ok);
    EXPECT_EQ(hub.read(fresh, report, 1000), sim::HubStatus::Ok);
}

// Each line of /proc/self/maps is one mapping of this process, so the number of newlines is the
// number of mappings, thread stacks included.
std::size_t mappingCount()
{
    std::ifstream maps("/proc/self/maps");
    return static_cast<std::size_t>(
        std::count(std::istreambuf_iterator<char>(maps), std::istreambuf_iterator<char>(), '\n'));
}

// A daemon's key may leave the bus by a fault thousands of times in a long run: each time
// ends its thread for good (an ended thread nobody joins keeps its stack mapped).
TEST(SimHub, AKeyLeavingTheBusByAFaultLeavesNoThreadBehind)
{
    sim::SimHub hub;
    const int slot = hub.add(std::make_shared<sim::SimKey>());
    // One round: open, place the fault, trigger it with a write, see the handle end, close it and
    // plug the key in again.
    const auto leaveAndComeBack = [&] {
        std::uint32_t handle = 0;
        ASSERT_EQ(hub.open(sim::SimHub::pathOf(slot, 1), handle), sim::HubStatus::Ok);
        // Added after the open and before the write, so the INIT reply is the report it fires at
        // and the read below ends with Gone. Without a "back" time the key stays off until plugIn.
        hub.faults().add(*sim::parseFaultRule({"unplug", "after", "0"}));
        ASSERT_EQ(hub.write(handle, initPacket(0x33)), sim::HubStatus::Ok);
        sim::Report report{};
        ASSERT_EQ(hub.read(handle, report, -1), sim::HubStatus::Gone);
        EXPECT_EQ(hub.close(handle), sim::HubStatus::Gone);
        ASSERT_TRUE(hub.plugIn(slot)); // once the key is off
    };
    // These rounds let one-time mappings, such as allocator arenas and cached stacks, appear
    // before the baseline is taken.
    for (int i = 0; i < 20; ++i) {
        leaveAndComeBack();
    }
    const std::size_t settled = mappingCount();
    for (int i = 0; i < 300; ++i) {
        leaveAndComeBack();
    }
    // A stack left mapped at each departure would add about 300 mappings. The margin of 60 leaves
    // room for the allocator's own changes.
    EXPECT_LT(mappingCount(), settled + 60) << "300 departures";
}

// Faults placed at one report: what the host then sees of a two-report PING reply (reports
// 0 and 1 from the fault on), and that the link is sound again for the next message.
class PlacedFault : public SimKeyTest
{
protected:
    // Command 0x01, PING, with the top bit that marks the first packet of a message.
    static constexpr std::uint8_t kPing = 0x81;

    // The PING reply after the fault, or nothing.
    std::optional<CtaphidMessage> pingThrough(const std::string& rule, CtaphidHost& host,
                                              std::uint32_t& channel)
    {
        sim::LinkFaults& faults = m_backend.hub().faults();
        const std::optional<sim::FaultRule> parsed = sim::parseFaultRule(wordsOf(rule));
        EXPECT_TRUE(parsed) << rule;
        // INIT has to finish before the rule is added. Its reply would otherwise count as report 0
        // and shift the fault away from the PING reply.
        channel = host.init().value();
        faults.add(*parsed);
        host.send(channel, kPing, m_payload);
        std::optional<CtaphidMessage> reply = host.receive(channel, 300);
        // Also removes a rule that has not fired: "drop next 1 after 2" lets both reports of this
        // reply pass and would otherwise hit the next message.
        faults.off();
        return reply;
    }

    // Splits at white space, as parseFaultRule takes separate words: "unplug after 1 back 100"
    // becomes five.
    static std::vector<std::string> wordsOf(const std::string& text)
    {
        std::istringstream stream(text);
        std::vector<std::string> words;
        for (std::string word; stream >> word;) {
            words.push_back(word);
        }
        return words;
    }

    // The first 64-byte report carries 57 payload bytes and a following one up to 59, so 100 bytes
    // are split into 57 and 43.
    const Bytes m_payload = Bytes(100, 0x5A); // two reports each way
};

TEST_F(PlacedFault, EachKindChangesTheReportItIsPlacedAt)
{
    struct Case
    {
        const char* rule;
        bool arrives;
        std::uint8_t command; // of the reply, when one arrives
        // Whether the reply carries the bytes that were sent; looked at only when a reply arrives.
        bool samePayload;
    };
    // Losing either report leaves the message incomplete, so nothing arrives. A corrupted second
    // report still completes it, with the right command and other bytes. A hold of 50 ms stays
    // within the 300 ms that pingThrough waits, and a drop after 2 reports comes too late for a
    // reply of two.
    const Case cases[] = {
        {"drop next 1 after 0", false, 0, false},       {"drop next 1 after 1", false, 0, false},
        {"cut next 1 after 1", false, 0, false},        {"channel next 1 after 0", false, 0, false},
        {"corrupt next 1 after 1", true, kPing, false}, {"error next 1 after 0", true, 0xBF, false},
        {"hold next 1 after 0 50", true, kPing, true},  {"drop next 1 after 2", true, kPing, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rule);
        // A new connection and channel for each case, on the same plugged key.
        CtaphidHost host = ctaphid();
        std::uint32_t channel = 0;
        const std::optional<CtaphidMessage> reply = pingThrough(c.rule, host, channel);
        ASSERT_EQ(reply.has_value(), c.arrives);
        if (reply) {
            EXPECT_EQ(reply->command, c.command);
            EXPECT_EQ(reply->payload == m_payload, c.samePayload);
        }
        // Whatever is left of the faulted reply is read away; then the link is sound.
        while (host.readReport(50)) {
        }
        // Uses the channel from before the fault, so the fault must not have cost the host its
        // channel.
        EXPECT_EQ(host.transact(channel, kPing, m_payload).payload, m_payload);
    }
}

TEST_F(PlacedFault, TheKeyLeavesTheBusAndComesBackUnderItsPath)
{
    CtaphidHost host = ctaphid();
    const std::vector<std::string> paths = m_backend.pathsOf(m_key);
    std::uint32_t channel = 0;
    // The first report of the reply passes and the second sets off the unplug, so the message is
    // never completed. "back 100" makes the key return without a call to plugIn.
    EXPECT_FALSE(pingThrough("unplug after 1 back 100", host, channel));
    std::uint8_t report[64] = {};
    // Holds whether or not the key is back already, because a handle from before the departure
    // stays gone.
    EXPECT_EQ(host.connection().readInput(report, 10), hid::kReadGone);
    // At most 200 polls of 5 ms, about a second, for a return due after 100 ms.
    for (int i = 0; i < 200 && !m_backend.exists(paths.at(1)); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_TRUE(m_backend.exists(paths.at(1))) << "back after 100 ms";
    // Needs a new connection as well as a new INIT: the old handle has ended, and channels do not
    // outlive a power cycle.
    CtaphidHost again = ctaphid();
    const std::uint32_t fresh = again.init().value();
    EXPECT_EQ(again.transact(fresh, kPing, m_payload).payload, m_payload);
}

// Checks the word form, as in "unplug after 4 back 500", and the short option form "4:500", which
// has to give the same skip and time.
TEST(LinkFaultRules, ControlWordsAndOptionsReadAlike)
{
    struct Case
    {
        std::vector<std::string> words;
        bool valid;
        sim::FaultKind kind = sim::FaultKind::Drop;
        int skip = 0;
        int count = 0;
        // Stays -1 when the rule names no time.
        int ms = -1;
    };
    // A rule by chance has skip and count 0. A placed one has both: "corrupt next 2 after 7" lets
    // seven reports pass and hits two, so skip is 7 and count 2. An unplug names no count and gets
    // 1. Refused are a chance above 1, a hold without its time, a count of 0, a wrong word, an
    // unplug by chance and an unknown kind.
    const Case cases[] = {
        {{"drop", "0.5"}, true, sim::FaultKind::Drop, 0, 0, -1},
        {{"hold", "0.1", "250"}, true, sim::FaultKind::Hold, 0, 0, 250},
        {{"corrupt", "next", "2", "after", "7"}, true, sim::FaultKind::Corrupt, 7, 2, -1},
        {{"hold", "next", "1", "after", "3", "80"}, true, sim::FaultKind::Hold, 3, 1, 80},
        {{"unplug", "after", "4"}, true, sim::FaultKind::Unplug, 4, 1, -1},
        {{"unplug", "after", "4", "back", "500"}, true, sim::FaultKind::Unplug, 4, 1, 500},
        {{"drop", "1.5"}, false},
        {{"hold", "0.1"}, false},
        {{"cut", "next", "0"}, false},
        {{"error", "next", "1", "before", "2"}, false},
        {{"unplug", "0.5"}, false},
        {{"melt", "0.5"}, false},
    };
    for (const Case& c : cases) {
        const std::optional<sim::FaultRule> rule = sim::parseFaultRule(c.words);
        // The message prints two words, so each case in the table needs at least two.
        ASSERT_EQ(rule.has_value(), c.valid) << c.words[0] << " " << c.words[1];
        if (rule) {
            EXPECT_EQ(rule->kind, c.kind);
            EXPECT_EQ(rule->skip, c.skip);
            EXPECT_EQ(rule->count, c.count);
            EXPECT_EQ(rule->ms, c.ms);
        }
    }
    const std::optional<sim::FaultRule> option = sim::parseFaultOption("unplug", "4:500");
    ASSERT_TRUE(option);
    EXPECT_EQ(option->skip, 4);
    EXPECT_EQ(option->ms, 500);
    EXPECT_EQ(sim::parseFaultOption("hold", "0.1:250")->ms, 250);
    EXPECT_FALSE(sim::parseFaultOption("cut", "x"));
}

// Adds nothing to SimKeyTest; it gives the tests below their own suite name.
class PowerCycle : public SimKeyTest
{
};

TEST_F(PowerCycle, ChannelsOfTheLastPowerCycleAreForgotten)
{
    CtaphidHost host = ctaphid();
    const std::uint32_t channel = host.init().value();
    // Shows that the channel works before the replug, so the refusal afterwards comes from the
    // power cycle.
    EXPECT_EQ(host.transact(channel, 0x90, Bytes{0x04}).payload.at(0), 0x00);
    m_backend.replug(m_key);
    CtaphidHost again = ctaphid();
    // The old channel number is sent without a new INIT. 0x0B is CTAPHID's error for an invalid
    // channel.
    EXPECT_EQ(again.transact(channel, 0x90, Bytes{0x04}).payload, Bytes{0x0B});
}

TEST_F(PowerCycle, ThroughTheBackendAPulledKeyFailsLikeAMissingDevice)
{
    // Opened before the unplug, so the calls below run on a connection whose key has gone, while
    // the later open meets a path without a key.
    std::unique_ptr<hid::Connection> connection = openInterface(sim::InterfaceProtocol::Ctaphid);
    const std::string path = m_backend.pathsOf(m_key).at(1);
    m_backend.unplug(m_key);
    EXPECT_FALSE(m_backend.exists(path));
    std::uint8_t report[64] = {};
    EXPECT_EQ(connection->writeOutput(report), hid::kErrFileNotFound);
    EXPECT_EQ(connection->readInput(report, 10), hid::kReadGone);
    std::unique_ptr<hid::Connection> refused;
    EXPECT_EQ(m_backend.open(path, true, refused), hid::kErrFileNotFound);
    m_backend.plugIn(m_key);
    EXPECT_TRUE(m_backend.exists(path));
}

// The inner block destroys the backend while the connection lives on. Its calls then have to give
// the same errors as for a pulled key, so a connection must not rely on its backend still being
// there.
TEST(SimBackend, AConnectionThatOutlivesItsBackendFailsCleanly)
{
    std::unique_ptr<hid::Connection> connection;
    {
        sim::SimBackend backend;
        const std::shared_ptr<sim::SimKey> key = backend.plug();
        ASSERT_EQ(backend.open(backend.pathsOf(key).at(1), true, connection), 0);
    }
    std::uint8_t report[64] = {};
    EXPECT_EQ(connection->writeOutput(report), hid::kErrFileNotFound);
    EXPECT_EQ(connection->getFeature(report), hid::kErrFileNotFound);
    EXPECT_EQ(connection->readInput(report, 0), hid::kReadGone);
}

} // namespace
} // namespace simtest
