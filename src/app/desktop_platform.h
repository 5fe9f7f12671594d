// How the application meets the desktop: the Qt platform it runs on and the backend that
// carries the global hotkey and the typing, decided before the QApplication exists.
#pragma once

#include <QProcessEnvironment>
#include <QString>

#include <functional>

enum class HotkeyBackend
{
    X11,    // a key grab and XTest: the whole desktop on X11, only XWayland windows on Wayland
    Portal, // the desktop's GlobalShortcuts and RemoteDesktop portals
};

struct DesktopPlatform
{
    HotkeyBackend backend = HotkeyBackend::X11;
    QString qtPlatform; // for QT_QPA_PLATFORM; empty: Qt's own choice stands
    QString note;       // what does not work in this session, for the Hotkey Setting dialog
};

// On a Wayland session (WAYLAND_DISPLAY set) the portals carry the hotkey and the typing when
// `portalsAnswer` says they can, and the application then runs natively on Wayland; else the
// X11 backend on XWayland stays. KEYWARDEN_PLATFORM=x11|portal forces the backend, and a
// platform the user named in QT_QPA_PLATFORM is kept. `portalsAnswer` is asked only when the
// answer matters.
DesktopPlatform ChooseDesktopPlatform(const QProcessEnvironment& environment,
                                      const std::function<bool()>& portalsAnswer);

// Probes the session bus's portals and applies ChooseDesktopPlatform to this process. Call
// once, before the QApplication is created.
void ApplyDesktopPlatform();

// What ApplyDesktopPlatform chose; the X11 backend without a note before it ran.
const DesktopPlatform& CurrentDesktopPlatform();
