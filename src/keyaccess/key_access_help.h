// Why an accepted key could not be opened, in words its owner can act on, and where the
// udev rule that grants access is looked for.
#pragma once

#include <string>

inline constexpr const char* kUdevRuleName = "70-keywarden.rules";

enum class OpenFailureKind
{
    PermissionDenied, // the node exists, this user may not open it
    Busy,             // another program holds the key exclusively
    Gone,             // the key went away while being opened
    Other,
};

// Sorts an OpenDevice result that is not 0.
OpenFailureKind ClassifyOpenFailure(int result);

// What is wrong and, for a missing permission, the commands that fix it. devicePath is the
// listed path of the key (its hidraw node is named in the text); ruleInstalled says whether
// udev already has the rule, which changes the fix.
std::string DescribeOpenFailure(int result, const std::string& devicePath, bool ruleInstalled);

// The udev rule folders, in udev's own order of precedence.
const char* const* UdevRuleFolders();

// The installed copy of the rule, or empty when udev has none.
std::string InstalledUdevRule();
