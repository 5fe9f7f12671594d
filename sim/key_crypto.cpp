// OpenSSL calls behind the key's cryptography.
#include "sim/key_crypto.h"

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/param_build.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <cstdlib>

namespace sim {

namespace {

// Wraps OpenSSL for random bytes, SHA-256, HMAC, AES-256-CBC and ECDH on P-256. Encryption and
// decryption share one helper that leaves padding to the caller, so a padded plaintext goes
// through pkcs7Unpad as a separate step. An EcKeyPair comes from generate(), owns its OpenSSL key
// and hands out the public coordinates, and sharedX() combines its private half with a peer's
// point. The cipher and key-pair code reports failure with an empty optional or a null pointer,
// while a failing random generator ends the process.
constexpr std::size_t kCoordinateSize = 32;
constexpr std::size_t kBlockSize = 16;

std::optional<Bytes> aesCbc(const Bytes& key, const Bytes& iv, const Bytes& input, bool encrypting)
{
    // An empty input passes, since 0 is a whole number of blocks, and gives an empty but present
    // result.
    if (key.size() != 32 || iv.size() != kBlockSize || input.size() % kBlockSize != 0) {
        return std::nullopt;
    }
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(),
                                                                        EVP_CIPHER_CTX_free);
    if (!ctx || EVP_CipherInit_ex(ctx.get(), EVP_aes_256_cbc(), nullptr, key.data(), iv.data(),
                                  encrypting ? 1 : 0) != 1) {
        return std::nullopt;
    }
    // With OpenSSL's default padding a 16-byte plaintext would encrypt to 32 bytes, and decryption
    // would check and strip the padding itself.
    EVP_CIPHER_CTX_set_padding(ctx.get(), 0);
    // The spare block is there because EVP_CipherUpdate may in general write up to one block more
    // than it is given; the resize below cuts the buffer to the bytes really written.
    Bytes output(input.size() + kBlockSize);
    int written = 0;
    int finalWritten = 0;
    if (EVP_CipherUpdate(ctx.get(), output.data(), &written, input.data(), static_cast<int>(input.size())) !=
            1 ||
        EVP_CipherFinal_ex(ctx.get(), output.data() + written, &finalWritten) != 1) {
        // A decryption that fails halfway may already have put plaintext here.
        wipe(output);
        return std::nullopt;
    }
    output.resize(static_cast<std::size_t>(written + finalWritten));
    return output;
}

} // namespace

Bytes randomBytes(std::size_t count)
{
    Bytes out(count);
    if (count > 0 && RAND_bytes(out.data(), static_cast<int>(count)) != 1) {
        // The key has no use without randomness; this never happens on a sane system.
        std::abort();
    }
    return out;
}

Bytes sha256(const std::uint8_t* data, std::size_t size)
{
    Bytes out(SHA256_DIGEST_LENGTH);
    SHA256(data, size, out.data());
    return out;
}

SecretBytes pinHash(const std::uint8_t* pin, std::size_t size)
{
    Bytes hash = sha256(pin, size);
    hash.resize(16);
    return SecretBytes(std::move(hash));
}

Bytes hmac(HashAlgorithm algorithm, const Bytes& key, const std::uint8_t* data, std::size_t size)
{
    const EVP_MD* md = algorithm == HashAlgorithm::Sha1 ? EVP_sha1() : EVP_sha256();
    // Room for the longest digest; the resize leaves 20 bytes for SHA-1 or 32 for SHA-256.
    Bytes out(EVP_MAX_MD_SIZE);
    unsigned int length = 0;
    HMAC(md, key.data(), static_cast<int>(key.size()), data, size, out.data(), &length);
    out.resize(length);
    return out;
}

std::optional<Bytes> aesCbcEncrypt(const Bytes& key, const Bytes& iv, const Bytes& plain)
{
    return aesCbc(key, iv, plain, true);
}

std::optional<Bytes> aesCbcDecrypt(const Bytes& key, const Bytes& iv, const Bytes& cipher)
{
    return aesCbc(key, iv, cipher, false);
}

std::optional<Bytes> pkcs7Unpad(const Bytes& padded)
{
    if (padded.empty() || padded.size() % kBlockSize != 0) {
        return std::nullopt;
    }
    // The last byte tells the padding length, 1 to 16. If a 16-byte block ends in 0x04, its last
    // four bytes must all be 0x04 and 12 bytes remain; a block of sixteen 0x10 bytes unpads to an
    // empty, still valid, result.
    const std::uint8_t pad = padded.back();
    if (pad == 0 || pad > kBlockSize) {
        return std::nullopt;
    }
    for (std::size_t i = padded.size() - pad; i < padded.size(); ++i) {
        if (padded[i] != pad) {
            return std::nullopt;
        }
    }
    return Bytes(padded.begin(), padded.end() - pad);
}

