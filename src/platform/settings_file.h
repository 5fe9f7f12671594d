// The user's hotkey settings in the small INI file "VLTOTP.ini".
#pragma once

#include <QString>

struct HotkeySettings
{
    int hotKey = 0;         // index into the hotkey letter table; outside 0..9 means no hotkey
    bool autoEnter = false; // an Enter key press follows the typed code
};

// Reads and writes the settings file at one path (AppPaths::SettingsFilePath() in the
// application). Write failures are silent: the caller carries on with the values it has.
class SettingsFile
{
public:
    explicit SettingsFile(QString path);

    const QString& Path() const { return m_path; }

    // First start: writes the default file (Ctrl+Alt+Z, Enter on) when the file cannot be
    // read; a readable file is left as it is, whatever it contains.
    void WriteDefaultSettings() const;

    // Rewrites the whole file with these values, creating its folder when missing.
    void Write(int hotKey, bool autoEnter) const;

    // Missing keys or an unreadable file give hotKey 0 and autoEnter off.
    HotkeySettings Load() const;

    // One value looked up the way the Windows profile reader does it: section and key without
    // regard to case, first match wins, blanks around the value dropped, at most
    // maxLength characters kept. Empty when the file, the section or the key is missing.
    QString ReadValue(const QString& section, const QString& key, int maxLength = kMaxValueLength) const;

    static constexpr int kMaxValueLength = 31;
    static constexpr int kDefaultHotKey = 9;
    static constexpr bool kDefaultAutoEnter = true;

private:
    QString m_path;
};

// Decimal integer as the C runtime reads it: leading blanks skipped, optional sign, digits up
// to the first non-digit; no digits give 0. Values beyond int are clamped.
int ParseProfileInt(const QString& text);
