// Option parsing of r7m7-sim.
#include "sim/daemon_options.h"

#include "sim/key_crypto.h"

#include <openssl/crypto.h>

#include <fstream>
#include <map>

namespace sim {

namespace {

// The match is exact and case-sensitive, so "On", "1" or an empty text gives nothing. Callers turn
// nothing into a "bad value" error.
std::optional<bool> onOff(const std::string& text)
{
    if (text == "on") {
        return true;
    }
    if (text == "off") {
        return false;
    }
    return std::nullopt;
}

// Reads a whole text as a non-negative integer. std::stoll stops at the first character it can't
// use, so the used count must equal the length: "12x" uses 2 of 3 characters and gives nothing. In
// base 16, "0022" and "0x0022" both give 34. Upper limits are left to each caller.
std::optional<long long> number(const std::string& text, int base)
{
    try {
        std::size_t used = 0;
        // Throws when the text has no leading number or the number overflows long long. Both
        // exceptions derive from std::exception and end as nothing.
        const long long value = std::stoll(text, &used, base);
        if (used == text.size() && value >= 0) {
            return value;
        }
    } catch (const std::exception&) {
    }
    return std::nullopt;
}

// Selects how configValue reads the text, which range it accepts and which JSON type results: a
// number, a boolean or a string.
enum class ValueKind
{
    Hex16,
    Hex32,
    Hex8,
    Decimal,
    Switch,
    Text,
};

// Ties an option to a configuration field. The field is the JSON key under which the value lands
// in configOverrides, so it has to be spelled as in the state file.
struct ConfigOption
{
    const char* field;
    ValueKind kind;
};

// Drives both the lookup and the conversion in parseDaemonOptions, so a new configuration option
// needs an entry here and a line in daemonUsage, but no branch in the parser.
const std::map<std::string, ConfigOption>& configOptions()
{
    // Built on the first call and then shared. The parser takes find() and end() from two separate
    // calls, which can be compared only because both refer to this one map.
    static const std::map<std::string, ConfigOption> options = {
        {"--vendor-id", {"vendorId", ValueKind::Hex16}},
        {"--product-id", {"productId", ValueKind::Hex16}},
        {"--interfaces", {"interfaces", ValueKind::Text}},
        {"--model-id", {"modelId", ValueKind::Hex32}},
        {"--firmware", {"firmware", ValueKind::Text}},
        {"--serial", {"serialNumber", ValueKind::Text}},
        {"--nfc", {"nfc", ValueKind::Switch}},
        {"--fingerprint-sensor", {"fingerprintSensor", ValueKind::Switch}},
        {"--bio-mode", {"bioMode", ValueKind::Switch}},
        {"--totp", {"totpSupported", ValueKind::Switch}},
        {"--otp-capable", {"otpCapable", ValueKind::Switch}},
        {"--numeric-keypad-support", {"numericKeypadSupported", ValueKind::Switch}},
        {"--identifier-on-second-command", {"identifierOnSecondCommand", ValueKind::Switch}},
        {"--tunnel-error-6f00", {"tunnelErrorsWith6F00", ValueKind::Switch}},
        {"--finger-mismatch-status", {"fingerMismatchStatus", ValueKind::Hex8}},
        {"--user-timeout", {"userTimeoutMs", ValueKind::Decimal}},
        {"--reset-window", {"resetWindowMs", ValueKind::Decimal}},
    };
    return options;
}

// Converts the text of a table option into its JSON form. Nothing means that the text is malformed
// or out of range, while a switch set to off is a present value holding false, so callers must
// test for presence and not for truth.
std::optional<nlohmann::json> configValue(ValueKind kind, const std::string& text)
{
    std::optional<long long> value;
    switch (kind) {
    case ValueKind::Hex8:
        value = number(text, 16);
        // The presence test must come first, since the comparison dereferences the value. "31"
        // becomes 49 and is accepted; "100" becomes 256 and is refused.
        return value && *value <= 0xFF ? std::optional<nlohmann::json>(*value) : std::nullopt;
    case ValueKind::Hex16:
        value = number(text, 16);
        return value && *value <= 0xFFFF ? std::optional<nlohmann::json>(*value) : std::nullopt;
    case ValueKind::Hex32:
        value = number(text, 16);
        // The comparison is made in long long, because 32-bit values can exceed a signed int:
        // "85020000" is 2231500800.
        return value && *value <= 0xFFFFFFFFLL ? std::optional<nlohmann::json>(*value) : std::nullopt;
    case ValueKind::Decimal:
        value = number(text, 10);
        // The decimal options are times in milliseconds, so the limit is one hour.
        return value && *value <= 3600000 ? std::optional<nlohmann::json>(*value) : std::nullopt;
    case ValueKind::Switch: {
        const std::optional<bool> flag = onOff(text);
        return flag ? std::optional<nlohmann::json>(*flag) : std::nullopt;
    }
    // Text is passed on unchecked. The words allowed for the interfaces, the firmware format and
    // the serial number's length are not tested in this function.
    case ValueKind::Text:
        break;
    }
    return nlohmann::json(text);
}

} // namespace

// The defaults in this text are literals that repeat those of KeyConfig, such as 349E, 3.2.1 and
// 30000. A change in one place has to be made in the other.
std::string daemonUsage()
{
    return R"(usage: r7m7-sim --socket PATH [options]
       r7m7-sim ctl SOCKET COMMAND...
       r7m7-sim --version

Serves one simulated R7M7 key over the virtual HID socket protocol.

  --socket PATH            Unix socket to serve (required)
  --state FILE             keep the key's configuration and state in FILE (JSON, mode 0600)
  --demo                   seed sample accounts into a new key; autopress defaults to on
  --autopress on|off       the button and the sensor act by themselves after about 300 ms

Key identity and behaviour (override the state file):
  --vendor-id HEX          default 349E
  --product-id HEX         default 0022
  --interfaces both|feature|ctaphid
                           both: interface 0 feature reports, interface 1 CTAPHID
  --model-id HEX           default 85020000
  --firmware X.Y.Z         default 3.2.1
  --serial TEXT            at most 32 characters
  --nfc on|off
  --fingerprint-sensor on|off
  --bio-mode on|off        fingerprints through CTAP2 biometric enrolment
  --totp on|off            the key keeps OTP accounts
  --otp-capable on|off     the key has its OTP interface
  --numeric-keypad-support on|off
  --identifier-on-second-command on|off
  --fault-drop P           drop each report the key sends with probability P (0 to 1)
  --fault-hold P:MS        hold a report back MS ms with probability P; those behind it wait too
  --fault-corrupt P        change the first payload byte of a report
  --fault-cut P            end a reply there: the report and the rest of its message never come
  --fault-channel P        send a CTAPHID report on another channel
  --fault-error P          replace a report by a CTAPHID error, or a feature report by busy
  --fault-unplug N[:MS]    the key leaves the bus in place of its N+1-th report; back after MS
  --fault-seed N           seed of the fault rolls (repeatable runs)
  --tunnel-error-6f00 on|off     end CTAP2 errors in the feature-report tunnel with 6F00
  --finger-mismatch-status HEX   CTAP2 status for a finger that does not match (default 31)
  --user-timeout MS        how long the key waits for the user (default 30000)
  --reset-window MS        how long after power-up a reset is allowed (default 10000)

Key state:
  --pin-file FILE          set the FIDO2 PIN to the first line of FILE
  --pin-retries N          PIN retries left (0 to 8)
  --interface-bits N       bit 0 first interface disabled, bit 1 second (0 to 2)
  --enter-after-hotp on|off
  --numeric-keypad on|off
  --feature-busy N         answer the first N feature requests "busy"
)";
}

