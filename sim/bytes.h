// Byte buffers of the simulated key: big-endian helpers and a buffer that wipes itself.
#pragma once

#include <openssl/crypto.h>

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <vector>

namespace sim {

using Bytes = std::vector<std::uint8_t>;

// Holds key material, PINs and account secrets; the bytes are cleansed on destruction.
class SecretBytes
{
public:
    SecretBytes() = default;
    // Takes the buffer over without a copy when the caller moves it in. A caller that passes an
    // lvalue keeps its own copy, which this class does not wipe.
    explicit SecretBytes(Bytes bytes) : m_bytes(std::move(bytes)) {}
    SecretBytes(const std::uint8_t* data, std::size_t size) : m_bytes(data, data + size) {}
    SecretBytes(const SecretBytes& other) = default;
    SecretBytes(SecretBytes&& other) noexcept : m_bytes(std::move(other.m_bytes)) { other.m_bytes.clear(); }
    SecretBytes& operator=(const SecretBytes& other)
    {
        if (this != &other) {
            // The old bytes are wiped first, since assigning to the vector may free its buffer
            // without clearing it.
            wipe();
            m_bytes = other.m_bytes;
        }
        return *this;
    }
    SecretBytes& operator=(SecretBytes&& other) noexcept
    {
        if (this != &other) {
            wipe();
            m_bytes = std::move(other.m_bytes);
            other.m_bytes.clear();
        }
        return *this;
    }
    ~SecretBytes() { wipe(); }

    void wipe()
    {
        // Cleansing must come before clear(), which drops the size but leaves the bytes in memory.
        // OPENSSL_cleanse is used because a plain memset on a dying buffer may be optimised away.
        if (!m_bytes.empty()) {
            OPENSSL_cleanse(m_bytes.data(), m_bytes.size());
        }
        m_bytes.clear();
    }

    const Bytes& bytes() const { return m_bytes; }
    const std::uint8_t* data() const { return m_bytes.data(); }
    std::size_t size() const { return m_bytes.size(); }
    bool empty() const { return m_bytes.empty(); }
    bool operator==(const SecretBytes& other) const { return m_bytes == other.m_bytes; }

private:
    Bytes m_bytes;
};

inline void wipe(Bytes& bytes)
{
    if (!bytes.empty()) {
        OPENSSL_cleanse(bytes.data(), bytes.size());
    }
    bytes.clear();
}

inline void appendU16(Bytes& out, std::uint16_t value)
{
    out.push_back(static_cast<std::uint8_t>(value >> 8));
    out.push_back(static_cast<std::uint8_t>(value));
}

inline void appendU32(Bytes& out, std::uint32_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8) {
        out.push_back(static_cast<std::uint8_t>(value >> shift));
    }
}

// The two arguments must be different buffers: a vector cannot insert a range of itself.
inline void append(Bytes& out, const Bytes& more)
{
    out.insert(out.end(), more.begin(), more.end());
}

// The read helpers do no bounds checks; the caller must ensure that 2, 4 or 8 bytes are readable.
inline std::uint16_t readU16(const std::uint8_t* p)
{
    return static_cast<std::uint16_t>(p[0] << 8 | p[1]);
}

inline std::uint32_t readU32(const std::uint8_t* p)
{
    // Widened before shifting, because a byte of 0x80 or more moved up by 24 would not fit a
    // signed int.
    return static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16 |
           static_cast<std::uint32_t>(p[2]) << 8 | p[3];
}

inline std::uint64_t readU64(const std::uint8_t* p)
{
    return static_cast<std::uint64_t>(readU32(p)) << 32 | readU32(p + 4);
}

} // namespace sim
