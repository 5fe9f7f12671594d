/*
 * Checks a PIN's length, with the minimum in characters and the maximum in UTF-8 bytes, and copies
 * its bytes into the buffer for the key.
 */
#include "keypages/pin_text.h"

#include "ui/wiped_text.h"

#include <QByteArray>

#include <cstring>

namespace {

// Characters and UTF-8 bytes of the text, counted without a copy of it.
void measure(const QString& text, int& characters, int& bytes)
{
    characters = 0;
    bytes = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t unit = text.at(i).unicode();
        ++characters;
        // A surrogate pair is one character of four bytes, and its second half is skipped. A lone
        // surrogate counts as three bytes.
        if (QChar::isHighSurrogate(unit) && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            bytes += 4;
            ++i;
        } else if (unit < 0x80) {
            bytes += 1;
        } else if (unit < 0x800) {
            bytes += 2;
        } else {
            bytes += 3;
        }
    }
}

} // namespace

PinLength CheckPinLength(const QString& pin)
{
    int characters = 0;
    int bytes = 0;
    measure(pin, characters, bytes);
    if (characters < kMinPinCharacters) {
        return PinLength::TooShort;
    }
    // 22 characters of three bytes make 66, over the limit of 63.
    return bytes > kMaxPinLength ? PinLength::TooLong : PinLength::Ok;
}

PinBytes::PinBytes(const QString& pin)
{
    const WipedUtf8 utf8(pin);
    const QByteArray& bytes = utf8.bytes();
    // Text that does not fit is not cut short; m_length stays 0.
    if (!bytes.isEmpty() && bytes.size() <= kMaxPinLength) {
        std::memcpy(m_bytes.data(), bytes.constData(), static_cast<std::size_t>(bytes.size()));
        m_length = static_cast<int>(bytes.size());
    }
}
