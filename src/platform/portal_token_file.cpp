#include "platform/portal_token_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

QString PortalTokenFile::read() const
{
    QFile file(m_path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    return QString::fromUtf8(file.readAll()).trimmed();
}

bool PortalTokenFile::write(const QString& token) const
{
    if (token.isEmpty()) {
        return !QFile::exists(m_path) || QFile::remove(m_path);
    }
    QDir().mkpath(QFileInfo(m_path).absolutePath());
    QFile file(m_path);
    // The mode is narrowed before the token is written, so it is never readable by others.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        return false;
    }
    const QByteArray bytes = token.toUtf8();
    return file.write(bytes) == bytes.size() && file.flush();
}
