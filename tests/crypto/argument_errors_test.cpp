// The facade's result codes for bad arguments, short buffers and length queries, in one table.
#include "crypto/crypto_facade.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace {

// Calls the crypto facade with bad arguments, null outputs and short buffers, and checks two
// things for each call: the result code and what the length argument holds afterwards. Every table
// row gives the length on entry, a lambda that makes the call, and both expected results; one loop
// runs them all on the shared buffers below. This constant is the entry value for rows where no
// capacity matters, so a length that was really written shows up as a change. A separate test
// covers refused curves.
constexpr std::size_t kUnchanged = 0xA5A5;

struct ErrorCase
{
    const char* name;
    std::size_t capacity; // what the length argument holds on entry
    // Rows whose function has no length parameter, or that pass a null one, ignore this pointer,
    // so their length stays kUnchanged.
    std::function<int(std::size_t* length)> call;
    int expected;
    // Rows that enter with a capacity such as 80 and expect 80 back check the same thing: the
    // refused call left the length alone.
    std::size_t expectedLength; // kUnchanged: the call must not touch it
};

// The bytes not listed are zero. One buffer serves as cipher key, HMAC key and an input of the
// shared point call.
std::uint8_t key[32] = {1, 2, 3};
std::uint8_t data[64] = {4, 5, 6};
std::uint8_t out[80];

