// The remote-desktop portal's restore token, kept between runs so the user is asked only once.
#pragma once

#include <QString>

// The token is a permission: the file is readable by its owner only.
class PortalTokenFile
{
public:
    explicit PortalTokenFile(QString path) : m_path(std::move(path)) {}

    // Empty when there is none (or it cannot be read).
    QString read() const;
    // Replaces the stored token; an empty token removes the file. False when it cannot be kept.
    bool write(const QString& token) const;

    const QString& path() const { return m_path; }

private:
    QString m_path;
};
