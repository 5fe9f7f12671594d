#include "accounts/csv_export.h"

#include "crypto/wiped_buffers.h"
#include "device/account_input.h"
#include "platform/app_paths.h"
#include "platform/settings_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>

namespace {

const QString kSection = QStringLiteral("TOTP_SETTINGS");
const QString kCsvFileKey = QStringLiteral("CSVFILE");

// The most appendField can add for text: every byte doubled, a neutralising quote, two quotes.
std::size_t fieldRoom(const std::string& text)
{
    return 2 * text.size() + 3;
}

// Appends text as one field into line, whose room is reserved already, so that no copy of a
// secret is left behind in a freed buffer. A field a spreadsheet would take for a formula gets a
// leading apostrophe.
void appendField(std::string& line, const std::string& text)
{
    const bool formula = !text.empty() && std::strchr("=+-@", text.front()) != nullptr;
    if (text.find_first_of(",\"\r\n") == std::string::npos) {
        if (formula) {
            line += '\'';
        }
        line += text;
        return;
    }
    line += '"';
    if (formula) {
        line += '\'';
    }
    for (const char c : text) {
        line += c;
        if (c == '"') {
            line += '"';
        }
    }
    line += '"';
}

// Why an existing record file is not written to, or empty when it may be.
QString refusalOf(const struct stat& status, const QString& path)
{
    if (!S_ISREG(status.st_mode)) {
        return QStringLiteral("it is not a regular file");
    }
    if (status.st_uid != ::geteuid()) {
        return QStringLiteral("it belongs to another user");
    }
    if ((status.st_mode & (S_IRGRP | S_IROTH)) != 0) {
        // The records hold secrets: the user makes the file private, then adds again.
        return QStringLiteral("other users can read it; make it private with: chmod 600 %1").arg(path);
    }
    return QString();
}

QString systemReason(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

} // namespace

QString CsvConfigFilePath()
{
    return QFileInfo(AppPaths::SettingsFilePath()).dir().filePath(QStringLiteral("varnel.ini"));
}

QString ConfiguredCsvFile(const QString& configFilePath)
{
    const QString value =
        SettingsFile(configFilePath).ReadValue(kSection, kCsvFileKey, std::numeric_limits<int>::max());
    if (value.startsWith(QLatin1String("~/"))) {
        return QDir::homePath() + value.mid(1);
    }
    return value;
}

std::string SerialText(const DeviceInfo& info)
{
    const auto* bytes = reinterpret_cast<const char*>(info.serialNumber);
    const std::size_t length =
        std::min<std::size_t>(static_cast<std::size_t>(std::max(info.serialLength, 0)), kSerialNumberSize);
    return std::string(bytes, strnlen(bytes, length));
}

std::string CsvRecordLine(const std::string& name, const std::string& serial, const std::string& secret,
                          int period)
{
    const std::string tail = "," + std::to_string(period) + ",VARNEL,R7M7ALU\r\n";
    std::string line;
    line.reserve(fieldRoom(name) + fieldRoom(serial) + fieldRoom(secret) + 2 + tail.size());
    appendField(line, name);
    line += ',';
    appendField(line, serial);
    line += ',';
    appendField(line, secret);
    line += tail;
    return line;
}

bool AppendCsvRecord(const QString& path, const std::string& line, QString& reason)
{
    const QByteArray encodedPath = QFile::encodeName(path);
    const int file = ::open(encodedPath.constData(),
                            O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    if (file < 0) {
        reason = errno == ELOOP ? QStringLiteral("the path is a symbolic link") : systemReason(errno);
        return false;
    }
    struct stat status
    {
    };
    std::string text;
    bool written = false;
    if (fstat(file, &status) != 0) {
        reason = systemReason(errno);
    } else if (const QString refusal = refusalOf(status, path); !refusal.isEmpty()) {
        reason = refusal;
    } else {
        // Reserved first: the text holds the secret and must not be moved into a new buffer.
        text.reserve(sizeof kCsvHeader + line.size());
        if (status.st_size == 0) {
            text = kCsvHeader;
        }
        text += line;
        const ssize_t count = ::write(file, text.data(), text.size());
        if (count < 0) {
            reason = systemReason(errno);
        } else if (static_cast<std::size_t>(count) != text.size()) {
            reason = QStringLiteral("only part of the record was written");
        } else if (fsync(file) != 0 && errno != EINVAL) {
            // EINVAL: a special file that cannot be synchronised; the write itself went through.
            reason = systemReason(errno);
        } else {
            written = true;
        }
    }
    WipeString(text);
    if (::close(file) != 0 && written) {
        reason = systemReason(errno);
        written = false;
    }
    return written;
}
