// Writes the CBOR items of the CTAP2 messages a key is sent, the counterpart of CborReader:
// shortest heads, except where a message's fixed layout asks for a wider one.
#pragma once

#include "device/byte_writer.h"

#include <cstddef>
#include <cstdint>

class CborWriter
{
public:
    explicit CborWriter(ByteWriter& out) : m_out(out) {}

    void map(std::size_t entries) { head(kMajorMap, entries); }
    void integer(std::int64_t value);
    void byteString(const std::uint8_t* bytes, std::size_t length);
    // A byte string whose length always takes the byte after the head, as the PIN
    // protocol's fixed-size messages carry even their 16-byte strings.
    void byteStringWithLengthByte(const std::uint8_t* bytes, std::uint8_t length);
    void textString(const char* text, std::size_t length);

private:
    static constexpr std::uint8_t kMajorUnsigned = 0;
    static constexpr std::uint8_t kMajorNegative = 1;
    static constexpr std::uint8_t kMajorBytes = 2;
    static constexpr std::uint8_t kMajorText = 3;
    static constexpr std::uint8_t kMajorMap = 5;

    void head(std::uint8_t majorType, std::uint64_t argument);

    ByteWriter& m_out;
};
