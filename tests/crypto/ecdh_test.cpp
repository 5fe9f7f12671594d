// Key objects and point multiplication on every provided curve; P-256 peer checks.
#include "crypto/crypto_facade.h"

#include <gtest/gtest.h>
#include <openssl/ec.h>
#include <openssl/obj_mac.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

// Creates key objects on each curve, exports pairs from them and multiplies points, checking that
// two sides reach the same result. Public keys and results are x followed by y, each fieldSize
// bytes, with no format byte in front. An export makes a new pair each time, so the tests keep the
// exported bytes and pass the private scalar back in explicitly. OpenSSL's curve parameters supply
// an independent base point, and the failure cases use P-256.
struct CurveCase
{
    int code;
    int nid;
    // Bytes in one coordinate, rounded up from the bit size: 521 bits need 66.
    std::size_t fieldSize;
};

const CurveCase kCurves[] = {
    {kCurveP192, NID_X9_62_prime192v1, 24},
    {kCurveP224, NID_secp224r1, 28},
    {kCurveP256, NID_X9_62_prime256v1, 32},
    {kCurveP384, NID_secp384r1, 48},
    {kCurveP521, NID_secp521r1, 66},
    {kCurveSecp192k1, NID_secp192k1, 24},
    {kCurveSecp224k1, NID_secp224k1, 28},
    {kCurveSecp256k1, NID_secp256k1, 32},
    {kCurveSm2, NID_sm2, 32},
};

using Bytes = std::vector<std::uint8_t>;

struct KeyDeleter
{
    // EcKeyDestroy wants the address of a handle and sets it to null; here that is only the local
    // parameter.
    void operator()(EcKey* key) const { EcKeyDestroy(&key); }
};
using KeyPtr = std::unique_ptr<EcKey, KeyDeleter>;

// A failed creation is recorded without stopping the test, so callers may get an empty pointer.
KeyPtr createKey(int curve)
{
    EcKey* key = nullptr;
    EXPECT_EQ(EcKeyCreate(curve, &key), kCryptoOk);
    return KeyPtr(key);
}

struct KeyPair
{
    Bytes privateKey;
    Bytes publicKey;
};

// Both halves have to come from one call, because a second export would give an unrelated pair.
KeyPair exportPair(EcKey* key, std::size_t fieldSize)
{
    KeyPair pair{Bytes(fieldSize), Bytes(2 * fieldSize)};
    EXPECT_EQ(EcKeyExport(key, pair.privateKey.data(), pair.publicKey.data()), kCryptoOk);
    return pair;
}

// The curve's base point as x then y, from OpenSSL's own curve parameters.
Bytes generator(int nid, std::size_t fieldSize)
{
    std::unique_ptr<EC_GROUP, decltype(&EC_GROUP_free)> group(EC_GROUP_new_by_curve_name(nid), EC_GROUP_free);
    Bytes encoded(1 + 2 * fieldSize);
    EXPECT_EQ(EC_POINT_point2oct(group.get(), EC_GROUP_get0_generator(group.get()),
                                 POINT_CONVERSION_UNCOMPRESSED, encoded.data(), encoded.size(), nullptr),
              encoded.size());
    // Drops the leading format byte of the uncompressed encoding: for a 32-byte field, 65 bytes
    // become 64.
    return {encoded.begin() + 1, encoded.end()};
}

int sharedPoint(EcKey* key, const Bytes& privateKey, const Bytes& peer, Bytes& out)
{
    // The 0xEE filling makes it visible whether a failing call really overwrites the output.
    out.assign(peer.size(), 0xEE);
    return EcdhSharedPoint(key, privateKey.data(), peer.data(), out.data());
}

