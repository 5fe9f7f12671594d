// Base32 text of OTP secrets and the two small byte codecs the device layer uses.
#pragma once

#include <cstddef>
#include <cstdint>

// Text buffer size Base32Encode needs for length bytes, terminating NUL included.
constexpr std::size_t Base32EncodedSize(std::size_t length)
{
    return 8 * ((length + 4) / 5) + 1;
}

// Writes the padded text of in and a terminating NUL into out
// (at least Base32EncodedSize(length) bytes).
void Base32Encode(const std::uint8_t* in, std::size_t length, char* out);

// Decodes text until its end, the first invalid character or a misplaced "="; the bytes
// decoded so far are the result. *outLength: in the capacity, out the bytes produced.
// One NUL byte is written after them, so out needs capacity + 1 bytes.
void Base32Decode(const char* text, std::size_t textLength, std::uint8_t* out, std::size_t* outLength);

// Turns each pair of hexadecimal digits into a byte (a non-digit counts as 0; a lone last
// digit becomes the high nibble of a last byte). Returns the number of bytes written,
// at most capacity.
std::size_t HexPairsToBytes(const char* text, std::size_t textLength, std::uint8_t* out,
                            std::size_t capacity);

// Reverses the byte order of each 32-bit word of buffer in place.
void SwapWords32(void* buffer, std::size_t wordCount);
