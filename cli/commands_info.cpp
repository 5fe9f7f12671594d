// info and interfaces: what the key is and which of its interfaces are on.
#include "cli/command.h"
#include "cli/exit_codes.h"
#include "cli/failure_report.h"
#include "cli/key_text.h"

#include <cstdio>
#include <nlohmann/json.hpp>
#include <optional>

namespace {

// Reports what the opened key says about itself and switches its FIDO and OTP interfaces. Both
// commands work from the DeviceInfo that the session holds once the key is open. The info command
// renders that record either as a JSON object or as aligned text, sharing the same small
// formatting helpers so both forms agree on model, firmware and serial number. The interfaces
// command merges the options given with the current state from the record, and sends both switches
// in one call.
std::string hex32(std::uint32_t value)
{
    char text[16];
    // Pads to eight upper-case digits, so 0x1A2B becomes "00001A2B"; with the terminator that
    // takes 9 of the 16 bytes.
    std::snprintf(text, sizeof text, "%08X", value);
    return text;
}

// Unpacks one byte per part from the low 24 bits and ignores the top byte: 0x010203 gives "1.2.3".
// The mask also removes sign bits that the shift of a negative value would bring in.
std::string firmwareText(std::int32_t version)
{
    return std::to_string((version >> 16) & 0xFF) + "." + std::to_string((version >> 8) & 0xFF) + "." +
           std::to_string(version & 0xFF);
}

// Takes the length from serialLength instead of looking for a terminator, then lets KeyText
// replace bytes that are not valid UTF-8.
std::string serialText(const DeviceInfo& info)
{
    return KeyText(std::string_view(reinterpret_cast<const char*>(info.serialNumber),
                                    static_cast<std::size_t>(info.serialLength)));
}

const char* yesNo(std::uint8_t flag)
{
    return flag != 0 ? "yes" : "no";
}

const char* onOff(std::uint8_t flag)
{
    return flag != 0 ? "on" : "off";
}

int runInfo(CommandContext& context)
{
    if (const int status = context.openKey(); status != kExitOk) {
        return status;
    }
    // A reference into the session, valid because openKey has succeeded and the session outlives
    // this handler's use of it.
    const DeviceInfo& info = context.key.info();
    std::ostream& out = context.io.out;
    if (context.args.has("--json")) {
        // Built as an explicit array so that a key with no fingerprints yields [] and not null.
        nlohmann::json fingerprints = nlohmann::json::array();
        for (int i = 0; i < info.fingerprints.count; ++i) {
            fingerprints.push_back({{"id", info.fingerprints.entries[i].id},
                                    {"name", KeyText(info.fingerprints.entries[i].friendlyName)}});
        }
        const nlohmann::json json = {
            {"path", info.path},
            {"interfaceKind", info.interfaceKind},
            {"modelId", hex32(info.modelId)},
            {"firmware", firmwareText(info.firmwareVersion)},
            {"serialNumber", serialText(info)},
            {"fidoEnabled", info.fidoEnabled != 0},
            {"otpEnabled", info.otpEnabled != 0},
            {"fingerprintSensor", info.fingerprintSensor != 0},
            {"bioMode", info.bioMode != 0},
            {"fingerprintsEnrolled", info.fingerprintsEnrolled != 0},
            {"numericKeypad", info.numericKeypad != 0},
            {"nfc", info.nfc != 0},
            {"totpSupported", info.totpSupported != 0},
            {"hotpConfigured", info.hotpConfigured != 0},
            {"pinSet", info.pinSet != 0},
            {"pinBlocked", info.pinBlocked != 0},
            {"fingerprints", fingerprints},
        };
        // Indents by two and leaves non-ASCII characters unescaped. The path has not been through
        // KeyText, and with the replace handler an invalid byte in it becomes U+FFFD where the
        // default handler would throw.
        out << json.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) << "\n";
        return kExitOk;
    }
    // The int{} conversion matters: a std::uint8_t sent to a stream prints as a character, so kind
    // 1 would come out as a control byte.
    out << "Path:                  " << info.path << "\n"
        << "Interface kind:        " << int{info.interfaceKind}
        << (info.interfaceKind == 1 ? " (feature reports)" : " (CTAPHID)") << "\n"
        << "Model:                 " << hex32(info.modelId) << "\n"
        << "Firmware:              " << firmwareText(info.firmwareVersion) << "\n"
        << "Serial number:         " << serialText(info) << "\n"
        << "FIDO interface:        " << onOff(info.fidoEnabled) << "\n"
        << "OTP interface:         " << onOff(info.otpEnabled) << "\n"
        << "PIN set:               " << yesNo(info.pinSet) << (info.pinBlocked != 0 ? " (blocked)" : "")
        << "\n"
        << "Accounts (TOTP/HOTP):  " << yesNo(info.totpSupported) << "\n"
        << "HOTP slot configured:  " << yesNo(info.hotpConfigured) << "\n"
        << "Numeric keypad:        " << onOff(info.numericKeypad) << "\n"
        << "NFC:                   " << yesNo(info.nfc) << "\n"
        << "Fingerprint sensor:    " << yesNo(info.fingerprintSensor)
        << (info.fingerprintSensor != 0 && info.bioMode != 0 ? " (CTAP2 biometric enrolment)" : "") << "\n"
        << "Fingerprints enrolled: " << yesNo(info.fingerprintsEnrolled) << "\n";
    for (int i = 0; i < info.fingerprints.count; ++i) {
        out << "  " << int{info.fingerprints.entries[i].id} << "  "
            << KeyText(info.fingerprints.entries[i].friendlyName) << "\n";
    }
    return kExitOk;
}