TEST(CryptoEcdh, TwoKeysAgreeOnEveryCurve)
{
    for (const auto& c : kCurves) {
        SCOPED_TRACE(c.code);
        const KeyPtr alice = createKey(c.code);
        const KeyPtr bob = createKey(c.code);
        ASSERT_TRUE(alice && bob);
        const KeyPair a = exportPair(alice.get(), c.fieldSize);
        const KeyPair b = exportPair(bob.get(), c.fieldSize);
        EXPECT_NE(a.privateKey, b.privateKey);

        Bytes fromAlice;
        Bytes fromBob;
        ASSERT_EQ(sharedPoint(alice.get(), a.privateKey, b.publicKey, fromAlice), kCryptoOk);
        ASSERT_EQ(sharedPoint(bob.get(), b.privateKey, a.publicKey, fromBob), kCryptoOk);
        EXPECT_EQ(fromAlice, fromBob);
        EXPECT_NE(fromAlice, a.publicKey);

        // The exported public key is the private scalar times the base point.
        Bytes fromBase;
        // Agreement alone would also hold if both sides used some other common base point; this
        // ties the public key to the curve's own.
        ASSERT_EQ(sharedPoint(alice.get(), a.privateKey, generator(c.nid, c.fieldSize), fromBase), kCryptoOk);
        EXPECT_EQ(fromBase, a.publicKey);
    }
}

TEST(CryptoEcdh, EachExportIsAFreshPair)
{
    const KeyPtr key = createKey(kCurveP256);
    const KeyPair first = exportPair(key.get(), kP256FieldSize);
    const KeyPair second = exportPair(key.get(), kP256FieldSize);
    EXPECT_NE(first.privateKey, second.privateKey);
    EXPECT_NE(first.publicKey, second.publicKey);
}

TEST(CryptoEcdh, RejectsPeerPointsOffTheCurveAndBadScalars)
{
    const KeyPtr key = createKey(kCurveP256);
    const KeyPair own = exportPair(key.get(), kP256FieldSize);
    const KeyPair peer = exportPair(createKey(kCurveP256).get(), kP256FieldSize);

    Bytes yChanged = peer.publicKey;
    // Coordinates are big-endian, so this flips the lowest bit of y. For a given x only y and its
    // negative lie on the curve.
    yChanged.back() ^= 0x01;
    Bytes xTooLarge = peer.publicKey;
    // Fills x alone with 0xFF, which makes it larger than the P-256 prime.
    std::fill(xTooLarge.begin(), xTooLarge.begin() + kP256FieldSize, 0xFF);
    const Bytes zeroPoint(2 * kP256FieldSize, 0);
    // This curve also has 32-byte coordinates, so the point fits the buffer and only the curve
    // equation can rule it out.
    const Bytes onOtherCurve = exportPair(createKey(kCurveSecp256k1).get(), kP256FieldSize).publicKey;

    struct Case
    {
        const char* what;
        Bytes privateKey;
        Bytes peer;
    };
    const Case cases[] = {
        {"y changed", own.privateKey, yChanged},
        {"x beyond the field", own.privateKey, xTooLarge},
        {"all-zero point", own.privateKey, zeroPoint},
        {"point of secp256k1", own.privateKey, onOtherCurve},
        {"zero scalar", Bytes(kP256FieldSize, 0), peer.publicKey},
        {"scalar above the group order", Bytes(kP256FieldSize, 0xFF), peer.publicKey},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes out;
        EXPECT_EQ(sharedPoint(key.get(), c.privateKey, c.peer, out), kCryptoErrPrimitive);
        EXPECT_EQ(out, zeroPoint) << "a failed multiplication leaves no partial result";
    }
}

TEST(CryptoEcdh, DestroySetsTheHandleToNull)
{
    EcKey* key = nullptr;
    ASSERT_EQ(EcKeyCreate(kCurveP256, &key), kCryptoOk);
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(EcKeyDestroy(&key), kCryptoOk);
    EXPECT_EQ(key, nullptr);
    // Destroying a handle that is already null succeeds, as does passing no handle at all.
    EXPECT_EQ(EcKeyDestroy(&key), kCryptoOk);
    EXPECT_EQ(EcKeyDestroy(nullptr), kCryptoOk);
}

} // namespace
