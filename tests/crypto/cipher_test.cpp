// AES-CBC against the NIST SP 800-38A examples, and what the calls leave untouched.
#include "crypto/crypto_facade.h"
#include "hex.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Encrypts and decrypts a four-block plaintext with each AES key size and compares the results
// with published ciphertexts. The run helper makes either call through one function pointer type
// and checks status and length, so the tests compare only bytes. Further tests use one buffer for
// input and output, and a null IV.
constexpr const char* kIv = "000102030405060708090a0b0c0d0e0f";
constexpr const char* kPlaintext = "6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"
                                   "30c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710";

// One entry serves both directions. The cipher code has to match the key's length: 32, 48 or 64
// hex digits for 16, 24 or 32 bytes.
struct CbcCase
{
    const char* name;
    std::uint32_t cipher;
    const char* key;
    const char* ciphertext;
};

const CbcCase kCbcCases[] = {
    {"F.2.1/F.2.2 AES-128", kCipherAes128, "2b7e151628aed2a6abf7158809cf4f3c",
     "7649abac8119b246cee98e9b12e9197d5086cb9b507219ee95db113a917678b2"
     "73bed6b8e3c1743b7116e69e222295163ff1caa1681fac09120eca307586e1a7"},
    {"F.2.3/F.2.4 AES-192", kCipherAes192, "8e73b0f7da0e6452c810f32b809079e562f8ead2522c6b7b",
     "4f021db243bc633d7178183a9fa071e8b4d9ada9ad7dedf4e5e738763f69145a"
     "571b242012fb7ae07fa9baac3df102e008b0e27988598881d920a9e64f5615cd"},
    {"F.2.5/F.2.6 AES-256", kCipherAes256, "603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4",
     "f58c4c04d6e5f1ba779eabfb5f7bfbd69cfc4e967edb808d679f777bc6702c7d"
     "39f23369a9d9bacfa530e26304231461b2eb05e2c39be9fcda6c19078c6a9d1b"},
};

using CipherCall = int (*)(std::uint32_t, const std::uint8_t*, const std::uint8_t*, const std::uint8_t*,
                           std::size_t, std::uint8_t*, std::size_t*);

// Output must be as long as the input, so the caller passes whole blocks and no padding is added.
std::vector<std::uint8_t> run(CipherCall call, std::uint32_t cipher, const std::vector<std::uint8_t>& key,
                              const std::uint8_t* iv, const std::vector<std::uint8_t>& in)
{
    // The spare block gives the call more room than it needs; length carries that capacity in and
    // the written size out.
    std::vector<std::uint8_t> out(in.size() + kCryptoBlockSize, 0xEE);
    std::size_t length = out.size();
    EXPECT_EQ(call(cipher, key.data(), iv, in.data(), in.size(), out.data(), &length), kCryptoOk);
    EXPECT_EQ(length, in.size());
    out.resize(length);
    return out;
}

TEST(CryptoCipher, CbcMatchesNistExamplesBothWays)
{
    const auto plaintext = fromHex(kPlaintext);
    for (const auto& c : kCbcCases) {
        SCOPED_TRACE(c.name);
        const auto key = fromHex(c.key);
        const auto ciphertext = fromHex(c.ciphertext);
        auto iv = fromHex(kIv);
        const auto ivBefore = iv;

        EXPECT_EQ(run(CryptoEncrypt, c.cipher, key, iv.data(), plaintext), ciphertext);
        // CBC chains from block to block, but the caller's IV must not change: the decryption
        // below starts from the same buffer.
        EXPECT_EQ(iv, ivBefore);
        EXPECT_EQ(run(CryptoDecrypt, c.cipher, key, iv.data(), ciphertext), plaintext);
        EXPECT_EQ(iv, ivBefore);
    }
}

TEST(CryptoCipher, WorksInPlace)
{
    const auto& c = kCbcCases[2];
    const auto key = fromHex(c.key);
    const auto iv = fromHex(kIv);
    auto buffer = fromHex(kPlaintext);
    std::size_t length = buffer.size();
    ASSERT_EQ(
        CryptoEncrypt(c.cipher, key.data(), iv.data(), buffer.data(), buffer.size(), buffer.data(), &length),
        kCryptoOk);
    EXPECT_EQ(buffer, fromHex(c.ciphertext));
    // The length left by the encryption, 64 if it wrote the whole buffer, is the capacity for this
    // call.
    ASSERT_EQ(
        CryptoDecrypt(c.cipher, key.data(), iv.data(), buffer.data(), buffer.size(), buffer.data(), &length),
        kCryptoOk);
    EXPECT_EQ(buffer, fromHex(kPlaintext));
}

TEST(CryptoCipher, NullIvIsSixteenZeroBytes)
{
    const auto key = fromHex(kCbcCases[2].key);
    const auto plaintext = fromHex(kPlaintext);
    const std::vector<std::uint8_t> zeroIv(kCryptoIvSize, 0);
    const auto withNull = run(CryptoEncrypt, kCipherAes256, key, nullptr, plaintext);
    EXPECT_EQ(withNull, run(CryptoEncrypt, kCipherAes256, key, zeroIv.data(), plaintext));
    // Without this check, a call that ignored its IV altogether would pass the comparison above.
    // The temporary vector lives until the full expression ends, so its pointer stays valid during
    // the call.
    EXPECT_NE(withNull, run(CryptoEncrypt, kCipherAes256, key, fromHex(kIv).data(), plaintext));
    EXPECT_EQ(run(CryptoDecrypt, kCipherAes256, key, nullptr, withNull), plaintext);
}

} // namespace
