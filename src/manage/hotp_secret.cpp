/*
 * Turns typed Base32 text into upper-case bytes, notes whether they are valid, and wipes them on
 * destruction.
 */
#include "hotp_secret.h"

#include "wiped_buffers.h"

namespace {

bool IsBase32Character(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= '2' && c <= '7');
}

} // namespace

HotpSecretText::HotpSecretText(const QString& typed)
    : m_bytes(typed.size() + 1, '\0'), m_length(int(typed.size()))
{
    bool ascii = true;
    for (int i = 0; i < m_length; ++i) {
        const char16_t c = typed.at(i).unicode();
        ascii = ascii && c < 0x80;
        m_bytes[i] = c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : char(c < 0x80 ? c : '?');
    }
    int end = m_length;
    // Only trailing padding is cut: "ab2=" becomes "AB2", but "a=b" keeps its '=' and is invalid.
    // m_length stays the typed length.
    while (end > 0 && m_bytes[end - 1] == '=') {
        m_bytes[--end] = '\0';
    }
    m_valid = ascii && end > 0;
    for (int i = 0; i < end && m_valid; ++i) {
        m_valid = IsBase32Character(m_bytes[i]);
    }
}

HotpSecretText::~HotpSecretText()
{
    WipeMemory(m_bytes.data(), m_bytes.size());
}