// Walks the arguments once and stops at the first error. A repeated option overwrites its earlier
// value, except for fault rules, which accumulate. For example, "--socket s --nfc off" sets
// socketPath to "s" and configOverrides["nfc"] to false, leaving the other fields at their
// defaults.
std::optional<DaemonOptions> parseDaemonOptions(const std::vector<std::string>& args, std::string& error)
{
    DaemonOptions options;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& name = args[i];
        if (name == "--help" || name == "-h") {
            options.help = true;
            continue;
        }
        if (name == "--demo") {
            options.demo = true;
            continue;
        }
        // Every option from here on takes a value. The check runs before the name is looked up, so
        // an unknown name in last place is reported as missing its value.
        if (i + 1 >= args.size()) {
            error = "missing value for " + name;
            return std::nullopt;
        }
        // Steps over the value so that the loop doesn't read it as an option. Whatever follows is
        // taken, even a text that starts with dashes.
        const std::string& value = args[++i];
        bool valid = true;
        if (name == "--socket") {
            options.socketPath = value;
        } else if (name == "--state") {
            options.statePath = value;
        } else if (name == "--autopress") {
            options.autopress = onOff(value);
            valid = options.autopress.has_value();
        } else if (name == "--pin-file") {
            options.pinFile = value;
        } else if (name == "--pin-retries") {
            const std::optional<long long> n = number(value, 10);
            // The presence test guards the dereference here and, through valid, the one on the
            // next line.
            valid = n && *n <= kMaxPinRetries;
            options.pinRetries = valid ? std::optional<int>(static_cast<int>(*n)) : std::nullopt;
        } else if (name == "--interface-bits") {
            const std::optional<long long> n = number(value, 10);
            // 3 would disable both interfaces. KeyModel::setInterfaces refuses it as well.
            valid = n && *n <= 2;
            options.interfaceBits = valid ? std::optional<int>(static_cast<int>(*n)) : std::nullopt;
        } else if (name == "--enter-after-hotp") {
            options.enterAfterHotp = onOff(value);
            valid = options.enterAfterHotp.has_value();
        } else if (name == "--numeric-keypad") {
            options.numericKeypad = onOff(value);
            valid = options.numericKeypad.has_value();
        } else if (name == "--feature-busy") {
            const std::optional<long long> n = number(value, 10);
            valid = n && *n <= 1000;
            options.featureBusyReplies = valid ? static_cast<int>(*n) : 0;
        } else if (name.starts_with("--fault-") && name != "--fault-seed") {
            // The prefix "--fault-" has 8 characters, so "--fault-drop" passes "drop" as the kind.
            const std::optional<FaultRule> rule = parseFaultOption(name.substr(8), value);
            valid = rule.has_value();
            if (valid) {
                options.faults.push_back(*rule);
            }
        } else if (name == "--fault-seed") {
            const std::optional<long long> n = number(value, 10);
            // Bounded to 32 bits so that the cast below can't change the number.
            valid = n && *n <= 0xFFFFFFFFLL;
            options.faultSeed =
                valid ? std::optional<std::uint32_t>(static_cast<std::uint32_t>(*n)) : std::nullopt;
        } else if (const auto found = configOptions().find(name); found != configOptions().end()) {
            const std::optional<nlohmann::json> json = configValue(found->second.kind, value);
            valid = json.has_value();
            if (valid) {
                // Only fields that were named get a key here, so an absent key means that the
                // option was not given.
                options.configOverrides[found->second.field] = *json;
            }
        } else {
            error = "unknown option " + name;
            return std::nullopt;
        }
        if (!valid) {
            error = "bad value for " + name + ": " + value;
            return std::nullopt;
        }
    }
    // Tested after the loop because the options may come in any order. A request for help needs no
    // socket, but a bad option beside it has already failed above.
    if (options.socketPath.empty() && !options.help) {
        error = "--socket is required";
        return std::nullopt;
    }
    return options;
}

