// Whether the desktop's portals can carry the hotkey and the typing, asked before the
// application connects to the display.
#pragma once

#include <QDBusConnection>

#include <chrono>

// True when the portal offers GlobalShortcuts and a RemoteDesktop with a keyboard device,
// each answering within `limit`. Needs no event loop.
bool portalsCarryHotkeyAndTyping(const QDBusConnection& bus, std::chrono::milliseconds limit);
