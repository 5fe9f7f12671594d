// Where the application keeps its per-user files on Linux.
#pragma once

#include <QString>

namespace AppPaths {

// ${XDG_CONFIG_HOME:-$HOME/.config}/VLTOTP.ini; the folder may not exist yet.
QString SettingsFilePath();

// The desktop's permission to type, kept beside the settings file: keywarden-typing.token.
QString PortalTokenPath();

// The single-instance lock: "VARNEL-KwdSingleRun" in $XDG_RUNTIME_DIR, or a per-user
// file in /tmp when there is no usable runtime folder.
QString SingleInstanceLockPath();

// The per-user socket on which the running instance listens for a second start: next to the
// single-instance lock.
QString ActivationSocketPath();

// ${XDG_CONFIG_HOME:-$HOME/.config}/autostart/keywarden.desktop.
QString AutostartEntryPath();

} // namespace AppPaths
