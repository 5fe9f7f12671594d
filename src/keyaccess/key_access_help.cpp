/*
 * Turns the result code of a failed key open into advice for the user, and looks for an installed
 * udev rule. DescribeOpenFailure gets its case from ClassifyOpenFailure and adds the device node
 * when one is known. It does not search for the rule itself: the caller passes ruleInstalled,
 * which InstalledUdevRule can supply by a non-empty result.
 */
#include "keyaccess/key_access_help.h"

#include "device/device_path.h"
#include "device/result_codes.h"

#include <unistd.h>

namespace {

// " (/dev/hidrawN)" for a known node, else nothing.
std::string nodeNote(const std::string& devicePath)
{
    // A path that BackendPathOf cannot translate is shown as it was given; only an empty one drops
    // the note, so the sentences around it read well either way.
    const std::string node = BackendPathOf(devicePath).value_or(devicePath);
    return node.empty() ? std::string() : " (" + node + ")";
}

} // namespace

OpenFailureKind ClassifyOpenFailure(int result)
{
    switch (result) {
    case kResultAccessDenied:
        return OpenFailureKind::PermissionDenied;
    case kResultSharingViolation:
        return OpenFailureKind::Busy;
    case kResultFileNotFound:
        return OpenFailureKind::Gone;
    default:
        return OpenFailureKind::Other;
    }
}

std::string DescribeOpenFailure(int result, const std::string& devicePath, bool ruleInstalled)
{
    const std::string node = nodeNote(devicePath);
    switch (ClassifyOpenFailure(result)) {
    case OpenFailureKind::PermissionDenied: {
        std::string text =
            "A key is plugged in, but this user may not open it: permission denied" + node + ".\n";
        // Both branches end in a colon or a command line, because the reload commands appended
        // below complete the list in either case.
        if (ruleInstalled) {
            text += "The udev rule is installed; reload udev and re-plug the key:\n";
        } else {
            text += "Install the udev rule that gives the user at the seat access, reload udev and "
                    "re-plug the key:\n"
                    "  keywarden-cli udev-rule | sudo tee /etc/udev/rules.d/" +
                    std::string(kUdevRuleName) + "\n";
        }
        text += "  sudo udevadm control --reload-rules\n"
                "  sudo udevadm trigger --subsystem-match=hidraw\n"
                "Then unplug the key and plug it in again.";
        return text;
    }
    case OpenFailureKind::Busy:
        return "A key is plugged in, but another program holds it" + node +
               ". Close that program, or unplug the key and plug it in again.";
    case OpenFailureKind::Gone:
        return "The key went away while it was being opened" + node + ". Plug it in again.";
    case OpenFailureKind::Other:
        // Leaves the switch for the general message, the only one that shows the raw code, since
        // no case explains it.
        break;
    }
    return "A key is plugged in, but it could not be opened" + node + " (error " + std::to_string(result) +
           "). Unplug it and plug it in again.";
}

const char* const* UdevRuleFolders()
{
    // The closing nullptr is the only end mark callers get, so new folders must go before it.
    static const char* const kFolders[] = {"/etc/udev/rules.d", "/run/udev/rules.d", "/usr/lib/udev/rules.d",
                                           "/lib/udev/rules.d", nullptr};
    return kFolders;
}

std::string InstalledUdevRule()
{
    for (const char* const* folder = UdevRuleFolders(); *folder != nullptr; ++folder) {
        const std::string candidate = std::string(*folder) + "/" + kUdevRuleName;
        // The first readable copy wins; one this user cannot read is passed over as if absent.
        if (::access(candidate.c_str(), R_OK) == 0) {
            return candidate;
        }
    }
    return {};
}
