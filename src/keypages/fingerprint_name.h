// Fingerprint names between the key (UTF-8, at most 16 or 32 bytes by key family) and the
// name boxes.
#pragma once

#include "device/fingerprint_list.h"

#include <QByteArray>
#include <QString>
#include <QValidator>

#include <cstdint>

// The longest name in bytes a key of this bioMode accepts.
int FingerprintNameLimit(std::uint8_t bioMode);

// The entry's name as shown.
QString FingerprintDisplayName(const FingerprintEntry& entry);

// The text of the entry's row in the list: its name, or, for a fingerprint the key keeps
// without one (keys of the CTAP2 family name none), "FingerPrint" and the row's two-digit
// number, as the first fingerprint of a key without PIN is named. Shown only, never stored.
QString FingerprintRowText(const FingerprintEntry& entry, int row);

// The text's UTF-8 bytes, cut to at most maxBytes on a character boundary.
QByteArray Utf8Cut(const QString& text, int maxBytes);

// Copies the name, cut on a character boundary, into a list entry.
void SetEntryName(FingerprintEntry& entry, const QString& name);

// Refuses any input whose UTF-8 form is longer than the limit, so that a name the key would
// refuse cannot be typed.
class Utf8LengthValidator : public QValidator
{
public:
    Utf8LengthValidator(int maxBytes, QObject* parent) : QValidator(parent), m_maxBytes(maxBytes) {}
    void SetMaxBytes(int maxBytes) { m_maxBytes = maxBytes; }
    State validate(QString& input, int& pos) const override;

private:
    int m_maxBytes;
};
