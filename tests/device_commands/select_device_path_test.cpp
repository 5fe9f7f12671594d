// Which interface path the application picks from the device list.
#include "device/select_device_path.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The list as EnumerateDevices writes it: each path and a NUL, then one more NUL.
std::string listOf(const std::vector<std::string>& paths)
{
    std::string list;
    for (const std::string& path : paths) {
        list += path;
        list += '\0';
    }
    list += '\0';
    return list;
}

TEST(SelectDevicePathTest, PrefersInterfaceZeroOrNoInterface)
{
    struct Case
    {
        const char* what;
        std::vector<std::string> paths;
        std::string expected;
    };
    const std::string one = "hid#vid_349e&pid_0022&mi_01#sim/0/1";
    const std::string zero = "hid#vid_349e&pid_0022&mi_00#sim/0/0";
    const std::string single = "hid#vid_349e&pid_0022#sim/1";
    const Case cases[] = {
        {"empty list", {}, ""},
        {"interface 1 first", {one, zero}, zero},
        {"interface 0 first", {zero, one}, zero},
        {"without interface number", {one, single}, single},
        {"only interface 1", {one}, one},
        {"only interfaces 1: the last one",
         {one, "HID#VID_1EA8&PID_F025&MI_01#x"},
         "HID#VID_1EA8&PID_F025&MI_01#x"},
        {"upper-case marker",
         {"HID#VID_349E&PID_0022&MI_01#a", "HID#VID_349E&PID_0022&MI_00#b"},
         "HID#VID_349E&PID_0022&MI_00#b"},
        // Only the two spellings count: a mixed-case marker is no interface marker at all.
        {"mixed-case marker", {"hid#Mi_01#a", one}, "hid#Mi_01#a"},
        {"both markers in one path", {"x&mi_01&mi_00"}, "x&mi_01&mi_00"},
    };
    for (const Case& c : cases) {
        const std::string list = listOf(c.paths);
        EXPECT_EQ(SelectDevicePath(list.data(), list.size()), c.expected) << c.what;
    }
}

TEST(SelectDevicePathTest, StopsAtTheGivenLength)
{
    const std::string list = listOf({"hid#a&mi_01#1", "hid#b&mi_00#2"});
    // Only the first path lies within the length: it is all there is.
    EXPECT_EQ(SelectDevicePath(list.data(), 14), "hid#a&mi_01#1");
    EXPECT_EQ(SelectDevicePath(list.data(), 5), "hid#a");
    EXPECT_EQ(SelectDevicePath(nullptr, 10), "");
}

} // namespace
