// Digests by code and HMAC: published vectors and the long-key rule at each block size.
#include "crypto/crypto_facade.h"
#include "hex.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Drives the digest and HMAC calls from one table of algorithm codes, so a new row is picked up by
// both the plain digest test and the long-key test. The two helpers allocate room for the largest
// digest and shrink the vector to the size the call reports. An empty vector from the digest
// helper therefore means that the call returned 0. HMAC reports a status instead, with its size
// passed through a pointer.
struct DigestCase
{
    std::uint32_t code;
    std::size_t size;
    // Longest key, in bytes, that HMAC uses without digesting it first. For the SHA-3 rows it is
    // 200 minus twice the digest size: 200 - 2 * 28 = 144, and 200 - 2 * 64 = 72.
    std::size_t hmacBlock;
    const char* abcDigest; // digest of "abc" from the algorithm's own standard
};

// The combined MD5 and SHA-1 row is the 16-byte MD5 value followed by the 20-byte SHA-1 value, 36
// bytes in all.
const DigestCase kDigestCases[] = {
    {kDigestMd5, 16, 64, "900150983cd24fb0d6963f7d28e17f72"},
    {kDigestSha1, 20, 64, "a9993e364706816aba3e25717850c26c9cd0d89d"},
    {kDigestSha256, 32, 64, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
    {kDigestSha384, 48, 128,
     "cb00753f45a35e8bb5a03d699ac65007272c32ab0eded1631a8b605a43ff5bed8086072ba1e7cc2358baeca134c825a7"},
    {kDigestSha512, 64, 128,
     "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23a3feebbd454d442"
     "3643ce8"
     "0e2a9ac94fa54ca49f"},
    {kDigestSm3, 32, 64, "66c7f0f462eeedd9d1f2d46bdc10e4e24167c4875cf2f7a2297da02b8f4ba8e0"},
    {kDigestMd5Sha1, 36, 64, "900150983cd24fb0d6963f7d28e17f72a9993e364706816aba3e25717850c26c9cd0d89d"},
    {kDigestRipemd160, 20, 64, "8eb208f7e05d987a9b044a8e98c6b087f15a0bfc"},
    {kDigestSha3_224, 28, 144, "e642824c3f8cf24ad09234ee7d3c766fc9a3a5168d0c94ad73b46fdf"},
    {kDigestSha3_256, 32, 136, "3a985da74fe225b2045c172d6bd390bd855f086e3e9d525b46bfe24511431532"},
    {kDigestSha3_384, 48, 104,
     "ec01498288516fc926459f58e2c6ad8df9b473cb0fc08c2596da7cf0e49be4b298d88cea927ac7f539f1edf228376d25"},
    {kDigestSha3_512, 64, 72,
     "b751850b1a57168a5693cd924b6b096e08f621827444f70d884f5d0240d2712e10e116e9192af3c91a7ec57647e3934057340b4"
     "cf408d5"
     "a56592f8274eec53f0"},
};

// The length variable holds the capacity before the call and the MAC's size after it. A status
// other than success fails the test but does not end it.
std::vector<std::uint8_t> hmac(std::uint32_t code, const std::vector<std::uint8_t>& key,
                               const std::vector<std::uint8_t>& message)
{
    std::vector<std::uint8_t> out(kCryptoMaxDigestSize);
    std::size_t length = out.size();
    EXPECT_EQ(CryptoHmac(code, key.data(), key.size(), message.data(), message.size(), out.data(), &length),
              kCryptoOk);
    out.resize(length);
    return out;
}

std::vector<std::uint8_t> digest(std::uint32_t code, const std::vector<std::uint8_t>& data)
{
    // CryptoDigest takes no capacity argument, so the buffer must already hold the largest result.
    std::vector<std::uint8_t> out(kCryptoMaxDigestSize);
    out.resize(CryptoDigest(code, data.data(), data.size(), out.data()));
    return out;
}

TEST(CryptoDigest, EachCodeMatchesItsStandardVector)
{
    for (const auto& c : kDigestCases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.code);
        const auto out = digest(c.code, bytesOf("abc"));
        EXPECT_EQ(out.size(), c.size);
        EXPECT_EQ(out, fromHex(c.abcDigest));
    }
}

// The two calls refuse a code differently: the digest returns size 0, while HMAC returns an
// invalid-argument status. A cipher code is refused in the same way as an unknown number.
TEST(CryptoDigest, UnprovidedCodesGiveNothing)
{
    for (std::uint32_t code : {kDigestKeccak224, kDigestKeccak256, kDigestKeccak384, kDigestKeccak512,
                               0x80000011u, 0x80000000u, 0u, kCipherAes256}) {
        SCOPED_TRACE(testing::Message() << std::hex << code);
        EXPECT_TRUE(digest(code, bytesOf("abc")).empty());
        std::uint8_t out[kCryptoMaxDigestSize];
        std::size_t length = sizeof out;
        EXPECT_EQ(CryptoHmac(code, out, 4, out, 4, out, &length), kCryptoErrInvalidArg);
    }
}

