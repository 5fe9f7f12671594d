// Message digests by algorithm code, and HMAC built on them with the block sizes the
// codes define (so that long keys are digested exactly where the key expects it).
#include "crypto/crypto_facade.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <span>

namespace {

// One row per supported code: OpenSSL's name for the digest, its output size and the block size
// HMAC pads keys to, both in bytes. For SHA-3 the block is 200 minus twice the digest size, so
// SHA3-256 has 200 - 64 = 136.
struct DigestKind
{
    std::uint32_t code;
    const char* name;
    std::size_t size;
    std::size_t blockSize;
};

// Pre-standard Keccak is absent: OpenSSL 3.0 has no provider for it.
constexpr DigestKind kDigests[] = {
    {kDigestMd5, "MD5", 16, 64},
    {kDigestSha1, "SHA1", 20, 64},
    {kDigestSha256, "SHA256", 32, 64},
    {kDigestSha384, "SHA384", 48, 128},
    {kDigestSha512, "SHA512", 64, 128},
    {kDigestSm3, "SM3", 32, 64},
    {kDigestMd5Sha1, "MD5-SHA1", 36, 64},
    {kDigestRipemd160, "RIPEMD160", 20, 64},
    {kDigestSha3_224, "SHA3-224", 28, 200 - 2 * 28},
    {kDigestSha3_256, "SHA3-256", 32, 200 - 2 * 32},
    {kDigestSha3_384, "SHA3-384", 48, 200 - 2 * 48},
    {kDigestSha3_512, "SHA3-512", 64, 200 - 2 * 64},
};

// The largest block in the table, 144 bytes for SHA3-224. CryptoHmac sizes its stack buffers by
// it, so a new row with a larger block must raise it.
constexpr std::size_t kMaxBlockSize = 200 - 2 * 28;

// Null for a code without a row, which includes kDigestNone and the Keccak codes.
const DigestKind* findDigest(std::uint32_t code)
{
    const auto* found = std::find_if(std::begin(kDigests), std::end(kDigests),
                                     [code](const DigestKind& kind) { return kind.code == code; });
    return found == std::end(kDigests) ? nullptr : found;
}

struct MdDeleter
{
    void operator()(EVP_MD* md) const { EVP_MD_free(md); }
};
struct MdCtxDeleter
{
    void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};
using MdPtr = std::unique_ptr<EVP_MD, MdDeleter>;
using MdCtxPtr = std::unique_ptr<EVP_MD_CTX, MdCtxDeleter>;

// Gives an empty pointer when OpenSSL's loaded providers do not offer the digest, so callers must
// test the result.
MdPtr fetchDigest(const DigestKind& kind)
{
    return MdPtr(EVP_MD_fetch(nullptr, kind.name, nullptr));
}

// Digest of the concatenation of parts; out needs the digest size.
bool digestParts(const EVP_MD* md, std::initializer_list<std::span<const std::uint8_t>> parts,
                 std::uint8_t* out)
{
    MdCtxPtr ctx(EVP_MD_CTX_new());
    if (!ctx || EVP_DigestInit_ex2(ctx.get(), md, nullptr) != 1) {
        return false;
    }
    for (const auto& part : parts) {
        // Empty parts are skipped, so a part with a null pointer and zero length never reaches
        // OpenSSL.
        if (!part.empty() && EVP_DigestUpdate(ctx.get(), part.data(), part.size()) != 1) {
            return false;
        }
    }
    return EVP_DigestFinal_ex(ctx.get(), out, nullptr) == 1;
}

} // namespace

std::uint8_t CryptoDigest(std::uint32_t algorithm, const std::uint8_t* data, std::size_t length,
                          std::uint8_t* out)
{
    if (data == nullptr || out == nullptr) {
        return 0;
    }
    if (algorithm == kDigestNone) {
        // Callers size out for the longest digest; a longer pass-through would overrun it.
        if (length > kCryptoMaxDigestSize) {
            return 0;
        }
        // memmove, unlike memcpy, allows data and out to overlap.
        std::memmove(out, data, length);
        return static_cast<std::uint8_t>(length);
    }
    const DigestKind* kind = findDigest(algorithm);
    if (kind == nullptr) {
        return 0;
    }
    MdPtr md = fetchDigest(*kind);
    if (!md || !digestParts(md.get(), {{data, length}}, out)) {
        return 0;
    }
    // The table's largest size is 64, so the cast to one byte loses nothing.
    return static_cast<std::uint8_t>(kind->size);
}

int CryptoHmac(std::uint32_t algorithm, const std::uint8_t* key, std::size_t keyLength,
               const std::uint8_t* message, std::size_t messageLength, std::uint8_t* out,
               std::size_t* outLength)
{
    // The code is looked up before the size query, so asking for the size of an unsupported digest
    // fails too. kDigestNone has no row and is refused for HMAC.
    const DigestKind* kind = findDigest(algorithm);
    if (kind == nullptr || outLength == nullptr) {
        return kCryptoErrInvalidArg;
    }
    if (out == nullptr) {
        *outLength = kind->size;
        return kCryptoOk;
    }
    // Checked after the size query, which therefore needs no message.
    if (message == nullptr || messageLength == 0) {
        return kCryptoErrInvalidArg;
    }
    if (*outLength < kind->size) {
        *outLength = kind->size;
        return kCryptoErrInvalidArg;
    }
    MdPtr md = fetchDigest(*kind);
    if (!md) {
        return kCryptoErrInvalidArg;
    }
    // A null key counts as an empty one, whatever length came with it.
    if (key == nullptr) {
        keyLength = 0;
    }

    // Zero-filled because HMAC extends a short key, or the digest of a long one, with zeros up to
    // the block size.
    std::uint8_t paddedKey[kMaxBlockSize] = {};
    std::uint8_t keyPad[kMaxBlockSize];
    std::uint8_t inner[kCryptoMaxDigestSize];
    const std::size_t block = kind->blockSize;
    bool ok = true;
    // Only a key longer than the block is digested. With SHA-256 a 64-byte key is used as it is,
    // while a 65-byte key becomes its 32-byte digest followed by 32 zeros.
    if (keyLength > block) {
        ok = digestParts(md.get(), {{key, keyLength}}, paddedKey);
    } else if (keyLength > 0) {
        std::memcpy(paddedKey, key, keyLength);
    }

    if (ok) {
        for (std::size_t i = 0; i < block; ++i) {
            keyPad[i] = paddedKey[i] ^ 0x36;
        }
        // Inner pass: the digest of the key block XORed with 0x36, followed by the message.
        ok = digestParts(md.get(), {{keyPad, block}, {message, messageLength}}, inner);
    }
    if (ok) {
        for (std::size_t i = 0; i < block; ++i) {
            keyPad[i] = paddedKey[i] ^ 0x5C;
        }
        // Outer pass: the digest of the key block XORed with 0x5C, followed by the inner digest.
        // Only this pass writes to out.
        ok = digestParts(md.get(), {{keyPad, block}, {inner, kind->size}}, out);
    }
    // The wipes stand before the result check, so key material leaves the stack on failure as well
    // as on success.
    OPENSSL_cleanse(paddedKey, sizeof paddedKey);
    OPENSSL_cleanse(keyPad, sizeof keyPad);
    OPENSSL_cleanse(inner, sizeof inner);
    if (!ok) {
        OPENSSL_cleanse(out, kind->size);
        return kCryptoErrPrimitive;
    }
    *outLength = kind->size;
    return kCryptoOk;
}
