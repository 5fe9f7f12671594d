/*
 * Passes wiping and comparing to OpenSSL routines; wiping skips a null pointer or zero length.
 */
#include "crypto/wiped_buffers.h"

#include <openssl/crypto.h>

void WipeMemory(void* data, std::size_t length)
{
    if (data != nullptr && length > 0) {
        OPENSSL_cleanse(data, length);
    }
}

bool EqualInConstantTime(const void* a, const void* b, std::size_t length)
{
    return CRYPTO_memcmp(a, b, length) == 0;
}