// Copies the given settings into the state and leaves the others as they were. The PIN comes first
// because it is the only step that can fail: on false, the state is unchanged.
bool applyStateOptions(const DaemonOptions& options, KeyState& state, std::string& error)
{
    if (!options.pinFile.empty()) {
        std::ifstream file(options.pinFile);
        std::string pin;
        // The tests run left to right, so the length is looked at only after a line was read. It
        // counts bytes and not characters.
        if (!file || !std::getline(file, pin) || pin.size() < 4 || pin.size() > 63) {
            error = options.pinFile + ": no PIN of 4 to 63 bytes on its first line";
            // A rejected line may still be someone's PIN, so it is wiped from memory as well.
            if (!pin.empty()) {
                OPENSSL_cleanse(pin.data(), pin.size());
            }
            return false;
        }
        state.pinHash = pinHash(reinterpret_cast<const std::uint8_t*>(pin.data()), pin.size());
        OPENSSL_cleanse(pin.data(), pin.size());
        // A new PIN starts with full retries. An explicit count is applied after this, so
        // --pin-file with --pin-retries 0 gives a key whose new PIN is already used up.
        state.pinRetries = kMaxPinRetries;
    }
    if (options.pinRetries) {
        state.pinRetries = *options.pinRetries;
    }
    if (options.interfaceBits) {
        state.interfaceBits = static_cast<std::uint8_t>(*options.interfaceBits);
    }
    if (options.enterAfterHotp) {
        state.enterAfterHotp = *options.enterAfterHotp;
    }
    if (options.numericKeypad) {
        state.numericKeypad = *options.numericKeypad;
    }
    return true;
}

} // namespace sim
