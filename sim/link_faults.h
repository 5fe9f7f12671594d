// A faulty link between the key and the host: each report the key sends may be dropped, held
// back (and with it every report behind it, as a stalled endpoint does), corrupted, cut off
// with the rest of its message, sent on another channel, replaced by an error or busy report,
// or the key may leave the bus in its place. A fault applies with a probability to every
// report, or to the next N reports after the next K, so that a test can place it exactly.
// On the feature interface the end of each request counts as a report too: that is where a
// key answers busy.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace sim {

enum class FaultKind
{
    Drop,
    Hold,    // held back `ms` milliseconds
    Corrupt, // one byte of the report's payload changed
    Cut,     // the report and the rest of its message never come
    Channel, // sent on another channel (a no-op for feature reports, which have none)
    Error,   // a CTAPHID error, or a feature request answered busy (and dropped)
    Unplug,  // the key leaves the bus instead; back after `ms` when it is 0 or more
};

struct FaultRule
{
    FaultKind kind = FaultKind::Drop;
    // With a probability for every report...
    double probability = 0;
    // ...or for `count` reports after the next `skip` (count > 0).
    int skip = 0;
    int count = 0;
    int ms = -1;
};

// The rule written as control words: "drop P", "hold P MS", "corrupt next N [after K]",
// "unplug after N [back MS]", …; nothing for anything else.
std::optional<FaultRule> parseFaultRule(const std::vector<std::string>& words);
// The words of a --fault-KIND VALUE option ("0.1", "0.1:250", "5:1000") as control words.
std::optional<FaultRule> parseFaultOption(const std::string& kind, const std::string& value);
// A probability written as a number from 0 to 1; nothing for any other text.
std::optional<double> parseProbability(const std::string& text);
std::string describeFaultRule(const FaultRule& rule);

// What the link does to one report.
struct Fault
{
    FaultKind kind;
    int ms;
    std::uint32_t noise; // random bits, for where and how to change the report
};

class LinkFaults
{
public:
    LinkFaults();

    void add(const FaultRule& rule);
    void setSeed(std::uint32_t seed);
    void off();

    // What happens to the next report the key sends; nothing: it goes through unchanged.
    std::optional<Fault> roll();
    // The same for the end of a feature request, where only an error (busy) or a departure
    // can happen; chances of other kinds draw nothing, so that they roll as they always did.
    std::optional<Fault> rollRequestEnd();
    // Reports rolled for since the link was made (for placing a fault at a position).
    std::uint64_t reportsSeen() const;

private:
    std::optional<Fault> rollLocked(bool requestEnd);

    mutable std::mutex m_mutex;
    std::vector<FaultRule> m_chances;
    std::vector<FaultRule> m_counted;
    std::mt19937 m_random;
    std::uint64_t m_reportsSeen = 0;
};

} // namespace sim
