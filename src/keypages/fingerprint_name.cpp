/*
 * Converts fingerprint names between the fixed byte field of a list entry and QString, keeping to
 * byte limits without splitting a character.
 */
#include "keypages/fingerprint_name.h"

#include "device/fingerprint.h"

#include <cstring>

int FingerprintNameLimit(std::uint8_t bioMode)
{
    return bioMode == 1 ? kMaxBioFingerprintName : kMaxVendorFingerprintName;
}

QString FingerprintDisplayName(const FingerprintEntry& entry)
{
    // Reading stops at the first zero byte or at the field's last byte, so a name without a
    // terminator is not read past its end.
    return QString::fromUtf8(entry.friendlyName, qstrnlen(entry.friendlyName, kFingerprintNameSize - 1));
}

QString FingerprintRowText(const FingerprintEntry& entry, int row)
{
    const QString name = FingerprintDisplayName(entry);
    // Row 3 without a name shows "FingerPrint03".
    return name.isEmpty() ? QStringLiteral("FingerPrint%1").arg(row, 2, 10, QLatin1Char('0')) : name;
}

QByteArray Utf8Cut(const QString& text, int maxBytes)
{
    QByteArray bytes;
    // Whole code points only: a surrogate pair counts as one.
    for (qsizetype i = 0; i < text.size();) {
        const qsizetype units = text.at(i).isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
        const QByteArray next = text.mid(i, units).toUtf8();
        // Stops at the first character that does not fit, so the result is a prefix: "abcé" cut to
        // 4 bytes gives "abc", as é needs two.
        if (bytes.size() + next.size() > maxBytes) {
            break;
        }
        bytes += next;
        i += units;
    }
    return bytes;
}

void SetEntryName(FingerprintEntry& entry, const QString& name)
{
    // Clearing first keeps the tail of a longer old name from showing behind a shorter new one.
    std::memset(entry.friendlyName, 0, sizeof entry.friendlyName);
    const QByteArray bytes = Utf8Cut(name, kFingerprintNameSize - 1);
    std::memcpy(entry.friendlyName, bytes.constData(), std::size_t(bytes.size()));
}

QValidator::State Utf8LengthValidator::validate(QString& input, int&) const
{
    // Invalid, not Intermediate, makes the line edit refuse the keystroke.
    return input.toUtf8().size() <= m_maxBytes ? Acceptable : Invalid;
}
