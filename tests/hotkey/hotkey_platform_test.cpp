// Which Qt platform the application asks for, by session.
#include "app/hotkey_platform.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace {

// Feeds made-up environments to PlatformForGlobalHotkey and compares the Qt platform name it
// returns, an empty string where it asks for none. Each row fills a new, empty
// QProcessEnvironment, so variables from the session running the tests are not mixed in.
struct SessionCase
{
    const char* name;
    std::map<QString, QString> variables;
    const char* platform;
};

class HotkeyPlatform : public testing::TestWithParam<SessionCase>
{
};

TEST_P(HotkeyPlatform, WaylandWithXWaylandRunsOnX11)
{
    QProcessEnvironment environment;
    for (const auto& [name, value] : GetParam().variables) {
        environment.insert(name, value);
    }
    EXPECT_EQ(PlatformForGlobalHotkey(environment).toStdString(), GetParam().platform);
}

// "xcb" needs two things: a sign of Wayland, from either WAYLAND_DISPLAY or the session type in
// any case, and a DISPLAY to run on. Without DISPLAY, or with QT_QPA_PLATFORM already set, the
// answer stays empty.
INSTANTIATE_TEST_SUITE_P(
    Sessions, HotkeyPlatform,
    testing::Values(
        SessionCase{"X11Session", {{"XDG_SESSION_TYPE", "x11"}, {"DISPLAY", ":0"}}, ""},
        SessionCase{"WaylandWithXWayland",
                    {{"XDG_SESSION_TYPE", "wayland"}, {"WAYLAND_DISPLAY", "wayland-0"}, {"DISPLAY", ":0"}},
                    "xcb"},
        SessionCase{"WaylandDisplayOnly", {{"WAYLAND_DISPLAY", "wayland-0"}, {"DISPLAY", ":1"}}, "xcb"},
        SessionCase{"SessionTypeOnly", {{"XDG_SESSION_TYPE", "Wayland"}, {"DISPLAY", ":1"}}, "xcb"},
        SessionCase{"WaylandWithoutXWayland",
                    {{"XDG_SESSION_TYPE", "wayland"}, {"WAYLAND_DISPLAY", "wayland-0"}},
                    ""},
        SessionCase{"UserChosePlatform",
                    {{"WAYLAND_DISPLAY", "wayland-0"}, {"DISPLAY", ":0"}, {"QT_QPA_PLATFORM", "wayland"}},
                    ""},
        SessionCase{"NoSessionAtAll", {}, ""}),
    [](const testing::TestParamInfo<SessionCase>& info) { return info.param.name; });

} // namespace