// Three outcomes: true, false, or nullopt for other text and for an option that was not given.
// Callers must separate "has a value" from the value itself, since a parsed "off" is a present
// false.
std::optional<bool> parseOnOff(const std::optional<std::string>& text)
{
    if (text == "on") {
        return true;
    }
    if (text == "off") {
        return false;
    }
    return std::nullopt;
}

int runInterfaces(CommandContext& context)
{
    const auto fido = context.args.value("--fido");
    const auto otp = context.args.value("--otp");
    if (!fido && !otp) {
        return ReportError(context.io.err, "say which interface to switch: --fido on|off, --otp on|off",
                           kExitUsage);
    }
    // The ! tests whether parsing gave a result, not what it gave, so "off" passes and "maybe" is
    // refused. After this check the dereferences below cannot hit an empty optional.
    if ((fido && !parseOnOff(fido)) || (otp && !parseOnOff(otp))) {
        return ReportError(context.io.err, "--fido and --otp take on or off", kExitUsage);
    }
    if (const int status = context.openKey(); status != kExitOk) {
        return status;
    }
    const DeviceInfo& info = context.key.info();
    // An option left out takes the key's current state, which is why the key must be open by now.
    // With both interfaces on, "--otp off" alone gives fidoOn true and otpOn false.
    const bool fidoOn = fido ? *parseOnOff(fido) : info.fidoEnabled != 0;
    const bool otpOn = otp ? *parseOnOff(otp) : info.otpEnabled != 0;
    // Tested on the merged state, not on the options, so it also catches "--fido off" alone on a
    // key whose OTP interface is already off.
    if (!fidoOn && !otpOn) {
        return ReportError(context.io.err,
                           "refusing to turn both interfaces off: the key could not be reached again",
                           kExitUsage);
    }
    if (const int result = SetDeviceInterfaces(context.key.handle(), fidoOn ? 1 : 0, otpOn ? 1 : 0);
        result != kResultOk) {
        return ReportKeyFailure(context.io.err, "could not switch the interfaces", result);
    }
    context.io.out << "FIDO interface " << (fidoOn ? "on" : "off") << ", OTP interface "
                   << (otpOn ? "on" : "off") << "\n";
    return kExitOk;
}

} // namespace

// --json is a bare flag, while --fido and --otp take a value; the handlers rely on this when they
// call has() or value().
std::vector<Command> InfoCommands()
{
    return {
        {{"info"},
         "",
         0,
         {{"--json", false}},
         "show the key's model, firmware, serial number and capabilities",
         "  --json    print a JSON object\n",
         runInfo},
        {{"interfaces"},
         "",
         0,
         {{"--fido", true}, {"--otp", true}},
         "turn the key's FIDO and OTP interfaces on or off",
         "  --fido on|off    the FIDO interface\n  --otp on|off     the OTP interface\n"
         "An interface not named keeps its state; both cannot be off at once.\n",
         runInterfaces},
    };
}
