#include "platform/portal_token_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>

#include <cerrno>

namespace {

// Creates the missing folders of path, each private to the user from the start; folders that
// exist already are left as they are.
bool makePrivateFolders(const QString& folder)
{
    if (QFileInfo(folder).isDir()) {
        return true;
    }
    const QString parent = QFileInfo(folder).absolutePath();
    if (parent != folder && !makePrivateFolders(parent)) {
        return false;
    }
    return ::mkdir(QFile::encodeName(folder).constData(), 0700) == 0 || errno == EEXIST;
}

} // namespace

QString PortalTokenFile::read() const
{
    // Never through a link someone planted at the path.
    const int fd = ::open(QFile::encodeName(m_path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        return {};
    }
    QFile file;
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return {};
    }
    return QString::fromUtf8(file.readAll()).trimmed();
}

bool PortalTokenFile::write(const QString& token) const
{
    if (token.isEmpty()) {
        return !QFileInfo::exists(m_path) || ::unlink(QFile::encodeName(m_path).constData()) == 0;
    }
    if (!makePrivateFolders(QFileInfo(m_path).absolutePath())) {
        return false;
    }
    // Created readable by its owner only, never through a planted link; an older file with a
    // wider mode is narrowed before the token goes in.
    const int fd = ::open(QFile::encodeName(m_path).constData(),
                          O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        return false;
    }
    QFile file;
    if (::fchmod(fd, 0600) != 0 || !file.open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return false;
    }
    const QByteArray bytes = token.toUtf8();
    return file.write(bytes) == bytes.size() && file.flush();
}
