/*
 * Turns typed HOTP text into upper-case Base32 bytes held in a wiped string, then judges it twice:
 * whether it can be written, and whether it decodes to no data at all.
 */
#include "keypages/hotp_secret.h"

#include <string>

namespace {

// Five bits each: two make the first byte.
constexpr int kCharactersPerFirstByte = 2;

bool isBase32Character(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= '2' && c <= '7');
}

bool isPaddingOrSeparator(char c)
{
    return c == '=' || c == ' ' || c == '-';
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
    // "mzxw6===" ends as "MZXW6" with end at 5, while m_length stays 8.
    while (end > 0 && bytes[end - 1] == '=') {
        bytes[--end] = '\0';
    }
    m_valid = ascii && end >= kCharactersPerFirstByte;
    for (int i = 0; i < end && m_valid; ++i) {
        m_valid = isBase32Character(bytes[i]);
    }
    // Judged apart from m_valid and over the full typed length: "A===" has one character and holds
    // nothing, while "A-B" has two and is merely invalid.
    int characters = 0;
    m_nothing = ascii;
    for (int i = 0; i < m_length && m_nothing; ++i) {
        const char c = i >= end ? '=' : bytes[i]; // the padding dropped above
        characters += isBase32Character(c) ? 1 : 0;
        m_nothing = isBase32Character(c) || isPaddingOrSeparator(c);
    }
    m_nothing = m_nothing && characters < kCharactersPerFirstByte;
}
