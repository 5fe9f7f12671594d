// doctor and udev-rule: what a user pastes into a bug report when no key shows up, and the
// rule that lets the user at the seat open the keys.
#include "cli/command.h"
#include "cli/exit_codes.h"
#include "device/device_context.h"
#include "device/device_path.h"
#include "keyaccess/key_access_help.h"
#include "keyaccess/udev_rule_text.h"

#include <cstdio>
#include <memory>

namespace {

// Prints a report on the HID interfaces and the udev rule, and prints the rule itself. The report
// does not go through the context's openKey, so it also works when no key can be opened. It
// selects the backend, lists its interfaces, and briefly opens those that count as keys, turning
// the result into words. A permission failure on any of them adds one piece of advice at the end.
std::string hex4(unsigned value)
{
    char text[8];
    std::snprintf(text, sizeof text, "%04x", value);
    return text;
}

// Opens the interface once, as the application would, and closes it again.
int tryOpen(hid::Backend& backend, const hid::InterfaceInfo& info)
{
    // Leaving the function destroys the connection, so one interface is released before the next
    // is tried.
    std::unique_ptr<hid::Connection> connection;
    return backend.open(info.path, true, connection);
}

std::string openVerdict(int result)
{
    if (result == 0) {
        return "opens";
    }
    // Failures without wording of their own fall out of the switch and show their number, so a
    // report still carries the raw result.
    switch (ClassifyOpenFailure(result)) {
    case OpenFailureKind::PermissionDenied:
        return "does not open: permission denied";
    case OpenFailureKind::Busy:
        return "does not open: held by another program";
    case OpenFailureKind::Gone:
        return "does not open: gone";
    case OpenFailureKind::Other:
        break;
    }
    return "does not open: error " + std::to_string(result);
}

// Ends with kExitOk even when no interface opens, because a refused key is a finding of the report
// and not a failure of the command.
int runDoctor(CommandContext& context)
{
    // Must come before CurrentBackend below, so that the report describes the backend chosen by
    // the arguments.
    if (const int status = UseBackendOf(context.args, context.io.err); status != kExitOk) {
        return status;
    }
    std::ostream& out = context.io.out;
    const std::string selector = BackendSelector(context.args);
    out << "keywarden-cli " << KW_VERSION << "\n"
        << "HID backend: " << (selector.empty() ? "hidapi" : selector) << "\n";
    const std::string rule = InstalledUdevRule();
    out << "udev rule:   " << (rule.empty() ? "not installed (keywarden-cli udev-rule shows it)" : rule)
        << "\n";

    const std::shared_ptr<hid::Backend> backend = CurrentBackend();
    const std::vector<hid::InterfaceInfo> interfaces = backend->list();
    out << "HID interfaces: " << interfaces.size() << "\n";
    bool refused = false;
    for (const hid::InterfaceInfo& info : interfaces) {
        const bool accepted = IsAcceptedDevice(info.vendorId, info.productId);
        out << "  " << info.path << "  " << hex4(info.vendorId) << ":" << hex4(info.productId);
        if (info.interfaceNumber >= 0) {
            out << " interface " << info.interfaceNumber;
        }
        // Other devices are listed but not opened; the continue skips the trial.
        if (!accepted) {
            out << "  not a key this tool uses\n";
            continue;
        }
        const int opened = tryOpen(*backend, info);
        // Once set, the flag stays set, so several refused interfaces still lead to a single
        // explanation after the list.
        refused = refused || ClassifyOpenFailure(opened) == OpenFailureKind::PermissionDenied;
        out << "  accepted, " << openVerdict(opened) << "\n";
    }
    if (refused) {
        out << "\n" << DescribeOpenFailure(kResultAccessDenied, std::string(), !rule.empty()) << "\n";
    }
    return kExitOk;
}

// Prints nothing but the rule, so the output can be piped straight into a rules file.
int runUdevRule(CommandContext& context)
{
    context.io.out << UdevRuleText();
    return kExitOk;
}

} // namespace

// Neither entry declares options: the backend choice that runDoctor reads comes from the global
// ones.
std::vector<Command> DoctorCommands()
{
    return {
        {{"doctor"},
         "",
         0,
         {},
         "list the HID interfaces, which are keys, whether they open, and the udev rule",
         "Paste its output into a bug report when a key does not show up.\n",
         runDoctor},
        {{"udev-rule"},
         "",
         0,
         {},
         "print the udev rule that lets the user at the seat open the keys",
         "Install it with: keywarden-cli udev-rule | sudo tee /etc/udev/rules.d/70-keywarden.rules\n",
         runUdevRule},
    };
}
