/*
 * Turns starting at login on and off by writing or removing one desktop entry, whose presence is
 * the only state.
 */
#include "app/autostart_entry.h"

#include "platform/app_paths.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

AutostartEntry::AutostartEntry() : m_path(AppPaths::AutostartEntryPath()) {}

AutostartEntry::AutostartEntry(QString path) : m_path(std::move(path)) {}

bool AutostartEntry::IsEnabled() const
{
    // A folder of that name does not count as an entry.
    return QFileInfo(m_path).isFile();
}

bool AutostartEntry::SetEnabled(bool enabled)
{
    if (!enabled) {
        // An entry that is already gone counts as success, so disabling twice returns true.
        return !QFileInfo::exists(m_path) || QFile::remove(m_path);
    }
    if (!QDir().mkpath(QFileInfo(m_path).absolutePath())) {
        return false;
    }
    // QSaveFile writes to a temporary file and replaces the entry only in commit(), so a failure
    // leaves the old one whole. A failed write also makes commit() return false.
    QSaveFile file(m_path);
    if (!file.open(QIODevice::WriteOnly)) {
        return false;
    }
    file.write(Contents().toUtf8());
    return file.commit();
}

QString AutostartEntry::Contents()
{
    return QStringLiteral("[Desktop Entry]\n"
                          "Type=Application\n"
                          "Name=R7M7 TOTP Authenticator\n"
                          "Comment=One-time-password codes from the R7M7 security key\n"
                          "Exec=keywarden --minimized\n"
                          "Icon=keywarden\n"
                          "Terminal=false\n"
                          "StartupWMClass=keywarden\n"
                          "X-GNOME-Autostart-enabled=true\n");
}
