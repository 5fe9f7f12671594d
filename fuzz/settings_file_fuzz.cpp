// The settings file as a user (or anything else) may leave it. A value read is never longer
// than the profile limit and never carries the blanks around it.
#include "platform/settings_file.h"

#include <unistd.h>

#include <QByteArray>
#include <QFile>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

// In memory where the system offers it: a file written and removed per input on a disk
// folder makes the file system, not the reader, what the run measures.
QString scratchPath()
{
    const char* folder = ::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    return QStringLiteral("%1/kw-settings-fuzz-%2.ini").arg(QLatin1String(folder)).arg(::getpid());
}

void checkValue(const QString& value)
{
    if (value.size() > SettingsFile::kMaxValueLength || value != value.left(SettingsFile::kMaxValueLength)) {
        std::abort();
    }
    if (!value.isEmpty() && (value.front().isSpace() || value.back().isSpace()) &&
        value.size() < SettingsFile::kMaxValueLength) {
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const QString path = scratchPath();
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            return 0;
        }
        file.write(reinterpret_cast<const char*>(data), static_cast<qint64>(size));
    }
    const SettingsFile settings(path);
    settings.Load();
    checkValue(settings.ReadValue(QStringLiteral("TOTP_SETTINGS"), QStringLiteral("hotKey")));
    checkValue(settings.ReadValue(QStringLiteral("totp_settings"), QStringLiteral("AUTOENTER")));
    ParseProfileInt(QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)));
    QFile::remove(path);
    return 0;
}
