// A fixed working buffer for anything that may hold a secret: zeroed when made, wiped
// when released, so no exit path leaves a PIN, token or key behind.
#pragma once

#include <openssl/crypto.h>

#include <cstddef>
#include <cstdint>

template <std::size_t N>
struct WipedBuffer
{
    static constexpr std::size_t kSize = N;

    WipedBuffer() = default;
    WipedBuffer(const WipedBuffer&) = delete;
    WipedBuffer& operator=(const WipedBuffer&) = delete;
    ~WipedBuffer() { OPENSSL_cleanse(bytes, N); }

    std::uint8_t bytes[N] = {};
};
