// The udev rule that lets the user at the seat open the keys the application accepts.
#pragma once

#include <string>

// The rules file, written from the accepted-key table: every hidraw node of an accepted key
// gets the "uaccess" tag, which systemd-logind turns into an ACL for the active session.
std::string UdevRuleText();
