// Identity, interface kind and model rules read from device paths.
#include "device/device_path.h"
#include "device/device_registry.h"

#include <gtest/gtest.h>

namespace {

// Runs the functions that read device path text and identifier pairs against tables of expected
// answers, then takes paths through MakeDevicePath and back through BackendPathOf. Each table has
// a row struct, a fixture class that carries one row as its parameter, a body that compares one
// result, and an instantiation that lists the rows. The calls work on plain strings and numbers
// with no backend installed, so the cases can run in any order. A new rule for a product normally
// means a new row here, not a new test body.
struct VidPidCase
{
    const char* path;
    // Vendor in the upper 16 bits and product in the lower 16, so 349e and 0022 give 0x349E0022. A
    // path without usable markers gives 0.
    std::uint32_t expected;
};

class ParseVidPidTest : public ::testing::TestWithParam<VidPidCase>
{
};

TEST_P(ParseVidPidTest, ReadsIdentifiersFromMarkers)
{
    EXPECT_EQ(ParseVidPid(GetParam().path), GetParam().expected) << GetParam().path;
}

// A bad digit still takes up its place: "12g4" reads as 1, 2, 0, 4 and gives 0x1204, while "zz01"
// gives 0x0001. Upper case is accepted in the digits but not in the markers, which is why F0aB
// parses and VID_ does not.
INSTANTIATE_TEST_SUITE_P(
    Paths, ParseVidPidTest,
    ::testing::Values(VidPidCase{"hid#vid_349e&pid_0022&mi_01#/dev/hidraw0", 0x349E0022},
                      VidPidCase{"hid#vid_1EA8&pid_F0aB#x", 0x1EA8F0AB}, // either case of digit
                      VidPidCase{"hid#vid_12g4&pid_zz01#x", 0x12040001}, // non-digits count as 0
                      VidPidCase{"hid#vid_349e&pid_00", 0x349E0000},     // cut short at the end
                      VidPidCase{"hid#pid_0022&vid_349e#x", 0},          // pid_ must follow vid_
                      VidPidCase{"usb#vid_349e&pid_0022#x", 0},          // "hid#" required
                      VidPidCase{"HID#VID_349E&PID_0022#x", 0},          // markers in lower case
                      VidPidCase{"hid#vid_349e#x", 0}, VidPidCase{"", 0}));

struct KindCase
{
    const char* path;
    int expected;
};

class InterfaceKindTest : public ::testing::TestWithParam<KindCase>
{
};

TEST_P(InterfaceKindTest, FollowsInterfaceNumberThenProduct)
{
    EXPECT_EQ(GetInterfaceKind(GetParam().path), GetParam().expected) << GetParam().path;
}

// The mi_ number is decided first: 00 gives the feature kind and 01 the CTAPHID kind. A marker
// with fewer than two digits is invalid and does not fall back to the product, even though
// pid_0022 is present. Without mi_ the product decides, and text with no markers ends as CTAPHID.
INSTANTIATE_TEST_SUITE_P(
    Paths, InterfaceKindTest,
    ::testing::Values(KindCase{"hid#vid_349e&pid_0022&mi_00#/dev/hidraw0", kInterfaceFeature},
                      KindCase{"hid#vid_349e&pid_0022&mi_01#/dev/hidraw1", kInterfaceCtaphid},
                      KindCase{"HID#VID_349E&PID_0022&MI_00#x", kInterfaceFeature}, // lower-cased copy
                      KindCase{"hid#vid_349e&pid_0022&mi_", kInterfaceInvalid},
                      KindCase{"hid#vid_349e&pid_0022&mi_0", kInterfaceInvalid},
                      KindCase{"hid#vid_349e&pid_0012#x", kInterfaceCtaphid}, // feature-only access, kind 2
                      KindCase{"hid#vid_349e&pid_0011#x", kInterfaceFeature},
                      KindCase{"hid#vid_349e&pid_0021#x", kInterfaceFeature},
                      KindCase{"hid#vid_349e&pid_0201#x", kInterfaceFeature},
                      KindCase{"hid#vid_1ea8&pid_e105#x", kInterfaceFeature},
                      KindCase{"hid#vid_1ea8&pid_f005#x", kInterfaceCtaphid},
                      KindCase{"no markers at all", kInterfaceCtaphid}));

struct ModelCase
{
    const char* path;
    bool withoutTotp;
};

class ModelWithoutTotpTest : public ::testing::TestWithParam<ModelCase>
{
};

TEST_P(ModelWithoutTotpTest, ListsModelsLackingTheStore)
{
    EXPECT_EQ(IsModelWithoutTotp(GetParam().path), GetParam().withoutTotp) << GetParam().path;
}

// The upper-case row must match too, so this lookup ignores case in the markers, unlike
// ParseVidPid.
INSTANTIATE_TEST_SUITE_P(Paths, ModelWithoutTotpTest,
                         ::testing::Values(ModelCase{"hid#vid_1ea8&pid_f0aa#x", true},
                                           ModelCase{"hid#vid_349e&pid_0010#x", true},
                                           ModelCase{"HID#VID_349E&PID_0020#x", true},
                                           ModelCase{"hid#vid_349e&pid_0200#x", true},
                                           ModelCase{"hid#vid_349e&pid_0022#x", false},
                                           ModelCase{"hid#vid_1ea8&pid_fc01#x", false}));

struct AcceptCase
{
    std::uint16_t vendor;
    std::uint16_t product;
    bool accepted;
};

class AcceptedDeviceTest : public ::testing::TestWithParam<AcceptCase>
{
};

TEST_P(AcceptedDeviceTest, MatchesTheTableOfKeys)
{
    EXPECT_EQ(IsAcceptedDevice(GetParam().vendor, GetParam().product), GetParam().accepted)
        << std::hex << GetParam().vendor << ":" << GetParam().product;
}

// Products are accepted per vendor: 0x0010 passes under 0x349E and fails under 0x1EA8, and 0xF000
// does the reverse. 0x0022 and 0x0023 sit on either side of an edge of the table.
INSTANTIATE_TEST_SUITE_P(
    Identifiers, AcceptedDeviceTest,
    ::testing::Values(AcceptCase{0x1EA8, 0xF000, true}, AcceptCase{0x1EA8, 0xE1FF, true},
                      AcceptCase{0x1EA8, 0xFC12, true}, AcceptCase{0x1EA8, 0xF100, false},
                      AcceptCase{0x1EA8, 0x0010, false}, AcceptCase{0x349E, 0x0010, true},
                      AcceptCase{0x349E, 0x0022, true}, AcceptCase{0x349E, 0x0202, true},
                      AcceptCase{0x349E, 0x0023, false}, AcceptCase{0x349E, 0xF000, false},
                      AcceptCase{0x1234, 0x0010, false}));

TEST(DevicePathText, CarriesMarkersAndGivesBackTheBackendPath)
{
    // Numbers are written in lower case and padded with zeros: product 0x0A0B becomes "0a0b" and
    // interface 1 becomes "01".
    const std::string withInterface = MakeDevicePath({"/dev/hidraw7", 0x349E, 0x0A0B, 1});
    EXPECT_EQ(withInterface, "hid#vid_349e&pid_0a0b&mi_01#/dev/hidraw7");
    EXPECT_EQ(BackendPathOf(withInterface), "/dev/hidraw7");

    // Interface -1 leaves the mi_ part out. The backend path here has '#' characters of its own,
    // so BackendPathOf must not cut at the last one, or it would return just "1".
    const std::string withoutInterface = MakeDevicePath({"sim#key#1", 0x1EA8, 0xF001, -1});
    EXPECT_EQ(withoutInterface, "hid#vid_1ea8&pid_f001#sim#key#1");
    EXPECT_EQ(BackendPathOf(withoutInterface), "sim#key#1");

    // Text without the "hid#" form, or with no '#' after the markers, has no backend path to give
    // back.
    EXPECT_FALSE(BackendPathOf("/dev/hidraw7").has_value());
    EXPECT_FALSE(BackendPathOf("hid#vid_349e").has_value());
}

TEST(DevicePathText, AccessRightsFollowTheProduct)
{
    // These products open without read and write access. 0x0011 and 0x0012 are both here although
    // their interface kinds differ, so the kind cannot be worked out from the access right.
    for (std::uint16_t product : {0xFC00, 0xE1AB, 0x0011, 0x0012, 0x0021, 0x0022, 0x0201, 0x0202}) {
        EXPECT_TRUE(OpensWithoutReadWrite(product)) << std::hex << product;
    }
    for (std::uint16_t product : {0xF000, 0x0010, 0x0020, 0x0200}) {
        EXPECT_FALSE(OpensWithoutReadWrite(product)) << std::hex << product;
    }
}

} // namespace
