// Random bytes from OpenSSL's generator, which seeds itself from the operating system.
#include "crypto/crypto_facade.h"

#include <openssl/rand.h>

#include <algorithm>
#include <climits>

int CryptoRandom(std::uint8_t* out, std::size_t length)
{
    if (out == nullptr && length > 0) {
        return kCryptoErrInvalidArg;
    }
    while (length > 0) {
        const std::size_t chunk = std::min<std::size_t>(length, INT_MAX);
        if (RAND_bytes(out, static_cast<int>(chunk)) != 1) {
            return kCryptoErrPrimitive;
        }
        out += chunk;
        length -= chunk;
    }
    return kCryptoOk;
}
