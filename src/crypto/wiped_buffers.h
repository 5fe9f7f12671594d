// The one wipe facility: buffers and text that may hold a secret (PIN, token, key, account
// secret) are cleansed before their memory is released, on every exit path.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

// Cleanses length bytes at data, in a way the compiler may not drop as a dead store; for memory
// the types below do not own (Qt containers).
void WipeMemory(void* data, std::size_t length);

// Whether length bytes at a and b agree, in a time that does not tell where two secrets differ.
bool EqualInConstantTime(const void* a, const void* b, std::size_t length);

// Overwrites the whole buffer of a string that held a secret and empties it.
inline void WipeString(std::string& text)
{
    text.resize(text.capacity());
    WipeMemory(text.data(), text.size());
    text.clear();
}

// A fixed buffer, zeroed when made and wiped when released, so no exit path leaves a
// PIN, token or key behind.
template <std::size_t N>
struct WipedArray
{
    WipedArray() = default;
    WipedArray(const WipedArray&) = delete;
    WipedArray& operator=(const WipedArray&) = delete;
    ~WipedArray() { WipeMemory(bytes.data(), bytes.size()); }

    std::uint8_t* data() { return bytes.data(); }
    const std::uint8_t* data() const { return bytes.data(); }
    static constexpr std::size_t size() { return N; }
    std::uint8_t& operator[](std::size_t i) { return bytes[i]; }
    const std::uint8_t& operator[](std::size_t i) const { return bytes[i]; }
    void clear() { WipeMemory(bytes.data(), bytes.size()); }

    std::array<std::uint8_t, N> bytes{};
};

// A growable byte buffer wiped (to its capacity) before its memory goes back.
class WipedBytes
{
public:
    WipedBytes() = default;
    explicit WipedBytes(std::size_t size) : m_bytes(size) {}
    WipedBytes(const WipedBytes&) = delete;
    WipedBytes& operator=(const WipedBytes&) = delete;
    // Moving hands the block over; nothing is left behind to wipe.
    WipedBytes(WipedBytes&& other) noexcept : m_bytes(std::move(other.m_bytes)) { other.m_bytes.clear(); }
    WipedBytes& operator=(WipedBytes&& other) noexcept
    {
        if (this != &other) {
            wipe();
            m_bytes = std::move(other.m_bytes);
            other.m_bytes.clear();
        }
        return *this;
    }
    ~WipedBytes() { wipe(); }

    std::uint8_t* data() { return m_bytes.data(); }
    const std::uint8_t* data() const { return m_bytes.data(); }
    std::size_t size() const { return m_bytes.size(); }
    std::uint8_t& operator[](std::size_t i) { return m_bytes[i]; }
    const std::uint8_t& operator[](std::size_t i) const { return m_bytes[i]; }
    const std::vector<std::uint8_t>& vector() const { return m_bytes; }

    void append(const std::uint8_t* data, std::size_t length)
    {
        if (m_bytes.size() + length > m_bytes.capacity()) {
            // Growing would free the old block unwiped: move into a wiped larger one instead.
            std::vector<std::uint8_t> larger;
            larger.reserve((m_bytes.size() + length) * 2);
            larger.assign(m_bytes.begin(), m_bytes.end());
            wipe();
            m_bytes.swap(larger);
        }
        m_bytes.insert(m_bytes.end(), data, data + length);
    }
    void push_back(std::uint8_t byte) { append(&byte, 1); }
    void clear()
    {
        wipe();
        m_bytes.clear();
    }

private:
    void wipe()
    {
        if (m_bytes.capacity() > 0) {
            m_bytes.resize(m_bytes.capacity());
            WipeMemory(m_bytes.data(), m_bytes.size());
        }
    }

    std::vector<std::uint8_t> m_bytes;
};

// Text that held a secret (an account secret on its way to the key), wiped when it goes,
// whichever way its scope is left. Qt text has its own holder on the Qt side, built on WipeMemory.
class WipedString
{
public:
    WipedString() = default;
    explicit WipedString(std::string_view text) : m_text(text) {}
    WipedString(const WipedString&) = delete;
    WipedString& operator=(const WipedString&) = delete;
    ~WipedString() { clear(); }

    const char* c_str() const { return m_text.c_str(); }
    std::size_t size() const { return m_text.size(); }
    bool empty() const { return m_text.empty(); }
    std::string_view view() const { return m_text; }
    // For tidying in place; growing it would leave the old block unwiped.
    std::string& text() { return m_text; }
    void clear()
    {
        WipeMemory(m_text.data(), m_text.capacity());
        m_text.clear();
    }

private:
    std::string m_text;
};

// A plain record (an account list, a code) wiped when it goes.
template <typename T>
struct Wiped
{
    static_assert(std::is_trivially_copyable_v<T>);

    Wiped() = default;
    explicit Wiped(const T& from) : value(from) {}
    Wiped(const Wiped&) = delete;
    Wiped& operator=(const Wiped&) = delete;
    ~Wiped() { wipe(); }

    void wipe() { WipeMemory(&value, sizeof value); }

    T value{};
};
