// Fault rules and rolls for the reports a key sends.
#include "sim/link_faults.h"

#include <algorithm>
#include <array>
#include <utility>

namespace sim {

namespace {

// Turns fault commands and options into rules and decides for each report whether one strikes.
// Both text forms end in parseFaultRule, which yields either a counted rule, with a number of
// reports to skip and then to hit, or a chance rule with a probability. LinkFaults keeps the two
// sorts in separate lists, and a counted rule that is due goes before any chance. Rules, random
// generator and report counter share one mutex, so rolls may come from several threads.
constexpr int kMaxCount = 1000000;
constexpr int kMaxMs = 60000;

// Read in both directions, by kindNamed for parsing and by nameOf for descriptions. The array's
// size is written out and has to grow with a new entry.
const std::array<std::pair<const char*, FaultKind>, 7> kKindNames{{
    {"drop", FaultKind::Drop},
    {"hold", FaultKind::Hold},
    {"corrupt", FaultKind::Corrupt},
    {"cut", FaultKind::Cut},
    {"channel", FaultKind::Channel},
    {"error", FaultKind::Error},
    {"unplug", FaultKind::Unplug},
}};

std::optional<FaultKind> kindNamed(const std::string& name)
{
    for (const auto& [text, kind] : kKindNames) {
        if (name == text) {
            return kind;
        }
    }
    return std::nullopt;
}

const char* nameOf(FaultKind kind)
{
    for (const auto& [text, named] : kKindNames) {
        if (named == kind) {
            return text;
        }
    }
    return "?";
}

std::optional<int> countOf(const std::string& text, int limit)
{
    try {
        std::size_t used = 0;
        const long value = std::stol(text, &used);
        // Comparing used with the length refuses trailing text such as "12x". The range check
        // comes before the cast, so a long that does not fit an int never reaches it.
        if (used == text.size() && value >= 0 && value <= limit) {
            return static_cast<int>(value);
        }
    } catch (const std::exception&) {
    }
    return std::nullopt;
}

// "unplug after N [back MS]"
std::optional<FaultRule> parseUnplug(const std::vector<std::string>& words)
{
    const bool comesBack = words.size() == 5 && words[3] == "back";
    if ((words.size() != 3 && !comesBack) || words[1] != "after") {
        return std::nullopt;
    }
    const std::optional<int> after = countOf(words[2], kMaxCount);
    // -1 stands for a key that does not come back, which keeps it apart from "back 0", an
    // immediate return.
    const std::optional<int> back = comesBack ? countOf(words[4], kMaxMs) : std::optional<int>(-1);
    if (!after || !back) {
        return std::nullopt;
    }
    // An unplug is a counted rule that hits once: "unplug after 5" lets five reports pass and
    // strikes at the sixth.
    return FaultRule{FaultKind::Unplug, 0, *after, 1, *back};
}

// "KIND next N [after K] [MS]", MS for hold only.
std::optional<FaultRule> parseCounted(FaultKind kind, std::vector<std::string> words)
{
    FaultRule rule{kind};
    if (kind == FaultKind::Hold) {
        // The time is the last word, so it is taken off first and the rest parses as for the other
        // kinds. "hold next 2 after 3 100" leaves "hold next 2 after 3". Without the 100, the 3
        // would be taken as the time and the four words left would be refused.
        const std::optional<int> ms = words.size() > 3 ? countOf(words.back(), kMaxMs) : std::nullopt;
        if (!ms) {
            return std::nullopt;
        }
        rule.ms = *ms;
        words.pop_back();
    }
    const std::optional<int> count = words.size() >= 3 ? countOf(words[2], kMaxCount) : std::nullopt;
    // A count of 0 is refused because LinkFaults::add takes a rule with count 0 for a chance rule.
    if (!count || *count == 0) {
        return std::nullopt;
    }
    rule.count = *count;
    if (words.size() == 5 && words[3] == "after") {
        const std::optional<int> skip = countOf(words[4], kMaxCount);
        if (!skip) {
            return std::nullopt;
        }
        rule.skip = *skip;
    } else if (words.size() != 3) {
        return std::nullopt;
    }
    return rule;
}

} // namespace

std::optional<double> parseProbability(const std::string& text)
{
    try {
        std::size_t used = 0;
        const double value = std::stod(text, &used);
        // Text that parses as NaN is refused as well, since its comparisons are false.
        if (used == text.size() && value >= 0 && value <= 1) {
            return value;
        }
    } catch (const std::exception&) {
    }
    return std::nullopt;
}

std::optional<FaultRule> parseFaultRule(const std::vector<std::string>& words)
{
    const std::optional<FaultKind> kind = words.empty() ? std::nullopt : kindNamed(words[0]);
    if (!kind) {
        return std::nullopt;
    }
    // Unplug has no probability form, so it branches off before the other two.
    if (*kind == FaultKind::Unplug) {
        return parseUnplug(words);
    }
    if (words.size() >= 2 && words[1] == "next") {
        return parseCounted(*kind, words);
    }
    // Hold needs a time after its probability, as in "hold 0.1 200"; the other kinds take the
    // probability alone and get -1 as their time.
    const std::size_t expected = *kind == FaultKind::Hold ? 3 : 2;
    const std::optional<double> probability =
        words.size() == expected ? parseProbability(words[1]) : std::nullopt;
    const std::optional<int> ms = *kind == FaultKind::Hold && words.size() == expected
                                      ? countOf(words[2], kMaxMs)
                                      : std::optional<int>(-1);
    if (!probability || !ms) {
        return std::nullopt;
    }
    return FaultRule{*kind, *probability, 0, 0, *ms};
}

std::optional<FaultRule> parseFaultOption(const std::string& kind, const std::string& value)
{
    // Rebuilds the words of the command form so that both forms share one parser: "hold" with
    // "0.1:200" becomes "hold 0.1 200", and "unplug" with "20:500" becomes "unplug after 20 back
    // 500". Without a colon, the whole value is the first word.
    std::vector<std::string> words{kind};
    const std::size_t colon = value.find(':');
    const std::string first = value.substr(0, colon);
    const std::optional<std::string> second =
        colon == std::string::npos ? std::nullopt : std::optional<std::string>(value.substr(colon + 1));
    if (kind == "unplug") {
        words.insert(words.end(), {"after", first});
        if (second) {
            words.insert(words.end(), {"back", *second});
        }
    } else {
        words.push_back(first);
        if (second) {
            words.push_back(*second);
        }
    }
    return parseFaultRule(words);
}

std::string describeFaultRule(const FaultRule& rule)
{
    const std::string kind = nameOf(rule.kind);
    if (rule.kind == FaultKind::Unplug) {
        return "unplugging after " + std::to_string(rule.skip) + " reports" +
               (rule.ms >= 0 ? ", back after " + std::to_string(rule.ms) + " ms" : "");
    }
    std::string text = kind + (rule.kind == FaultKind::Hold ? " " + std::to_string(rule.ms) + " ms" : "");
    if (rule.count > 0) {
        return text + ": the next " + std::to_string(rule.count) + " reports after " +
               std::to_string(rule.skip);
    }
    return text + ": each report with probability " + std::to_string(rule.probability);
}

LinkFaults::LinkFaults() : m_random(std::random_device{}()) {}

void LinkFaults::add(const FaultRule& rule)
{
    std::lock_guard lock(m_mutex);
    // Counted rules pile up, even several of one kind, and run side by side.
    if (rule.count > 0) {
        m_counted.push_back(rule);
        return;
    }
    // A new chance for a kind replaces the old one.
    std::erase_if(m_chances, [&](const FaultRule& old) { return old.kind == rule.kind; });
    // The old rule is gone by now, so a probability of 0 switches that kind's chance off.
    if (rule.probability > 0) {
        m_chances.push_back(rule);
    }
}

void LinkFaults::setSeed(std::uint32_t seed)
{
    std::lock_guard lock(m_mutex);
    // The same seed repeats the same faults only if the rules and the order of the rolls are the
    // same too.
    m_random.seed(seed);
}

void LinkFaults::off()
{
    std::lock_guard lock(m_mutex);
    // Only the rules go; the report counter and the random sequence carry on.
    m_chances.clear();
    m_counted.clear();
}

std::optional<Fault> LinkFaults::roll()
{
    std::lock_guard lock(m_mutex);
    return rollLocked(false);
}

std::optional<Fault> LinkFaults::rollRequestEnd()
{
    std::lock_guard lock(m_mutex);
    return rollLocked(true);
}

// The caller must hold m_mutex. At the end of a request only error and unplug can strike, though
// the call still counts as a report.
std::optional<Fault> LinkFaults::rollLocked(bool requestEnd)
{
    const auto applies = [requestEnd](FaultKind kind) {
        return !requestEnd || kind == FaultKind::Error || kind == FaultKind::Unplug;
    };
    ++m_reportsSeen;
    std::optional<Fault> fault;
    // Every counted rule moves on with each report; the first one due applies.
    for (FaultRule& rule : m_counted) {
        // A report that lowers skip does not lower count: with skip 2 and count 1, two reports
        // pass and the third is hit.
        if (rule.skip > 0) {
            --rule.skip;
        } else if (rule.count > 0) {
            // The count drops even if an earlier rule has already struck or the kind does not
            // apply here, so a rule's hits can be used up without a fault.
            --rule.count;
            if (!fault && applies(rule.kind)) {
                fault = Fault{rule.kind, rule.ms, static_cast<std::uint32_t>(m_random())};
            }
        }
    }
    std::erase_if(m_counted, [](const FaultRule& rule) { return rule.count == 0; });
    // Returning before the draw when no chance rule applies leaves the random sequence untouched,
    // so such reports do not shift later results.
    if (fault || std::none_of(m_chances.begin(), m_chances.end(),
                              [&](const FaultRule& rule) { return applies(rule.kind); })) {
        return fault;
    }
    std::uniform_real_distribution<double> chance(0.0, 1.0);
    // One draw serves all the chance rules, each owning a stretch of 0 to 1 as long as its
    // probability. With drop at 0.1 and corrupt at 0.2, a draw of 0.25 misses drop, becomes 0.15
    // and hits corrupt. If the probabilities add up to more than 1, later rules get only what is
    // left.
    double drawn = chance(m_random);
    for (const FaultRule& rule : m_chances) {
        if (!applies(rule.kind)) {
            continue;
        }
        if (drawn < rule.probability) {
            return Fault{rule.kind, rule.ms, static_cast<std::uint32_t>(m_random())};
        }
        drawn -= rule.probability;
    }
    return std::nullopt;
}

std::uint64_t LinkFaults::reportsSeen() const
{
    std::lock_guard lock(m_mutex);
    return m_reportsSeen;
}

} // namespace sim