TEST(CryptoDigest, NoDigestPassesShortDataThrough)
{
    // The limit is inclusive: exactly kCryptoMaxDigestSize bytes are copied through, and one more
    // gives size 0 rather than a shortened copy.
    const std::vector<std::uint8_t> shortData(kCryptoMaxDigestSize, 0x5A);
    EXPECT_EQ(digest(kDigestNone, shortData), shortData);
    const std::vector<std::uint8_t> longData(kCryptoMaxDigestSize + 1, 0x5A);
    EXPECT_TRUE(digest(kDigestNone, longData).empty());
    // A null data pointer gives 0 even with length 0, so it does not count as an empty message,
    // whose SHA-256 digest would be 32 bytes.
    EXPECT_EQ(CryptoDigest(kDigestSha256, nullptr, 0, std::vector<std::uint8_t>(32).data()), 0);
}

struct Rfc4231Case
{
    std::vector<std::uint8_t> key;
    std::vector<std::uint8_t> message;
    const char* mac; // may be truncated, as the RFC gives it
};

TEST(CryptoHmac, Sha256MatchesRfc4231)
{
    std::vector<std::uint8_t> key25;
    for (std::uint8_t b = 1; b <= 25; ++b) {
        key25.push_back(b);
    }
    const Rfc4231Case cases[] = {
        {std::vector<std::uint8_t>(20, 0x0b), bytesOf("Hi There"),
         "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
        {bytesOf("Jefe"), bytesOf("what do ya want for nothing?"),
         "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
        {std::vector<std::uint8_t>(20, 0xaa), std::vector<std::uint8_t>(50, 0xdd),
         "773ea91e36800e46854db8ebd09181a72959098b3ef8c122d9635514ced565fe"},
        {key25, std::vector<std::uint8_t>(50, 0xcd),
         "82558a389a443c0ea4cc819899f2083a85f0faa3e578f8077a2e3ff46729665b"},
        {std::vector<std::uint8_t>(20, 0x0c), bytesOf("Test With Truncation"),
         "a3b6167473100ee06e0c796c2955552b"},
        {std::vector<std::uint8_t>(131, 0xaa),
         bytesOf("Test Using Larger Than Block-Size Key - Hash Key First"),
         "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
        {std::vector<std::uint8_t>(131, 0xaa),
         bytesOf(
             "This is a test using a larger than block-size key and a larger than block-size data. The key "
             "needs to be hashed before being used by the HMAC algorithm."),
         "9b09ffa71b942fcb27635fbcd5b0e944bfdc63644f0713938a7f51535c3a35e2"},
    };
    // The cases stand in the RFC's order, so the traced number is the RFC's own test case number.
    int number = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(number++);
        const auto expected = fromHex(c.mac);
        auto mac = hmac(kDigestSha256, c.key, c.message);
        // Must come before the resize, which would fill a MAC that was too short with zeros. The
        // test then stops here.
        ASSERT_EQ(mac.size(), 32u);
        // Cuts the MAC to the published length: the fifth case gives 32 hex digits, so only the
        // first 16 of 32 bytes are compared.
        mac.resize(expected.size());
        EXPECT_EQ(mac, expected);
    }
}

// A key one byte longer than the block acts as its digest; a key of exactly the block does not.
TEST(CryptoHmac, KeysLongerThanTheBlockAreDigestedFirst)
{
    const auto message = bytesOf("message");
    for (const auto& c : kDigestCases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.code);
        std::vector<std::uint8_t> longKey(c.hmacBlock + 1);
        for (std::size_t i = 0; i < longKey.size(); ++i) {
            // The cast wraps the value, so index 144, the last one for the largest block, gives
            // 1009 and stores 241.
            longKey[i] = static_cast<std::uint8_t>(i * 7 + 1);
        }
        const std::vector<std::uint8_t> blockKey(longKey.begin(), longKey.end() - 1);

        const auto longMac = hmac(c.code, longKey, message);
        EXPECT_EQ(longMac.size(), c.size);
        // Each digest in the table is shorter than its block, so as a key it is used directly and
        // must give the same MAC.
        EXPECT_EQ(longMac, hmac(c.code, digest(c.code, longKey), message));
        // Catches a comparison that digests keys of exactly the block size, such as "at least" in
        // place of "longer than".
        EXPECT_NE(hmac(c.code, blockKey, message), hmac(c.code, digest(c.code, blockKey), message));
    }
}

TEST(CryptoHmac, NullAndEmptyKeysAreTheSame)
{
    const auto message = bytesOf("message");
    std::uint8_t fromNull[32];
    std::size_t length = sizeof fromNull;
    // With a null pointer the stated key length of 5 must be ignored, not read.
    ASSERT_EQ(CryptoHmac(kDigestSha256, nullptr, 5, message.data(), message.size(), fromNull, &length),
              kCryptoOk);
    EXPECT_EQ(std::vector<std::uint8_t>(fromNull, fromNull + length), hmac(kDigestSha256, {}, message));
    // An empty key is a block of zero bytes.
    EXPECT_EQ(hmac(kDigestSha256, {}, message),
              hmac(kDigestSha256, std::vector<std::uint8_t>(64, 0), message));
}

} // namespace
