// Big-endian integers in byte buffers: the one byte order of every protocol the host speaks.
#pragma once

#include <cstdint>

namespace hid {

inline std::uint16_t readBe16(const std::uint8_t* p)
{
    return static_cast<std::uint16_t>(p[0] << 8 | p[1]);
}

inline std::uint32_t readBe32(const std::uint8_t* p)
{
    return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

inline void writeBe16(std::uint8_t* p, std::uint16_t value)
{
    p[0] = static_cast<std::uint8_t>(value >> 8);
    p[1] = static_cast<std::uint8_t>(value);
}

inline void writeBe32(std::uint8_t* p, std::uint32_t value)
{
    writeBe16(p, static_cast<std::uint16_t>(value >> 16));
    writeBe16(p + 2, static_cast<std::uint16_t>(value));
}

} // namespace hid