// A null output with valid input is a length query that succeeds: 48 bytes to encrypt report 48,
// and 20 bytes to pad report 32. It does not excuse bad input, as 17 bytes still fail with a null
// output. For a short buffer, ciphers and padding return kCryptoErrBufferTooSmall but HMAC returns
// kCryptoErrInvalidArg, so with HMAC only the changed length tells a short buffer from other bad
// arguments.
TEST(CryptoArguments, ResultCodesAndReportedLengths)
{
    // The padding rows sit right at their limits. With PKCS #7, 20 bytes in blocks of 16 need 12
    // more and make 32, so a capacity of 31 is one short. A block of 256 is refused because the
    // filler count has to fit in one byte. PKCS #1 spends three bytes on its fixed markers, so 22
    // bytes in a block of 32 leave 32 - 22 - 3 = 7 for filler, one below the minimum of eight.
    // Zero-left fills a single block, which 17 bytes overrun by one.
    const ErrorCase cases[] = {
        // Ciphers: the block check comes before any length report.
        {"encrypt 17 bytes", 80,
         [](std::size_t* n) { return CryptoEncrypt(kCipherAes256, key, nullptr, data, 17, out, n); },
         kCryptoErrBlockLength, 80},
        {"encrypt 17 bytes, null output", kUnchanged,
         [](std::size_t* n) { return CryptoEncrypt(kCipherAes256, key, nullptr, data, 17, nullptr, n); },
         kCryptoErrBlockLength, kUnchanged},
        {"decrypt 31 bytes", 80,
         [](std::size_t* n) { return CryptoDecrypt(kCipherAes128, key, nullptr, data, 31, out, n); },
         kCryptoErrBlockLength, 80},
        {"encrypt, null output reports the length", kUnchanged,
         [](std::size_t* n) { return CryptoEncrypt(kCipherAes256, key, nullptr, data, 48, nullptr, n); },
         kCryptoOk, 48},
        {"decrypt, small capacity", 16,
         [](std::size_t* n) { return CryptoDecrypt(kCipherAes256, key, nullptr, data, 32, out, n); },
         kCryptoErrBufferTooSmall, 32},
        {"encrypt, null key", 80,
         [](std::size_t* n) { return CryptoEncrypt(kCipherAes256, nullptr, nullptr, data, 16, out, n); },
         kCryptoErrInvalidArg, 80},
        {"encrypt, null input", 80,
         [](std::size_t* n) { return CryptoEncrypt(kCipherAes256, key, nullptr, nullptr, 16, out, n); },
         kCryptoErrInvalidArg, 80},
        {"decrypt, empty input", 80,
         [](std::size_t* n) { return CryptoDecrypt(kCipherAes256, key, nullptr, data, 0, out, n); },
         kCryptoErrInvalidArg, 80},
        {"encrypt, null length", kUnchanged,
         [](std::size_t*) { return CryptoEncrypt(kCipherAes256, key, nullptr, data, 16, out, nullptr); },
         kCryptoErrInvalidArg, kUnchanged},
        {"encrypt, 8-byte-block cipher code", 80,
         [](std::size_t* n) { return CryptoEncrypt(1, key, nullptr, data, 16, out, n); },
         kCryptoErrInvalidArg, 80},
        {"decrypt, stream cipher code", 80,
         [](std::size_t* n) { return CryptoDecrypt(2048, key, nullptr, data, 16, out, n); },
         kCryptoErrInvalidArg, 80},

        // HMAC: a short output buffer is an invalid argument that still reports the size.
        {"hmac, null output reports the size", kUnchanged,
         [](std::size_t* n) { return CryptoHmac(kDigestSha256, key, 32, data, 8, nullptr, n); }, kCryptoOk,
         32},
        {"hmac, small capacity", 31,
         [](std::size_t* n) { return CryptoHmac(kDigestSha256, key, 32, data, 8, out, n); },
         kCryptoErrInvalidArg, 32},
        {"hmac sha-512, small capacity", 32,
         [](std::size_t* n) { return CryptoHmac(kDigestSha512, key, 32, data, 8, out, n); },
         kCryptoErrInvalidArg, 64},
        {"hmac, empty message", 80,
         [](std::size_t* n) { return CryptoHmac(kDigestSha256, key, 32, data, 0, out, n); },
         kCryptoErrInvalidArg, 80},
        {"hmac, null message", 80,
         [](std::size_t* n) { return CryptoHmac(kDigestSha256, key, 32, nullptr, 8, out, n); },
         kCryptoErrInvalidArg, 80},
        {"hmac, null length", kUnchanged,
         [](std::size_t*) { return CryptoHmac(kDigestSha256, key, 32, data, 8, out, nullptr); },
         kCryptoErrInvalidArg, kUnchanged},
        {"hmac, no-digest code", 80,
         [](std::size_t* n) { return CryptoHmac(kDigestNone, key, 32, data, 8, out, n); },
         kCryptoErrInvalidArg, 80},

        // Padding.
        {"pad, null output reports the length", kUnchanged,
         [](std::size_t* n) { return CryptoPad(data, 20, kPadPkcs7, 16, nullptr, n); }, kCryptoOk, 32},
        {"pad, small capacity", 31, [](std::size_t* n) { return CryptoPad(data, 20, kPadPkcs7, 16, out, n); },
         kCryptoErrBufferTooSmall, 32},
        {"pad, block 0", 80, [](std::size_t* n) { return CryptoPad(data, 20, kPadPkcs7, 0, out, n); },
         kCryptoErrInvalidArg, 80},
        {"pad pkcs7, block 256", 1000,
         [](std::size_t* n) { return CryptoPad(data, 20, kPadPkcs7, 256, out, n); }, kCryptoErrInvalidArg,
         1000},
        {"pad, unknown scheme", 80, [](std::size_t* n) { return CryptoPad(data, 20, 3, 16, out, n); },
         kCryptoErrInvalidArg, 80},
        {"pad zero-left, longer than the block", 80,
         [](std::size_t* n) { return CryptoPad(data, 17, kPadZeroLeft, 16, out, n); }, kCryptoErrInvalidArg,
         80},
        {"pad pkcs1, fewer than eight filler bytes", 80,
         [](std::size_t* n) { return CryptoPad(data, 22, kPadPkcs1Type1, 32, out, n); }, kCryptoErrInvalidArg,
         80},
        {"pad, null input with a length", 80,
         [](std::size_t* n) { return CryptoPad(nullptr, 4, kPadPkcs7, 16, out, n); }, kCryptoErrInvalidArg,
         80},
        {"pad, null length", kUnchanged,
         [](std::size_t*) { return CryptoPad(data, 4, kPadPkcs7, 16, out, nullptr); }, kCryptoErrInvalidArg,
         kUnchanged},

        // Keys and random bytes.
        {"key create, null out", kUnchanged, [](std::size_t*) { return EcKeyCreate(kCurveP256, nullptr); },
         kCryptoErrInvalidArg, kUnchanged},
        {"key export, null key", kUnchanged, [](std::size_t*) { return EcKeyExport(nullptr, out, out + 32); },
         kCryptoErrInvalidArg, kUnchanged},
        {"shared point, null key", kUnchanged,
         [](std::size_t*) { return EcdhSharedPoint(nullptr, key, data, out); }, kCryptoErrInvalidArg,
         kUnchanged},
        {"random, null output", kUnchanged, [](std::size_t*) { return CryptoRandom(nullptr, 4); },
         kCryptoErrInvalidArg, kUnchanged},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The call works on a copy, so the row keeps its entry value.
        std::size_t length = c.capacity;
        EXPECT_EQ(c.call(&length), c.expected);
        // Checked after failures as well, since a short buffer must still report the size needed.
        EXPECT_EQ(length, c.expectedLength);
    }
}

TEST(CryptoArguments, UnsupportedCurvesAreRefused)
{
    for (int curve : {0, 1, 256, 262, 272, 276}) {
        SCOPED_TRACE(curve);
        // Starts as null so that the last check shows that a refused call hands out no key, which
        // also leaves nothing to free.
        EcKey* handle = nullptr;
        EXPECT_EQ(EcKeyCreate(curve, &handle), kCryptoErrInvalidArg);
        EXPECT_EQ(handle, nullptr);
    }
}

} // namespace
