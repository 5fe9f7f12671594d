/*
 * Keeps the hotkey and auto-enter settings in a small INI file. Write always replaces the whole
 * file with freshly built text, while Load fetches each value by section and key with ReadValue
 * and converts it with ParseProfileInt. Failures are silent: a write that fails leaves the old
 * file alone, and a value that cannot be read comes back as an empty string, which parses to 0.
 */
#include "platform/settings_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <limits>

namespace {

const QString kSection = QStringLiteral("TOTP_SETTINGS");
const QString kHotKey = QStringLiteral("hotKey");
const QString kAutoEnter = QStringLiteral("autoEnter");

QByteArray fileText(int hotKey, bool autoEnter)
{
    const QByteArray rule = ";" + QByteArray(48, '-') + "\r\n";
    QByteArray text;
    text += rule;
    text += ";VARNEL R7M7 TOTP Authenticator \r\n";
    text += rule;
    text += "[" + kSection.toLatin1() + "]\r\n";
    // The space after the equals sign and the carriage return do no harm on reading, because
    // ReadValue trims both away.
    text += "hotKey= " + QByteArray::number(hotKey) + "\r\n";
    text += "autoEnter= " + QByteArray::number(autoEnter ? 1 : 0) + "\r\n";
    return text;
}

// A symbolic link at the settings path is neither read nor written through: whoever planted
// it could otherwise have the application overwrite the file it points to.
bool isSymLink(const QString& path)
{
    return QFileInfo(path).isSymLink();
}

} // namespace

SettingsFile::SettingsFile(QString path) : m_path(std::move(path)) {}

void SettingsFile::WriteDefaultSettings() const
{
    QFile existing(m_path);
    // A file that can be opened is kept whatever it holds, even when it lacks the settings.
    if (existing.open(QIODevice::ReadOnly)) {
        return;
    }
    Write(kDefaultHotKey, kDefaultAutoEnter);
}

void SettingsFile::Write(int hotKey, bool autoEnter) const
{
    QDir().mkpath(QFileInfo(m_path).absolutePath());
    if (isSymLink(m_path)) {
        return;
    }
    // Written aside and renamed into place, so a crash never leaves a half-written file.
    QSaveFile file(m_path);
    if (!file.open(QIODevice::WriteOnly)) {
        return;
    }
    // Narrowed before the content goes in, so the file is private by the time it is renamed into
    // place.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    file.write(fileText(hotKey, autoEnter));
    file.commit();
}

HotkeySettings SettingsFile::Load() const
{
    HotkeySettings settings;
    settings.hotKey = ParseProfileInt(ReadValue(kSection, kHotKey));
    // Only 1 switches it on; a missing value, 0 or 2 all mean off.
    settings.autoEnter = ParseProfileInt(ReadValue(kSection, kAutoEnter)) == 1;
    return settings;
}

// Returns the first match for key in the section, ignoring case, trimmed and then cut to
// maxLength. Lines before the section and lines without an equals sign are skipped.
QString SettingsFile::ReadValue(const QString& section, const QString& key, int maxLength) const
{
    QFile file(m_path);
    if (isSymLink(m_path) || !file.open(QIODevice::ReadOnly)) {
        return {};
    }
    const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    bool inSection = false;
    for (const QString& rawLine : lines) {
        const QString line = rawLine.trimmed();
        if (line.startsWith(QLatin1Char('['))) {
            const qsizetype close = line.indexOf(QLatin1Char(']'));
            if (inSection) {
                return {}; // only the first section of that name is searched
            }
            // For [AB] the bracket is at 3, so two characters are taken from position 1; without a
            // closing bracket the rest of the line is the name.
            const QString name = line.mid(1, close < 0 ? -1 : close - 1).trimmed();
            inSection = name.compare(section, Qt::CaseInsensitive) == 0;
            continue;
        }
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (!inSection || equals < 0) {
            continue;
        }
        if (line.left(equals).trimmed().compare(key, Qt::CaseInsensitive) == 0) {
            return line.mid(equals + 1).trimmed().left(maxLength);
        }
    }
    return {};
}

// Reads leading digits and ignores what follows: "12abc" gives 12, "-7" gives -7, and text without
// digits gives 0. Values out of range stop at the nearest int.
int ParseProfileInt(const QString& text)
{
    qsizetype i = 0;
    while (i < text.size() && (text[i] == QLatin1Char(' ') || text[i] == QLatin1Char('\t'))) {
        ++i;
    }
    bool negative = false;
    if (i < text.size() && (text[i] == QLatin1Char('+') || text[i] == QLatin1Char('-'))) {
        negative = text[i] == QLatin1Char('-');
        ++i;
    }
    long long value = 0;
    // One more than the largest int, because the negative range reaches one further; the positive
    // result is cut back by one at the end.
    constexpr long long kLimit = static_cast<long long>(std::numeric_limits<int>::max()) + 1;
    for (; i < text.size() && text[i] >= QLatin1Char('0') && text[i] <= QLatin1Char('9'); ++i) {
        // Capping at each digit keeps the next multiplication by ten far from overflowing, however
        // long the number is.
        value = std::min(kLimit, value * 10 + (text[i].unicode() - '0'));
    }
    if (negative) {
        return static_cast<int>(-value);
    }
    return static_cast<int>(std::min(value, kLimit - 1));
}
