// CONTROL command parsing and the state dump.
#include "sim/key_control.h"

#include "sim/state_file.h"

#include <sstream>
#include <vector>

namespace sim {

namespace {

const char* const kHelp =
    "commands: plug | unplug | replug | press | finger good|bad | autopress on|off | state |"
    " hotp | busy N | uptime MS | fault KIND P | fault hold P MS | fault KIND next N [after K] |"
    " fault unplug after N [back MS] | fault off | help (KIND: drop, hold, corrupt, cut, channel, error)";

// Splits at any run of whitespace, so extra blanks don't matter and a blank command gives no
// words.
std::vector<std::string> wordsOf(const std::string& command)
{
    std::istringstream stream(command);
    std::vector<std::string> words;
    for (std::string word; stream >> word;) {
        words.push_back(word);
    }
    return words;
}

// Accepts only a whole, non-negative int. "5x", "-1" and numbers too large for int give nothing,
// so the command that needed the number ends as unknown.
std::optional<int> numberOf(const std::string& text)
{
    try {
        std::size_t used = 0;
        const int value = std::stoi(text, &used);
        if (used == text.size() && value >= 0) {
            return value;
        }
    } catch (const std::exception&) {
    }
    return std::nullopt;
}

const char* waitingName(WaitKind kind)
{
    switch (kind) {
    case WaitKind::Button:
        return "button";
    case WaitKind::Finger:
        return "finger";
    case WaitKind::None:
        break;
    }
    // A null pointer means that the key waits for nobody; stateJson turns it into a JSON null.
    return nullptr;
}

ControlResult failure(std::string text)
{
    return {false, std::move(text)};
}

} // namespace

KeyControl::KeyControl(SimHub& hub, int slot) : m_hub(hub), m_slot(slot) {}

// Starts from the model's public state and adds what lives elsewhere: the configuration, the hub's
// view of the plug, and the user's pending wait and policy. The parts are read one after another,
// so a key at work may change between them.
std::string KeyControl::stateJson() const
{
    const std::shared_ptr<SimKey> key = m_hub.key(m_slot);
    nlohmann::json state = publicStateJson(key->model().state());
    state["key"] = configToJson(key->model().config());
    state["plugged"] = m_hub.plugged(m_slot);
    state["busy"] = key->busy();
    const char* waiting = waitingName(key->user().waiting());
    // The pointer must be tested before a JSON string is made from it. Both branches are spelled
    // as json so that the conditional has one type.
    state["waitingFor"] = waiting != nullptr ? nlohmann::json(waiting) : nlohmann::json(nullptr);
    state["autopress"] = key->user().policy().actsByItself;
    state["pinAuthBlocked"] = key->model().pinAuthBlocked();
    return state.dump();
}

// Handles the words of a "fault" command, with that verb still in front. run has made sure that
// the first word exists, which the begin() + 1 below relies on. The rules go to the hub's link and
// not to the key.
ControlResult KeyControl::faultCommand(const std::vector<std::string>& words)
{
    LinkFaults& faults = m_hub.faults();
    if (words.size() == 2 && words[1] == "off") {
        faults.off();
        return {true, "faults off"};
    }
    const std::optional<FaultRule> rule = parseFaultRule({words.begin() + 1, words.end()});
    if (!rule) {
        return {false,
                "usage: fault KIND P | fault hold P MS | fault KIND next N [after K] (MS last for hold) |"
                " fault unplug after N [back MS] | fault off; KIND: drop, hold, corrupt, cut, channel,"
                " error"};
    }
    // Adds to the rules already in force; only "fault off" is handled here as a way to clear them.
    faults.add(*rule);
    // The answer is made from the parsed rule and not from the typed words, so it shows how the
    // command was understood.
    return {true, describeFaultRule(*rule)};
}

// Matches the verb together with the number of words, so a known verb with missing or extra words
// falls through to the "unknown command" answer at the end. The exception is "fault", which
// reports its own usage.
ControlResult KeyControl::run(const std::string& command)
{
    const std::vector<std::string> words = wordsOf(command);
    if (words.empty()) {
        return failure(kHelp);
    }
    const std::shared_ptr<SimKey> key = m_hub.key(m_slot);
    const std::string& verb = words[0];
    if (verb == "help" && words.size() == 1) {
        return {true, kHelp};
    }
    if (verb == "plug" && words.size() == 1) {
        return m_hub.plugIn(m_slot) ? ControlResult{true, "plugged"} : failure("already plugged in");
    }
    if (verb == "unplug" && words.size() == 1) {
        return m_hub.unplug(m_slot) ? ControlResult{true, "unplugged"} : failure("not plugged in");
    }
    if (verb == "replug" && words.size() == 1) {
        // An unplugged key skips the first half, so replug always ends with a call to plugIn.
        if (m_hub.plugged(m_slot)) {
            m_hub.unplug(m_slot);
        }
        m_hub.plugIn(m_slot);
        return {true, "replugged"};
    }
    if (verb == "press" && words.size() == 1) {
        // A press counts only while the key waits for its button. It is not saved for a later
        // request.
        return key->user().pressButton() ? ControlResult{true, "pressed"}
                                         : failure("the key is not waiting for its button");
    }
    if (verb == "finger" && words.size() == 2 && (words[1] == "good" || words[1] == "bad")) {
        return key->user().touchFinger(words[1] == "good") ? ControlResult{true, "touched"}
                                                           : failure("the key is not waiting for a finger");
    }
    if (verb == "autopress" && words.size() == 2 && (words[1] == "on" || words[1] == "off")) {
        const bool on = words[1] == "on";
        // The delay matters only while the key acts by itself, so it is 0 when autopress is off.
        key->user().setPolicy({on, on ? kAutopressDelayMs : 0});
        return {true, on ? "autopress on" : "autopress off"};
    }
    if (verb == "state" && words.size() == 1) {
        return {true, stateJson()};
    }
    if (verb == "hotp" && words.size() == 1) {
        const std::optional<std::string> code = key->model().typeHotpCode();
        // Called before the result is looked at, so a change made while typing the code is
        // reported whichever answer follows.
        key->notifyIfChanged();
        return code ? ControlResult{true, *code} : failure("the HOTP slot is empty");
    }
    // The number is part of the condition, so the dereference below can't meet an empty value, and
    // "busy x" ends as an unknown command.
    if (verb == "busy" && words.size() == 2 && numberOf(words[1])) {
        key->setFeatureBusyReplies(*numberOf(words[1]));
        return {true, "the next " + words[1] + " feature requests are answered busy"};
    }
    if (verb == "fault") {
        return faultCommand(words);
    }
    if (verb == "uptime" && words.size() == 2 && numberOf(words[1])) {
        key->model().setMillisSincePowerUp(*numberOf(words[1]));
        return {true, "powered up " + words[1] + " ms ago"};
    }
    return failure(std::string("unknown command: ") + command + "\n" + kHelp);
}

} // namespace sim
