// Which platform and hotkey backend the application picks, by session and portal answer.
#include "app/desktop_platform.h"

#include <gtest/gtest.h>

#include <map>

namespace {

// One session to try: what the chooser is given, then what it must decide.
struct ChoiceCase
{
    const char* name;
    // The whole environment the chooser sees, since the test starts from an empty one.
    std::map<QString, QString> variables;
    // What the probe returns if it is called; in rows with `probed` false it must not matter.
    bool portalsAnswer;
    HotkeyBackend backend;
    const char* qtPlatform;
    bool probed;       // whether the portals had to be asked
    bool noteExpected; // the dialog must say what does not work
};

class DesktopChoice : public testing::TestWithParam<ChoiceCase>
{
};

// Runs the chooser on one row. Nothing here touches a real bus or display, because both the
// environment and the portal probe are passed in.
TEST_P(DesktopChoice, PicksTheBackendThatWorksInTheSession)
{
    // Default-constructed, so it holds none of the variables of the machine running the tests.
    QProcessEnvironment environment;
    for (const auto& [name, value] : GetParam().variables) {
        environment.insert(name, value);
    }
    bool probed = false;
    // The probe records that it was called as well as answering, so a needless question to the
    // portals fails the test even when the chosen backend is right.
    const DesktopPlatform platform = ChooseDesktopPlatform(environment, [&] {
        probed = true;
        return GetParam().portalsAnswer;
    });
    EXPECT_EQ(platform.backend, GetParam().backend);
    EXPECT_EQ(platform.qtPlatform.toStdString(), GetParam().qtPlatform);
    EXPECT_EQ(probed, GetParam().probed);
    // Only the presence of a note is compared; its wording is printed when the check fails.
    EXPECT_EQ(!platform.note.isEmpty(), GetParam().noteExpected) << platform.note.toStdString();
}

const std::map<QString, QString> kWaylandWithXWayland{{"WAYLAND_DISPLAY", "wayland-0"}, {"DISPLAY", ":0"}};

// Takes the map by value, so kWaylandWithXWayland stays as it is for the other rows. A name
// already in the map gets the new value.
std::map<QString, QString> with(std::map<QString, QString> variables, const QString& name,
                                const QString& value)
{
    variables[name] = value;
    return variables;
}

// The first two rows differ only in the portals' answer: true gives the Portal backend on
// "wayland;xcb" without a note, false gives X11 on "xcb" with one. The forced rows expect no probe
// at all, and ForcedPortalWithoutAnswer keeps the Portal backend although the probe would have
// said false. In the last row the user's QT_QPA_PLATFORM does not stop the probe, which still
// decides the backend.
INSTANTIATE_TEST_SUITE_P(
    Sessions, DesktopChoice,
    testing::Values(ChoiceCase{"WaylandWithPortals", kWaylandWithXWayland, true, HotkeyBackend::Portal,
                               "wayland;xcb", true, false},
                    ChoiceCase{"WaylandWithoutPortals", kWaylandWithXWayland, false, HotkeyBackend::X11,
                               "xcb", true, true},
                    ChoiceCase{"WaylandWithoutPortalsOrXWayland",
                               {{"WAYLAND_DISPLAY", "wayland-0"}},
                               false,
                               HotkeyBackend::X11,
                               "",
                               true,
                               true},
                    ChoiceCase{"X11Session",
                               {{"DISPLAY", ":0"}, {"XDG_SESSION_TYPE", "x11"}},
                               true,
                               HotkeyBackend::X11,
                               "",
                               false,
                               false},
                    ChoiceCase{"ForcedX11OnWayland", with(kWaylandWithXWayland, "KEYWARDEN_PLATFORM", "x11"),
                               true, HotkeyBackend::X11, "xcb", false, false},
                    ChoiceCase{"ForcedPortalWithoutAnswer",
                               with(kWaylandWithXWayland, "KEYWARDEN_PLATFORM", "portal"), false,
                               HotkeyBackend::Portal, "wayland;xcb", false, false},
                    ChoiceCase{"ForcedPortalOnX11",
                               {{"DISPLAY", ":0"}, {"KEYWARDEN_PLATFORM", "portal"}},
                               false,
                               HotkeyBackend::Portal,
                               "",
                               false,
                               false},
                    ChoiceCase{"UserNamedTheQtPlatform", with(kWaylandWithXWayland, "QT_QPA_PLATFORM", "xcb"),
                               true, HotkeyBackend::Portal, "", true, false}),
    [](const testing::TestParamInfo<ChoiceCase>& info) { return info.param.name; });

} // namespace
