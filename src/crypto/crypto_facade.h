// Digests, HMAC, AES-CBC, block padding, P-256 key agreement and random bytes behind
// numeric algorithm codes and the facade's own result codes, which device commands
// return unchanged.
#pragma once

#include <cstddef>
#include <cstdint>

// Result codes. 0 is success.
inline constexpr int kCryptoOk = 0;
inline constexpr int kCryptoErrNoMemory = static_cast<int>(0xE0600002u);
// The primitive failed: point not on the curve, key generation, export or agreement failed.
inline constexpr int kCryptoErrPrimitive = static_cast<int>(0xE0600003u);
inline constexpr int kCryptoErrBlockLength = static_cast<int>(0xE0600004u);
// Output buffer too small; the needed length is returned in the length argument.
inline constexpr int kCryptoErrBufferTooSmall = static_cast<int>(0xE0600005u);
// Null pointer, zero length, unsupported code, or an HMAC output buffer that is too small.
inline constexpr int kCryptoErrInvalidArg = static_cast<int>(0xE0600007u);
inline constexpr int kCryptoErrNotImplemented = static_cast<int>(0xE0600013u);

// Digest algorithm codes.
inline constexpr std::uint32_t kDigestMd5 = 0x80000001;
inline constexpr std::uint32_t kDigestSha1 = 0x80000002;
inline constexpr std::uint32_t kDigestSha256 = 0x80000003;
inline constexpr std::uint32_t kDigestSha384 = 0x80000004;
inline constexpr std::uint32_t kDigestSha512 = 0x80000005;
inline constexpr std::uint32_t kDigestSm3 = 0x80000006;
inline constexpr std::uint32_t kDigestMd5Sha1 = 0x80000007;
inline constexpr std::uint32_t kDigestRipemd160 = 0x80000008;
inline constexpr std::uint32_t kDigestSha3_224 = 0x80000009;
inline constexpr std::uint32_t kDigestSha3_256 = 0x8000000A;
inline constexpr std::uint32_t kDigestSha3_384 = 0x8000000B;
inline constexpr std::uint32_t kDigestSha3_512 = 0x8000000C;
inline constexpr std::uint32_t kDigestKeccak224 = 0x8000000D;
inline constexpr std::uint32_t kDigestKeccak256 = 0x8000000E;
inline constexpr std::uint32_t kDigestKeccak384 = 0x8000000F;
inline constexpr std::uint32_t kDigestKeccak512 = 0x80000010;
// Data passed through unchanged.
inline constexpr std::uint32_t kDigestNone = 0x800000FF;

// Longest digest any code produces (the pass-through code excepted).
inline constexpr std::size_t kCryptoMaxDigestSize = 64;

// Cipher type codes. Only the AES sizes are provided; all use CBC without padding.
inline constexpr std::uint32_t kCipherAes128 = 8;
inline constexpr std::uint32_t kCipherAes192 = 16;
inline constexpr std::uint32_t kCipherAes256 = 32;
inline constexpr std::size_t kCryptoBlockSize = 16;
inline constexpr std::size_t kCryptoIvSize = 16;

// Padding scheme codes.
// Schemes 0, 1, 2 and 9 fill exactly one block (1, 2 and 9 with at least eight filler bytes);
// 5 and 128 pad any length, 5 with a block of 1 to 255 bytes.
inline constexpr std::uint32_t kPadZeroLeft = 0;        // data right-aligned in a zeroed block
inline constexpr std::uint32_t kPadPkcs1Type1 = 1;      // 00 01 FF..FF 00 data
inline constexpr std::uint32_t kPadPkcs1Type2 = 2;      // 00 02 random non-zero bytes 00 data
inline constexpr std::uint32_t kPadPkcs7 = 5;           // n bytes of value n
inline constexpr std::uint32_t kPadPkcs1Type1Alias = 9; // same layout as kPadPkcs1Type1
inline constexpr std::uint32_t kPadBit = 128;           // 0x80 then zero bytes

// Curve identifiers.
inline constexpr int kCurveSm2 = 2;
inline constexpr int kCurveP192 = 257;
inline constexpr int kCurveP224 = 258;
inline constexpr int kCurveP256 = 259;
inline constexpr int kCurveP384 = 260;
inline constexpr int kCurveP521 = 261;
inline constexpr int kCurveSecp192k1 = 273;
inline constexpr int kCurveSecp224k1 = 274;
inline constexpr int kCurveSecp256k1 = 275;

// Field size in bytes of a P-256 key: private key and each public coordinate.
inline constexpr std::size_t kP256FieldSize = 32;

// Opaque key object on one curve.
struct EcKey;

// Writes the digest of data into out (room for the digest size). Returns the number of
// bytes written, 0 for an unsupported code or a null argument. With kDigestNone the data
// is copied and the result is its length (0 when longer than kCryptoMaxDigestSize).
std::uint8_t CryptoDigest(std::uint32_t algorithm, const std::uint8_t* data, std::size_t length,
                          std::uint8_t* out);

// HMAC with the digest's block size; a key longer than the block is digested first.
// *outLength: in the capacity, out the digest size. A null out only reports the size.
// Empty message, null length pointer or capacity below the digest size: kCryptoErrInvalidArg.
int CryptoHmac(std::uint32_t algorithm, const std::uint8_t* key, std::size_t keyLength,
               const std::uint8_t* message, std::size_t messageLength, std::uint8_t* out,
               std::size_t* outLength);

// AES-CBC without padding. iv is 16 bytes or null (all zero) and is never modified.
// *outLength: in the capacity, out the length (equal to inLength). The block-length check
// comes before the capacity report; a null out only reports the length.
int CryptoEncrypt(std::uint32_t cipher, const std::uint8_t* key, const std::uint8_t* iv,
                  const std::uint8_t* in, std::size_t inLength, std::uint8_t* out, std::size_t* outLength);
int CryptoDecrypt(std::uint32_t cipher, const std::uint8_t* key, const std::uint8_t* iv,
                  const std::uint8_t* in, std::size_t inLength, std::uint8_t* out, std::size_t* outLength);

// Pads in to the block size under a scheme. out may be the same buffer as in.
// *outLength: in the capacity, out the padded length; a null out only reports the length,
// a capacity below it gives kCryptoErrBufferTooSmall.
int CryptoPad(const std::uint8_t* in, std::size_t inLength, std::uint32_t scheme, std::size_t blockSize,
              std::uint8_t* out, std::size_t* outLength);

// Prepares a key object on a curve; the key pair is generated by EcKeyExport.
int EcKeyCreate(int curve, EcKey** out);

// Generates a fresh key pair and exports it: privateKey gets the field size in bytes
// (big-endian, left-padded with zeros), publicKey gets x then y, each field size bytes.
int EcKeyExport(EcKey* key, std::uint8_t* privateKey, std::uint8_t* publicKey);

// Multiplies the peer's point (x then y) by privateKey (field size bytes) and writes the
// product's x then y (2 x field size bytes). A peer point off the curve: kCryptoErrPrimitive.
int EcdhSharedPoint(EcKey* key, const std::uint8_t* privateKey, const std::uint8_t* peerPublicKey,
                    std::uint8_t* out);

// Clears and frees the key object and sets *key to null.
int EcKeyDestroy(EcKey** key);

// Fills out with bytes from the system's random generator.
int CryptoRandom(std::uint8_t* out, std::size_t length);
