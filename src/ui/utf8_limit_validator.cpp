/*
 * Counts a text's UTF-8 bytes straight from its UTF-16 units, without encoding it, and judges an
 * edit by that count.
 */
#include "ui/utf8_limit_validator.h"

qsizetype Utf8Length(const QString& text)
{
    qsizetype bytes = 0;
    // For "aé€" the sum is 1 + 2 + 3 = 6; a surrogate pair adds 4 and takes two units, hence the
    // extra step of i.
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t unit = text.at(i).unicode();
        if (unit < 0x80) {
            bytes += 1;
        } else if (unit < 0x800) {
            bytes += 2;
        } else if (QChar::isHighSurrogate(unit) && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            bytes += 4;
            ++i;
        } else {
            // A lone surrogate becomes U+FFFD, three bytes, as QString::toUtf8 writes it.
            bytes += 3;
        }
    }
    return bytes;
}

QValidator::State Utf8LimitValidator::validate(QString& input, int&) const
{
    return Utf8Length(input) <= m_maxBytes ? Acceptable : Invalid;
}
