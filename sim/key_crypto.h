// The key's own cryptography, straight on OpenSSL: it shares no code with the host's
// crypto facade, so that a mistake on one side cannot cancel out on the other.
#pragma once

#include "sim/bytes.h"

#include <memory>
#include <optional>

namespace sim {

enum class HashAlgorithm
{
    Sha1,
    Sha256,
};

Bytes randomBytes(std::size_t count);
Bytes sha256(const std::uint8_t* data, std::size_t size);
inline Bytes sha256(const Bytes& data)
{
    return sha256(data.data(), data.size());
}
Bytes hmac(HashAlgorithm algorithm, const Bytes& key, const std::uint8_t* data, std::size_t size);
inline Bytes hmac(HashAlgorithm algorithm, const Bytes& key, const Bytes& data)
{
    return hmac(algorithm, key, data.data(), data.size());
}

// What PIN protocol 1 keeps of a PIN: the first 16 bytes of its SHA-256.
SecretBytes pinHash(const std::uint8_t* pin, std::size_t size);

// AES-256-CBC without padding: the input must be whole blocks. Nothing on bad sizes.
std::optional<Bytes> aesCbcEncrypt(const Bytes& key, const Bytes& iv, const Bytes& plain);
std::optional<Bytes> aesCbcDecrypt(const Bytes& key, const Bytes& iv, const Bytes& cipher);
// Removes PKCS#7 padding of 16-byte blocks; nothing when the padding is malformed.
std::optional<Bytes> pkcs7Unpad(const Bytes& padded);

// Constant-time comparison of two byte runs of the same length.
bool equalSecret(const std::uint8_t* a, const std::uint8_t* b, std::size_t size);

// A P-256 key pair of the key: the CTAP2 key agreement key, or the per-write key
// for the encrypted account and slot writes.
class EcKeyPair
{
public:
    static std::unique_ptr<EcKeyPair> generate();
    ~EcKeyPair();
    EcKeyPair(const EcKeyPair&) = delete;
    EcKeyPair& operator=(const EcKeyPair&) = delete;

    const Bytes& x() const { return m_x; }
    const Bytes& y() const { return m_y; }

    // x coordinate of the shared point with the peer's public point; nothing when the
    // peer's point is not on the curve.
    std::optional<SecretBytes> sharedX(const Bytes& peerX, const Bytes& peerY) const;

private:
    struct Handle;
    explicit EcKeyPair(Handle* handle);
    Handle* m_handle;
    Bytes m_x;
    Bytes m_y;
};

} // namespace sim
