// The installed udev rule must give access to exactly the keys the device layer accepts, and
// do it through the seat's uaccess tag rather than by opening the nodes to everybody.
#include "device/device_path.h"

#include <fnmatch.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::string readRuleFile()
{
    std::ifstream in(KW_UDEV_RULE_FILE);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// udev's pattern: shell globs separated by '|', any of which may match.
bool matchesUdevPattern(const std::string& pattern, const std::string& value)
{
    std::stringstream alternatives(pattern);
    std::string glob;
    while (std::getline(alternatives, glob, '|')) {
        if (fnmatch(glob.c_str(), value.c_str(), 0) == 0) {
            return true;
        }
    }
    return false;
}

struct GrantRule
{
    std::string vendorPattern;
    std::string productPattern;
};

// The rules that grant access: lines that tag hidraw nodes with uaccess by vendor and product.
std::vector<GrantRule> grantRules(const std::string& text)
{
    static const std::regex vendor(R"re(ATTRS\{idVendor\}=="([^"]*)")re");
    static const std::regex product(R"re(ATTRS\{idProduct\}=="([^"]*)")re");
    std::vector<GrantRule> rules;
    std::stringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        std::smatch v;
        std::smatch p;
        if (line.find("TAG+=\"uaccess\"") != std::string::npos && std::regex_search(line, v, vendor) &&
            std::regex_search(line, p, product)) {
            rules.push_back({v[1], p[1]});
        }
    }
    return rules;
}

std::string hex4(unsigned value)
{
    char text[8];
    std::snprintf(text, sizeof text, "%04x", value);
    return text;
}

TEST(UdevRule, GrantsExactlyTheAcceptedKeys)
{
    const std::vector<GrantRule> rules = grantRules(readRuleFile());
    ASSERT_FALSE(rules.empty());
    std::vector<std::uint16_t> vendors = {0x0000, 0x1050, 0x1EA9, 0x349F};
    for (const AcceptedVendor& vendor : AcceptedDeviceTable()) {
        vendors.push_back(vendor.vendorId);
    }
    for (const std::uint16_t vendor : vendors) {
        for (unsigned product = 0; product <= 0xFFFF; ++product) {
            bool granted = false;
            for (const GrantRule& rule : rules) {
                granted = granted || (matchesUdevPattern(rule.vendorPattern, hex4(vendor)) &&
                                      matchesUdevPattern(rule.productPattern, hex4(product)));
            }
            ASSERT_EQ(granted, IsAcceptedDevice(vendor, static_cast<std::uint16_t>(product)))
                << hex4(vendor) << ":" << hex4(product);
        }
    }
}

TEST(UdevRule, ActsOnHidrawNodesOnlyAndOpensNothingToEverybody)
{
    const std::string text = readRuleFile();
    EXPECT_NE(text.find("SUBSYSTEM!=\"hidraw\", GOTO=\"keywarden_end\""), std::string::npos);
    EXPECT_NE(text.find("LABEL=\"keywarden_end\""), std::string::npos);
    // A mode that lets others write (or everybody read) would hand the key to every local user.
    EXPECT_EQ(text.find("MODE"), std::string::npos);
    EXPECT_EQ(text.find("GROUP"), std::string::npos);
}

} // namespace
