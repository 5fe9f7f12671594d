/*
 * Works out the per-user paths from XDG variables, with fallbacks for unusable values. It creates
 * no file or folder.
 */
#include "platform/app_paths.h"

#include <unistd.h>

#include <QDir>
#include <QFileInfo>

namespace {

// The XDG base-directory rules ignore unset, empty and relative values.
QString absoluteEnvDir(const char* name)
{
    const QString value = qEnvironmentVariable(name);
    return QDir::isAbsolutePath(value) ? value : QString();
}

QString configDir()
{
    const QString configDir = absoluteEnvDir("XDG_CONFIG_HOME");
    return configDir.isEmpty() ? QDir::homePath() + QStringLiteral("/.config") : configDir;
}

} // namespace

namespace AppPaths {

QString SettingsFilePath()
{
    return QDir(configDir()).filePath(QStringLiteral("VLTOTP.ini"));
}

QString AutostartEntryPath()
{
    return QDir(configDir()).filePath(QStringLiteral("autostart/keywarden.desktop"));
}

QString ActivationSocketPath()
{
    // Built from the lock's path, so the socket follows it to /tmp when the fallback applies.
    return SingleInstanceLockPath() + QStringLiteral(".activate");
}

QString PortalTokenPath()
{
    return QFileInfo(SettingsFilePath()).dir().filePath(QStringLiteral("keywarden-typing.token"));
}

QString SingleInstanceLockPath()
{
    const QString runtimeDir = absoluteEnvDir("XDG_RUNTIME_DIR");
    // An absolute path is not enough: the folder must also exist, or the fallback is used.
    if (!runtimeDir.isEmpty() && QFileInfo(runtimeDir).isDir()) {
        return QDir(runtimeDir).filePath(QStringLiteral("VARNEL-KwdSingleRun"));
    }
    // User id 1000 gives a name ending in "-1000", which keeps users who share /tmp apart.
    return QStringLiteral("/tmp/VARNEL-KwdSingleRun-%1").arg(getuid());
}

} // namespace AppPaths
