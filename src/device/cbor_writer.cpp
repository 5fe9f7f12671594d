// CBOR heads and the items built on them.
#include "device/cbor_writer.h"

namespace {

// Encodes CBOR items into a ByteWriter, with head choosing the shortest form for an item's type
// and its value or length. These constants are the low five bits announcing an argument of 1, 2, 4
// or 8 bytes; smaller values sit in those bits directly. Nothing here reports failure, so the
// caller must ask the ByteWriter whether it overflowed.
constexpr std::uint8_t kOneByteArgument = 24;
constexpr std::uint8_t kTwoByteArgument = 25;
constexpr std::uint8_t kFourByteArgument = 26;
constexpr std::uint8_t kEightByteArgument = 27;

} // namespace

void CborWriter::head(std::uint8_t majorType, std::uint64_t argument)
{
    // The type fills the top three bits: a text of 5 bytes starts with 65, one of 100 bytes with
    // 78 64.
    const auto initial = static_cast<std::uint8_t>(majorType << 5);
    if (argument < kOneByteArgument) {
        m_out.put(static_cast<std::uint8_t>(initial | argument));
    } else if (argument <= 0xFF) {
        m_out.put(initial | kOneByteArgument);
        m_out.put(static_cast<std::uint8_t>(argument));
    } else if (argument <= 0xFFFF) {
        m_out.put(initial | kTwoByteArgument);
        m_out.put16(static_cast<std::uint16_t>(argument));
    } else if (argument <= 0xFFFFFFFF) {
        m_out.put(initial | kFourByteArgument);
        m_out.put32(static_cast<std::uint32_t>(argument));
    } else {
        m_out.put(initial | kEightByteArgument);
        // The high half goes first, as CBOR arguments are big-endian.
        m_out.put32(static_cast<std::uint32_t>(argument >> 32));
        m_out.put32(static_cast<std::uint32_t>(argument));
    }
}

void CborWriter::integer(std::int64_t value)
{
    if (value >= 0) {
        head(kMajorUnsigned, static_cast<std::uint64_t>(value));
    } else {
        // -1 - value, without overflow for the smallest value.
        head(kMajorNegative, ~static_cast<std::uint64_t>(value));
    }
}

void CborWriter::byteString(const std::uint8_t* bytes, std::size_t length)
{
    head(kMajorBytes, length);
    m_out.putBytes(bytes, length);
}

void CborWriter::byteStringWithLengthByte(const std::uint8_t* bytes, std::uint8_t length)
{
    // Bypasses head to keep the wide form: 16 bytes start with 58 10, where byteString would write
    // 50.
    m_out.put((kMajorBytes << 5) | kOneByteArgument);
    m_out.put(length);
    m_out.putBytes(bytes, length);
}

void CborWriter::textString(const char* text, std::size_t length)
{
    head(kMajorText, length);
    m_out.putBytes(text, length);
}
