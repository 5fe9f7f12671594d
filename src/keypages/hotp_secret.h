// The HOTP secret as typed, turned into the Base32 text the key's slot takes.
#pragma once

#include "crypto/wiped_buffers.h"

#include <QString>

// Upper-cases the typed text and drops its trailing "=". Valid when every remaining character
// is a Base32 letter or digit and they decode to at least one byte (two characters). The
// bytes are wiped when it goes.
class HotpSecretText
{
public:
    explicit HotpSecretText(const QString& typed);
    HotpSecretText(const HotpSecretText&) = delete;
    HotpSecretText& operator=(const HotpSecretText&) = delete;

    bool IsValid() const { return m_valid; }
    // Nothing but padding, separators (space, "-") and at most one Base32 character: text that
    // decodes to no byte at all.
    bool DecodesToNothing() const { return m_nothing; }
    // NUL-terminated where the "=" began.
    const char* Data() const { return m_text.c_str(); }
    // The typed character count, the dropped "=" included.
    int Length() const { return m_length; }
    // Wipes the text at once, once the key has it; the value is invalid from then on.
    void Wipe()
    {
        m_text.clear();
        m_length = 0;
        m_valid = false;
        m_nothing = false;
    }

private:
    WipedString m_text;
    int m_length = 0;
    bool m_valid = false;
    bool m_nothing = false;
};
