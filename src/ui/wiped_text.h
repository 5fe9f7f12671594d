// Qt text that may be a secret (a typed PIN, an HOTP seed, an account secret): overwritten when
// its holder goes, whichever way the scope is left.
#pragma once

#include <QByteArray>
#include <QString>

#include <utility>

// A QString's characters.
class WipedText
{
public:
    WipedText() = default;
    explicit WipedText(QString text) : m_text(std::move(text)) {}
    WipedText(const WipedText&) = delete;
    WipedText& operator=(const WipedText&) = delete;
    // Moving hands the characters over; the source is left empty.
    WipedText(WipedText&& other) noexcept : m_text(std::move(other.m_text)) { other.m_text = QString(); }
    WipedText& operator=(WipedText&& other) noexcept;
    // Replaces the text, wiping what it held first.
    WipedText& operator=(QString text);
    ~WipedText() { wipe(); }

    const QString& text() const { return m_text; }
    bool isEmpty() const { return m_text.isEmpty(); }
    // For wiping before the holder goes, e.g. once a copy has been handed on.
    void wipe();

private:
    QString m_text;
};

// A text's UTF-8 bytes, as a secret passes them on to the key.
class WipedUtf8
{
public:
    explicit WipedUtf8(const QString& text) : m_bytes(text.toUtf8()) {}
    WipedUtf8(const WipedUtf8&) = delete;
    WipedUtf8& operator=(const WipedUtf8&) = delete;
    ~WipedUtf8();

    const QByteArray& bytes() const { return m_bytes; }

private:
    QByteArray m_bytes;
};
