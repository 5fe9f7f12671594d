// Buffers that may hold secrets on their way to or from a key, wiped when they go.
#pragma once

#include <openssl/crypto.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace hid {

// A fixed buffer, zeroed when made and wiped when released, so no exit path leaves a
// PIN, token or key behind.
template <std::size_t N>
struct WipedArray
{
    WipedArray() = default;
    WipedArray(const WipedArray&) = delete;
    WipedArray& operator=(const WipedArray&) = delete;
    ~WipedArray() { OPENSSL_cleanse(bytes.data(), bytes.size()); }

    std::uint8_t* data() { return bytes.data(); }
    const std::uint8_t* data() const { return bytes.data(); }
    static constexpr std::size_t size() { return N; }
    std::uint8_t& operator[](std::size_t i) { return bytes[i]; }
    const std::uint8_t& operator[](std::size_t i) const { return bytes[i]; }
    void clear() { bytes.fill(0); }

    std::array<std::uint8_t, N> bytes{};
};

// A growable byte buffer wiped (to its capacity) before its memory goes back.
class WipedBytes
{
public:
    WipedBytes() = default;
    explicit WipedBytes(std::size_t size) : bytes_(size) {}
    WipedBytes(const WipedBytes&) = delete;
    WipedBytes& operator=(const WipedBytes&) = delete;
    // Moving hands the block over; nothing is left behind to wipe.
    WipedBytes(WipedBytes&& other) noexcept : bytes_(std::move(other.bytes_)) { other.bytes_.clear(); }
    WipedBytes& operator=(WipedBytes&& other) noexcept
    {
        if (this != &other) {
            wipe();
            bytes_ = std::move(other.bytes_);
            other.bytes_.clear();
        }
        return *this;
    }
    ~WipedBytes() { wipe(); }

    std::uint8_t* data() { return bytes_.data(); }
    const std::uint8_t* data() const { return bytes_.data(); }
    std::size_t size() const { return bytes_.size(); }
    std::uint8_t& operator[](std::size_t i) { return bytes_[i]; }
    const std::uint8_t& operator[](std::size_t i) const { return bytes_[i]; }
    const std::vector<std::uint8_t>& vector() const { return bytes_; }

    void append(const std::uint8_t* data, std::size_t length)
    {
        if (bytes_.size() + length > bytes_.capacity()) {
            // Growing would free the old block unwiped: move into a wiped larger one instead.
            std::vector<std::uint8_t> larger;
            larger.reserve((bytes_.size() + length) * 2);
            larger.assign(bytes_.begin(), bytes_.end());
            wipe();
            bytes_.swap(larger);
        }
        bytes_.insert(bytes_.end(), data, data + length);
    }
    void push_back(std::uint8_t byte) { append(&byte, 1); }
    void clear()
    {
        wipe();
        bytes_.clear();
    }

private:
    void wipe()
    {
        if (bytes_.capacity() > 0) {
            bytes_.resize(bytes_.capacity());
            OPENSSL_cleanse(bytes_.data(), bytes_.size());
        }
    }

    std::vector<std::uint8_t> bytes_;
};

} // namespace hid
