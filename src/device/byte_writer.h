// Appends request bytes to a fixed buffer and remembers when they did not fit, so a
// builder never writes past its buffer and reports an overflow once at the end.
#pragma once

#include "hid/big_endian.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

class ByteWriter
{
public:
    ByteWriter(std::uint8_t* buffer, std::size_t capacity) : m_buffer(buffer), m_capacity(capacity) {}

    void put(std::uint8_t value) { putBytes(&value, 1); }
    void put16(std::uint16_t value)
    {
        std::uint8_t bytes[2];
        hid::writeBe16(bytes, value);
        putBytes(bytes, sizeof bytes);
    }
    void put32(std::uint32_t value)
    {
        std::uint8_t bytes[4];
        hid::writeBe32(bytes, value);
        putBytes(bytes, sizeof bytes);
    }
    void putBytes(const void* data, std::size_t length)
    {
        if (length > m_capacity - m_length) {
            m_overflow = true;
            return;
        }
        if (length > 0) {
            std::memcpy(m_buffer + m_length, data, length);
        }
        m_length += length;
    }
    void putZeros(std::size_t count)
    {
        for (std::size_t i = 0; i < count; ++i) {
            put(0);
        }
    }

    std::size_t length() const { return m_length; }
    int intLength() const { return static_cast<int>(m_length); }
    bool overflowed() const { return m_overflow; }

private:
    std::uint8_t* m_buffer;
    std::size_t m_capacity;
    std::size_t m_length = 0;
    bool m_overflow = false;
};
