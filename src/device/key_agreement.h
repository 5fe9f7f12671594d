// The host's half of a P-256 key agreement with the key, and the PIN protocol's uses of the
// agreed secret: AES-256-CBC with a zero IV and HMAC-SHA-256 cut to 16 bytes.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr std::size_t kPublicKeySize = 64;    // x then y
inline constexpr std::size_t kSharedSecretSize = 32; // SHA-256 of the shared point's x
inline constexpr std::size_t kPinAuthSize = 16;
inline constexpr std::size_t kCoseKeySize = 78;

// Makes a fresh P-256 key pair, multiplies the key's public point by its private scalar and
// takes SHA-256 of the product's x as the shared secret. hostPublic receives the host's
// x then y. The EC key and every temporary are destroyed before returning; the result is 0
// or the crypto facade's failure.
int AgreeSharedSecret(const std::uint8_t* keyPublic, std::uint8_t* hostPublic, std::uint8_t* secret);

// Largest record SealRecord takes, and the cipher it can make of it.
inline constexpr std::size_t kMaxSealedRecord = 256;

// Agrees a secret with the key's public point (AgreeSharedSecret), pads record with PKCS#7 to
// whole 16-byte blocks and encrypts it with AES-256-CBC under the secret and iv (null: zero).
// hostPublic receives the host's x then y; cipher (kMaxSealedRecord + 16 bytes) the blocks,
// *cipherLength their length. Returns 0, kResultInvalidArgument for an oversized record, or
// the crypto facade's failure.
int SealRecord(const std::uint8_t* keyPublic, const std::uint8_t* record, std::size_t length,
               const std::uint8_t* iv, std::uint8_t* hostPublic, std::uint8_t* cipher,
               std::size_t* cipherLength);

// The host's public key as the PIN protocol's COSE key (kCoseKeySize bytes at out).
void WriteCoseKey(const std::uint8_t* hostPublic, std::uint8_t* out);

// The key's public point from a getKeyAgreement reply map (CBOR after the status byte).
bool ReadCoseKeyReply(const std::uint8_t* cbor, std::size_t length, std::uint8_t* keyPublic);

// The encrypted PIN/UV token (16 bytes) of a token reply map (CBOR after the status byte).
bool ReadPinTokenReply(const std::uint8_t* cbor, std::size_t length, const std::uint8_t*& encryptedToken);

// AES-256-CBC under the shared secret with an all-zero IV; length a multiple of 16.
int EncryptWithSecret(const std::uint8_t* secret, const std::uint8_t* in, std::size_t length,
                      std::uint8_t* out);
int DecryptWithSecret(const std::uint8_t* secret, const std::uint8_t* in, std::size_t length,
                      std::uint8_t* out);

// The first 16 bytes of HMAC-SHA-256 of message under key.
int PinAuth(const std::uint8_t* key, std::size_t keyLength, const std::uint8_t* message,
            std::size_t messageLength, std::uint8_t* out);
