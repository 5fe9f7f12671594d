/*
 * Decides from four environment variables alone, without contacting a display; a variable that is
 * set but empty counts as unset.
 */
#include "app/hotkey_platform.h"

QString PlatformForGlobalHotkey(const QProcessEnvironment& environment)
{
    const bool wayland = environment.value("XDG_SESSION_TYPE").compare("wayland", Qt::CaseInsensitive) == 0 ||
                         !environment.value("WAYLAND_DISPLAY").isEmpty();
    const bool xwayland = !environment.value("DISPLAY").isEmpty();
    const bool userChose = !environment.value("QT_QPA_PLATFORM").isEmpty();
    return wayland && xwayland && !userChose ? QStringLiteral("xcb") : QString();
}
