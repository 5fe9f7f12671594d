// PIN text between the dialogs and the key: length rules and the bytes the key takes.
#pragma once

#include "crypto/wiped_buffers.h"
#include "device/pin.h"

#include <QString>

#include <cstdint>

// A PIN has at least 4 characters and at most 63 bytes in UTF-8: the key pads it to 64 bytes
// and needs a zero at the end.
inline constexpr int kMinPinCharacters = 4;

enum class PinLength
{
    Ok,
    TooShort,
    TooLong,
};

PinLength CheckPinLength(const QString& pin);

// A PIN as the key takes it: its UTF-8 bytes and a terminating zero in a fixed buffer that is
// wiped when it goes. A PIN longer than kMaxPinLength bytes gives an empty, invalid value.
class PinBytes
{
public:
    explicit PinBytes(const QString& pin);
    PinBytes(const PinBytes&) = delete;
    PinBytes& operator=(const PinBytes&) = delete;

    bool IsValid() const { return m_length > 0; }
    const std::uint8_t* Data() const { return m_bytes.data(); }
    const char* CString() const { return reinterpret_cast<const char*>(m_bytes.data()); }
    int Length() const { return m_length; }
    // Wipes the bytes at once, once the key has them; the value is invalid from then on.
    void Wipe()
    {
        m_bytes.clear();
        m_length = 0;
    }

private:
    WipedArray<kMaxPinLength + 1> m_bytes;
    int m_length = 0;
};