bool equalSecret(const std::uint8_t* a, const std::uint8_t* b, std::size_t size)
{
    // CRYPTO_memcmp reads all the bytes wherever the first difference is, so the time taken does
    // not tell how much matched. Both buffers must hold at least size bytes.
    return CRYPTO_memcmp(a, b, size) == 0;
}

// Defined here so that the header needs no OpenSSL types. The pair owns both the handle and the
// key in it.
struct EcKeyPair::Handle
{
    EVP_PKEY* key = nullptr;
};

EcKeyPair::EcKeyPair(Handle* handle) : m_handle(handle) {}

EcKeyPair::~EcKeyPair()
{
    EVP_PKEY_free(m_handle->key);
    delete m_handle;
}

std::unique_ptr<EcKeyPair> EcKeyPair::generate()
{
    EVP_PKEY* key = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
    if (key == nullptr) {
        return nullptr;
    }
    // The pair takes over the key at once, so the early return below frees it too. The constructor
    // is private, which rules out std::make_unique.
    std::unique_ptr<EcKeyPair> pair(new EcKeyPair(new Handle{key}));
    std::uint8_t point[1 + 2 * kCoordinateSize];
    std::size_t length = 0;
    // Only the uncompressed form is accepted: 0x04, then 32 bytes of x and 32 of y, 65 in total.
    if (EVP_PKEY_get_octet_string_param(key, OSSL_PKEY_PARAM_PUB_KEY, point, sizeof(point), &length) != 1 ||
        length != sizeof(point) || point[0] != 0x04) {
        return nullptr;
    }
    pair->m_x.assign(point + 1, point + 1 + kCoordinateSize);
    pair->m_y.assign(point + 1 + kCoordinateSize, point + sizeof(point));
    return pair;
}

std::optional<SecretBytes> EcKeyPair::sharedX(const Bytes& peerX, const Bytes& peerY) const
{
    if (peerX.size() != kCoordinateSize || peerY.size() != kCoordinateSize) {
        return std::nullopt;
    }
    Bytes point{0x04};
    append(point, peerX);
    append(point, peerY);

    // The raw OpenSSL pointers start out null or are set by a call that may return null, and the
    // free functions accept null, so the single cleanup at the end serves success and failure
    // alike.
    OSSL_PARAM_BLD* builder = OSSL_PARAM_BLD_new();
    OSSL_PARAM* params = nullptr;
    EVP_PKEY* peer = nullptr;
    EVP_PKEY_CTX* fromData = EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr);
    EVP_PKEY_CTX* derive = nullptr;
    std::optional<SecretBytes> result;
    // The chain stops at the first failure, which leaves result empty. The builder refers to the
    // bytes of point until OSSL_PARAM_BLD_to_param copies them, so point must live at least that
    // long.
    if (builder != nullptr && fromData != nullptr &&
        OSSL_PARAM_BLD_push_utf8_string(builder, OSSL_PKEY_PARAM_GROUP_NAME, "prime256v1", 0) == 1 &&
        OSSL_PARAM_BLD_push_octet_string(builder, OSSL_PKEY_PARAM_PUB_KEY, point.data(), point.size()) == 1 &&
        (params = OSSL_PARAM_BLD_to_param(builder)) != nullptr && EVP_PKEY_fromdata_init(fromData) == 1 &&
        EVP_PKEY_fromdata(fromData, &peer, EVP_PKEY_PUBLIC_KEY, params) == 1) {
        derive = EVP_PKEY_CTX_new(m_handle->key, nullptr);
        Bytes secret(kCoordinateSize);
        // Holds the buffer's capacity on the way in and the secret's length on the way out. The
        // secret is the bare x coordinate, with no hash applied.
        std::size_t length = secret.size();
        // derive_set_peer checks that the point lies on the curve.
        if (derive != nullptr && EVP_PKEY_derive_init(derive) == 1 &&
            EVP_PKEY_derive_set_peer(derive, peer) == 1 &&
            EVP_PKEY_derive(derive, secret.data(), &length) == 1 && length == kCoordinateSize) {
            result = SecretBytes(std::move(secret));
        } else {
            wipe(secret);
        }
    }
    EVP_PKEY_CTX_free(derive);
    EVP_PKEY_free(peer);
    EVP_PKEY_CTX_free(fromData);
    OSSL_PARAM_free(params);
    OSSL_PARAM_BLD_free(builder);
    return result;
}

} // namespace sim
