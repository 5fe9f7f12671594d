// AES in CBC mode without padding, by cipher type code.
#include "crypto/crypto_facade.h"

#include <openssl/evp.h>

#include <climits>
#include <memory>

namespace {

// Null marks a code without a cipher here; runCbc turns it into kCryptoErrInvalidArg before
// anything is fetched.
const char* cbcCipherName(std::uint32_t cipher)
{
    switch (cipher) {
    case kCipherAes128:
        return "AES-128-CBC";
    case kCipherAes192:
        return "AES-192-CBC";
    case kCipherAes256:
        return "AES-256-CBC";
    default:
        return nullptr;
    }
}

struct CipherDeleter
{
    void operator()(EVP_CIPHER* cipher) const { EVP_CIPHER_free(cipher); }
};
// Freeing the context also wipes its key schedule.
struct CipherCtxDeleter
{
    void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};

// Shared body of both directions. The key has no length argument: it must hold the 16, 24 or 32
// bytes that the cipher code implies.
int runCbc(bool encrypt, std::uint32_t cipher, const std::uint8_t* key, const std::uint8_t* iv,
           const std::uint8_t* in, std::size_t inLength, std::uint8_t* out, std::size_t* outLength)
{
    const char* name = cbcCipherName(cipher);
    // The INT_MAX limit keeps the cast to int in EVP_CipherUpdate from changing the length.
    if (name == nullptr || key == nullptr || in == nullptr || outLength == nullptr || inLength == 0 ||
        inLength > INT_MAX) {
        return kCryptoErrInvalidArg;
    }
    // Without padding only whole blocks can be processed, so 20 bytes are refused here even when
    // the caller merely asks for the length.
    if (inLength % kCryptoBlockSize != 0) {
        return kCryptoErrBlockLength;
    }
    if (out == nullptr) {
        *outLength = inLength;
        return kCryptoOk;
    }
    // The needed length is stored before failing, so the caller can allocate that much and call
    // again.
    if (*outLength < inLength) {
        *outLength = inLength;
        return kCryptoErrBufferTooSmall;
    }

    std::unique_ptr<EVP_CIPHER, CipherDeleter> algorithm(EVP_CIPHER_fetch(nullptr, name, nullptr));
    if (!algorithm) {
        return kCryptoErrNotImplemented;
    }
    std::unique_ptr<EVP_CIPHER_CTX, CipherCtxDeleter> ctx(EVP_CIPHER_CTX_new());
    if (!ctx) {
        return kCryptoErrNoMemory;
    }

    // OpenSSL keeps its own copy of the IV, so the caller's buffer is left as it was.
    static constexpr std::uint8_t kZeroIv[kCryptoIvSize] = {};
    int written = 0;
    int finalWritten = 0;
    // The steps run in this order and stop at the first failure. Padding is switched off after the
    // init that sets up the context; left on, encrypting 16 bytes would produce 32 and overrun an
    // out of inLength bytes. With whole blocks and no padding, the final step adds no bytes.
    const bool ok = EVP_CipherInit_ex2(ctx.get(), algorithm.get(), key, iv != nullptr ? iv : kZeroIv,
                                       encrypt ? 1 : 0, nullptr) == 1 &&
                    EVP_CIPHER_CTX_set_padding(ctx.get(), 0) == 1 &&
                    EVP_CipherUpdate(ctx.get(), out, &written, in, static_cast<int>(inLength)) == 1 &&
                    EVP_CipherFinal_ex(ctx.get(), out + written, &finalWritten) == 1;
    // On failure *outLength keeps the caller's capacity, and out may already hold some output.
    if (!ok) {
        return kCryptoErrPrimitive;
    }
    *outLength = inLength;
    return kCryptoOk;
}

} // namespace

int CryptoEncrypt(std::uint32_t cipher, const std::uint8_t* key, const std::uint8_t* iv,
                  const std::uint8_t* in, std::size_t inLength, std::uint8_t* out, std::size_t* outLength)
{
    return runCbc(true, cipher, key, iv, in, inLength, out, outLength);
}

int CryptoDecrypt(std::uint32_t cipher, const std::uint8_t* key, const std::uint8_t* iv,
                  const std::uint8_t* in, std::size_t inLength, std::uint8_t* out, std::size_t* outLength)
{
    return runCbc(false, cipher, key, iv, in, inLength, out, outLength);
}
