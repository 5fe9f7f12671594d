// "Start at login": the desktop's autostart entry for this user, which starts the application
// in the tray. The file itself is the state, so an entry removed by hand is seen at once.
#pragma once

#include <QString>

class AutostartEntry
{
public:
    // The entry ${XDG_CONFIG_HOME:-$HOME/.config}/autostart/keywarden.desktop.
    AutostartEntry();
    explicit AutostartEntry(QString path);

    QString Path() const { return m_path; }
    bool IsEnabled() const;
    // Writes or removes the entry (creating the autostart folder when needed). Returns false
    // when the file could not be written or removed.
    bool SetEnabled(bool enabled);

    // What the entry holds.
    static QString Contents();

private:
    QString m_path;
};
