#include "keypages/hotp_secret.h"

#include <string>

namespace {

bool isBase32Character(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= '2' && c <= '7');
}

} // namespace

HotpSecretText::HotpSecretText(const QString& typed)
    : m_text(std::string(static_cast<std::size_t>(typed.size()), '\0')), m_length(int(typed.size()))
{
    std::string& bytes = m_text.text();
    bool ascii = true;
    for (int i = 0; i < m_length; ++i) {
        const char16_t c = typed.at(i).unicode();
        ascii = ascii && c < 0x80;
        bytes[i] = c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : char(c < 0x80 ? c : '?');
    }
    int end = m_length;
    while (end > 0 && bytes[end - 1] == '=') {
        bytes[--end] = '\0';
    }
    m_valid = ascii && end > 0;
    for (int i = 0; i < end && m_valid; ++i) {
        m_valid = isBase32Character(bytes[i]);
    }
}
