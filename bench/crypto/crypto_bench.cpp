// Cost of the facade calls one device command makes, each fetching its algorithm afresh.
#include "crypto/base32.h"
#include "crypto/crypto_facade.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

namespace {

// One key agreement as the PIN protocol runs it: fresh key, export, multiply, digest of x.
void BM_KeyAgreement(benchmark::State& state)
{
    // The peer's key pair is made once, outside the timing. Only its exported public point is used
    // afterwards, so the key object can go at once.
    std::uint8_t peerPrivate[kP256FieldSize];
    std::uint8_t peerPublic[2 * kP256FieldSize];
    EcKey* peer = nullptr;
    EcKeyCreate(kCurveP256, &peer);
    EcKeyExport(peer, peerPrivate, peerPublic);
    EcKeyDestroy(&peer);

    std::uint8_t privateKey[kP256FieldSize];
    std::uint8_t publicKey[2 * kP256FieldSize];
    std::uint8_t product[2 * kP256FieldSize];
    std::uint8_t secret[32];
    for (auto _ : state) {
        EcKey* key = nullptr;
        EcKeyCreate(kCurveP256, &key);
        EcKeyExport(key, privateKey, publicKey);
        if (EcdhSharedPoint(key, privateKey, peerPublic, product) != kCryptoOk) {
            state.SkipWithError("key agreement failed");
        }
        // The product holds x and then y, 32 bytes each; passing one field size digests x alone.
        CryptoDigest(kDigestSha256, product, kP256FieldSize, secret);
        EcKeyDestroy(&key);
        benchmark::DoNotOptimize(secret);
    }
}
BENCHMARK(BM_KeyAgreement);

void BM_HmacSha256(benchmark::State& state)
{
    const std::vector<std::uint8_t> key(32, 0x11);
    const std::vector<std::uint8_t> message(static_cast<std::size_t>(state.range(0)), 0x22);
    std::uint8_t out[32];
    for (auto _ : state) {
        // Goes in as the room in out and may be changed by the call, so it is set again for each
        // pass.
        std::size_t length = sizeof out;
        CryptoHmac(kDigestSha256, key.data(), key.size(), message.data(), message.size(), out, &length);
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(BM_HmacSha256)->Arg(32)->Arg(256);

void BM_Aes256CbcEncrypt(benchmark::State& state)
{
    const std::vector<std::uint8_t> key(32, 0x33);
    const std::vector<std::uint8_t> in(static_cast<std::size_t>(state.range(0)), 0x44);
    // As large as the input, with no room for padding, so the sizes below have to be whole AES
    // blocks of 16 bytes: 64 is 4 blocks and 256 is 16.
    std::vector<std::uint8_t> out(in.size());
    for (auto _ : state) {
        std::size_t length = out.size();
        CryptoEncrypt(kCipherAes256, key.data(), nullptr, in.data(), in.size(), out.data(), &length);
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_Aes256CbcEncrypt)->Arg(64)->Arg(256);

void BM_Base32Decode(benchmark::State& state)
{
    // 32 characters of 5 bits each decode to 20 bytes, well within the 32 offered below.
    const char text[] = "JBSWY3DPEHPK3PXPJBSWY3DPEHPK3PXP";
    std::uint8_t out[33];
    for (auto _ : state) {
        std::size_t length = sizeof out - 1;
        Base32Decode(text, std::strlen(text), out, &length);
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(BM_Base32Decode);

} // namespace
