// Stub bodies until the OpenSSL-backed implementation lands.
#include "crypto_facade.h"

// Returns 0, the header's answer for an unsupported code, and leaves out untouched.
std::uint8_t CryptoDigest(std::uint32_t, const std::uint8_t*, std::size_t, std::uint8_t*)
{
    return 0;
}

// *outLength is not written, so a size query gets this error and no size.
int CryptoHmac(std::uint32_t, const std::uint8_t*, std::size_t, const std::uint8_t*, std::size_t,
               std::uint8_t*, std::size_t*)
{
    return kCryptoErrNotImplemented;
}

int CryptoEncrypt(std::uint32_t, const std::uint8_t*, const std::uint8_t*, const std::uint8_t*, std::size_t,
                  std::uint8_t*, std::size_t*)
{
    return kCryptoErrNotImplemented;
}

int CryptoDecrypt(std::uint32_t, const std::uint8_t*, const std::uint8_t*, const std::uint8_t*, std::size_t,
                  std::uint8_t*, std::size_t*)
{
    return kCryptoErrNotImplemented;
}

int CryptoPad(const std::uint8_t*, std::size_t, std::uint32_t, std::size_t, std::uint8_t*, std::size_t*)
{
    return kCryptoErrNotImplemented;
}

// The out pointer is not set, so a caller must check the result before using its key variable.
int EcKeyCreate(int, EcKey**)
{
    return kCryptoErrNotImplemented;
}

int EcKeyExport(EcKey*, std::uint8_t*, std::uint8_t*)
{
    return kCryptoErrNotImplemented;
}

int EcdhSharedPoint(EcKey*, const std::uint8_t*, const std::uint8_t*, std::uint8_t*)
{
    return kCryptoErrNotImplemented;
}

// Only resets the caller's pointer, since EcKeyCreate above allocates nothing. A null argument
// also succeeds.
int EcKeyDestroy(EcKey** key)
{
    if (key != nullptr)
        *key = nullptr;
    return kCryptoOk;
}

// The buffer is not filled, so its contents must not be used as random bytes after this result.
int CryptoRandom(std::uint8_t*, std::size_t)
{
    return kCryptoErrNotImplemented;
}
