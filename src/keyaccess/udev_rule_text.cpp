/*
 * Builds the text of the udev rules file from the accepted-device table, with one match line per
 * vendor between a fixed head and the closing label.
 */
#include "keyaccess/udev_rule_text.h"

#include "device/device_path.h"

#include <cstdio>

namespace {

std::string hex(unsigned value, int digits)
{
    // Room for seven digits and the terminator; callers ask for two or four.
    char text[8];
    std::snprintf(text, sizeof text, "%0*x", digits, value);
    return text;
}

// udev compares idProduct as text: four lower-case hexadecimal digits.
std::string productPattern(const AcceptedVendor& vendor)
{
    std::string pattern;
    for (const std::uint16_t product : vendor.products) {
        // Products 0x0012 and 0x00ab give "0012|00ab".
        pattern += (pattern.empty() ? "" : "|") + hex(product, 4);
    }
    for (const std::uint8_t family : vendor.productFamilies) {
        pattern += (pattern.empty() ? "" : "|") + hex(family, 2) + "??";
    }
    return pattern;
}

} // namespace

std::string UdevRuleText()
{
    std::string text =
        "# Lets the user at the seat open the hidraw nodes of the keys keywarden accepts.\n"
        "# Generated at build time from the application's accepted-key table; the number keeps it\n"
        "# ahead of 73-seat-late.rules, where the uaccess tag takes effect.\n"
        "ACTION==\"remove\", GOTO=\"keywarden_end\"\n"
        "SUBSYSTEM!=\"hidraw\", GOTO=\"keywarden_end\"\n";
    for (const AcceptedVendor& vendor : AcceptedDeviceTable()) {
        // Both ATTRS stay on one line because udev then requires the same parent device to match
        // both.
        text += "ATTRS{idVendor}==\"" + hex(vendor.vendorId, 4) + "\", ATTRS{idProduct}==\"" +
                productPattern(vendor) + "\", TAG+=\"uaccess\"\n";
    }
    text += "LABEL=\"keywarden_end\"\n";
    return text;
}
