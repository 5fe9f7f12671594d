#include "accounts/csv_export.h"

#include "platform/settings_file.h"
#include "crypto/wiped_buffers.h"
#include "device/account_input.h"
#include "platform/app_paths.h"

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

std::string field(const std::string& text)
{
    if (text.find_first_of(",\"\r\n") == std::string::npos) {
        return text;
    }
    std::string quoted = "\"";
    for (const char c : text) {
        quoted += c;
        if (c == '"') {
            quoted += '"';
        }
    }
    return quoted + "\"";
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
    std::string line = field(name);
    line += ',';
    line += field(serial);
    line += ',';
    line += field(secret);
    line += ',' + std::to_string(period) + ",VARNEL,R7M7ALU\r\n";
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
    } else {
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
