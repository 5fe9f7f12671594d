// Base32 text (RFC 4648 alphabet, upper case only) of OTP secrets.
#include "crypto/base32.h"

#include <openssl/crypto.h>

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";
constexpr unsigned kBitsPerChar = 5;

// Value of a Base32 character, or -1 for anything else ("=" included).
int charValue(char c)
{
    if (c >= 'A' && c <= 'Z') {
        return c - 'A';
    }
    if (c >= '2' && c <= '7') {
        return c - '2' + 26;
    }
    return -1;
}

// Collects decoded bytes up to a capacity and drops the rest.
class ByteSink
{
public:
    ByteSink(std::uint8_t* out, std::size_t capacity) : m_out(out), m_capacity(capacity) {}
    void put(std::uint8_t byte)
    {
        if (m_written < m_capacity) {
            m_out[m_written++] = byte;
        }
    }
    std::size_t written() const { return m_written; }

private:
    std::uint8_t* m_out;
    std::size_t m_capacity;
    std::size_t m_written = 0;
};

} // namespace

void Base32Encode(const std::uint8_t* in, std::size_t length, char* out)
{
    if (out == nullptr) {
        return;
    }
    std::size_t pos = 0;
    if (in != nullptr) {
        std::uint32_t bits = 0;
        unsigned pending = 0;
        for (std::size_t i = 0; i < length; ++i) {
            bits = (bits << 8) | in[i];
            pending += 8;
            while (pending >= kBitsPerChar) {
                pending -= kBitsPerChar;
                out[pos++] = kAlphabet[(bits >> pending) & 0x1F];
            }
        }
        if (pending > 0) {
            out[pos++] = kAlphabet[(bits << (kBitsPerChar - pending)) & 0x1F];
        }
        OPENSSL_cleanse(&bits, sizeof bits);
    }
    while (pos % 8 != 0) {
        out[pos++] = '=';
    }
    out[pos] = '\0';
}

// Characters are read as one stream of 5-bit values; every 8 bits complete a byte, so a group
// of 2, 4, 5, 7 or 8 characters gives 1 to 5 bytes and a lone trailing character gives none.
// Padding can only close the text, so a "=" ends decoding just as an invalid character does,
// whether or not it stands where padding may.
void Base32Decode(const char* text, std::size_t textLength, std::uint8_t* out, std::size_t* outLength)
{
    if (outLength == nullptr) {
        return;
    }
    if (out == nullptr) {
        *outLength = 0;
        return;
    }
    ByteSink sink(out, text != nullptr ? *outLength : 0);
    std::uint32_t bits = 0;
    unsigned pending = 0;
    // The whole text is scanned even once the capacity is reached.
    for (std::size_t i = 0; text != nullptr && i < textLength; ++i) {
        const int value = charValue(text[i]);
        if (value < 0) {
            break;
        }
        bits = (bits << kBitsPerChar) | static_cast<std::uint32_t>(value);
        pending += kBitsPerChar;
        if (pending >= 8) {
            pending -= 8;
            sink.put(static_cast<std::uint8_t>(bits >> pending));
        }
    }
    OPENSSL_cleanse(&bits, sizeof bits);
    *outLength = sink.written();
    out[sink.written()] = 0;
}
