// Reads the CBOR items of a key's CTAP2 replies, never beyond the bytes it was given:
// whatever the key sends, a read either yields a whole item or fails.
#pragma once

#include <cstddef>
#include <cstdint>

class CborReader
{
public:
    CborReader(const std::uint8_t* data, std::size_t length) : m_data(data), m_length(length) {}

    // Each read takes one item of its type; on failure the position is unspecified and
    // the caller gives up on the reply.
    bool readMapSize(std::size_t& count);
    bool readArraySize(std::size_t& count);
    bool readUnsigned(std::uint64_t& value);
    bool readInt(std::int64_t& value); // unsigned or negative integer
    bool readByteString(const std::uint8_t*& bytes, std::size_t& length);
    bool readTextString(const char*& text, std::size_t& length);
    // Skips one item of any type (containers with their contents, nested a few levels).
    bool skip();

    // With the reader just after a map header of count entries, moves to the value of the
    // entry whose key is the integer key. False when the map has no such entry.
    bool findKey(std::size_t count, std::int64_t key);

    std::size_t position() const { return m_position; }

private:
    bool readHead(std::uint8_t& majorType, std::uint64_t& argument);
    bool readString(std::uint8_t majorType, const std::uint8_t*& bytes, std::size_t& length);
    bool skipNested(int depth);

    const std::uint8_t* m_data;
    std::size_t m_length;
    std::size_t m_position = 0;
};
