// Elliptic-curve key objects and the point multiplication behind key agreement.
// No private scalar outlives the call that used it: the key object keeps only its curve.
#include "crypto/crypto_facade.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/obj_mac.h>
#include <openssl/objects.h>

#include <algorithm>
#include <memory>
#include <new>
#include <vector>

// What a key handle holds: the curve, and no key material, so one handle can serve any number of
// exports and agreements.
struct EcKey
{
    int nid;
    // Bytes in one coordinate and in the private scalar, rounded up from the curve's bit size. It
    // sets the length of each caller buffer: one fieldSize for a private key, two for a public key
    // or shared point.
    std::size_t fieldSize;
};

namespace {

struct CurveCode
{
    int code;
    int nid;
};

// The only curves EcKeyCreate accepts; a code absent here is refused before OpenSSL is asked.
constexpr CurveCode kCurves[] = {
    {kCurveP192, NID_X9_62_prime192v1}, {kCurveP224, NID_secp224r1},      {kCurveP256, NID_X9_62_prime256v1},
    {kCurveP384, NID_secp384r1},        {kCurveP521, NID_secp521r1},      {kCurveSecp192k1, NID_secp192k1},
    {kCurveSecp224k1, NID_secp224k1},   {kCurveSecp256k1, NID_secp256k1}, {kCurveSm2, NID_sm2},
};

// Leading byte of an uncompressed point. Callers never see it: export strips it, and
// multiplyPeerPoint puts it back before decoding.
constexpr std::uint8_t kUncompressedPoint = 0x04;

struct GroupDeleter
{
    void operator()(EC_GROUP* group) const { EC_GROUP_free(group); }
};
// Clears as well as frees, because the product point is the shared secret.
struct PointDeleter
{
    void operator()(EC_POINT* point) const { EC_POINT_clear_free(point); }
};
struct BnDeleter
{
    void operator()(BIGNUM* bn) const { BN_clear_free(bn); }
};
struct BnCtxDeleter
{
    void operator()(BN_CTX* ctx) const { BN_CTX_free(ctx); }
};
// Freeing an EC key clears its private scalar.
struct PkeyDeleter
{
    void operator()(EVP_PKEY* pkey) const { EVP_PKEY_free(pkey); }
};
struct PkeyCtxDeleter
{
    void operator()(EVP_PKEY_CTX* ctx) const { EVP_PKEY_CTX_free(ctx); }
};
using GroupPtr = std::unique_ptr<EC_GROUP, GroupDeleter>;
using PointPtr = std::unique_ptr<EC_POINT, PointDeleter>;
using BnPtr = std::unique_ptr<BIGNUM, BnDeleter>;
using BnCtxPtr = std::unique_ptr<BN_CTX, BnCtxDeleter>;
using PkeyPtr = std::unique_ptr<EVP_PKEY, PkeyDeleter>;
using PkeyCtxPtr = std::unique_ptr<EVP_PKEY_CTX, PkeyCtxDeleter>;

// Makes a fresh pair on the curve, or returns null. The group name has to be set after keygen_init
// and before generate.
PkeyPtr generateKeyPair(int nid)
{
    PkeyCtxPtr ctx(EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr));
    EVP_PKEY* pkey = nullptr;
    if (!ctx || EVP_PKEY_keygen_init(ctx.get()) != 1 ||
        EVP_PKEY_CTX_set_group_name(ctx.get(), OBJ_nid2sn(nid)) != 1 ||
        EVP_PKEY_generate(ctx.get(), &pkey) != 1) {
        return nullptr;
    }
    return PkeyPtr(pkey);
}

bool exportKeyPair(const EVP_PKEY* pkey, std::size_t fieldSize, std::uint8_t* privateKey,
                   std::uint8_t* publicKey)
{
    // Given a null pointer, OpenSSL allocates the number and the caller owns it, so it goes
    // straight into a BnPtr that clears it on each return.
    BIGNUM* rawScalar = nullptr;
    if (EVP_PKEY_get_bn_param(pkey, OSSL_PKEY_PARAM_PRIV_KEY, &rawScalar) != 1) {
        return false;
    }
    const BnPtr scalar(rawScalar);
    // Pads with leading zeros to exactly fieldSize bytes, so a small scalar keeps its place; one
    // that is too wide fails instead of being truncated.
    if (BN_bn2binpad(scalar.get(), privateKey, static_cast<int>(fieldSize)) < 0) {
        return false;
    }

    // For P-256 this is 65 bytes: the 0x04 marker, 32 of x and 32 of y. A compressed point would
    // be shorter and fail the length check below.
    std::vector<std::uint8_t> point(1 + 2 * fieldSize);
    std::size_t pointLength = 0;
    if (EVP_PKEY_get_octet_string_param(pkey, OSSL_PKEY_PARAM_PUB_KEY, point.data(), point.size(),
                                        &pointLength) != 1 ||
        pointLength != point.size() || point[0] != kUncompressedPoint) {
        return false;
    }
    std::copy(point.begin() + 1, point.end(), publicKey);
    return true;
}

// Product of the peer point and the scalar, x then y into out.
int multiplyPeerPoint(const EC_GROUP* group, std::size_t fieldSize, const std::uint8_t* privateKey,
                      const std::uint8_t* peerPublicKey, std::uint8_t* out)
{
    // The secure variants draw on OpenSSL's secure heap when the process has set one up, and on
    // the ordinary heap otherwise.
    BnCtxPtr ctx(BN_CTX_secure_new());
    PointPtr peer(EC_POINT_new(group));
    PointPtr product(EC_POINT_new(group));
    BnPtr scalar(BN_secure_new());
    BnPtr x(BN_new());
    BnPtr y(BN_new());
    if (!ctx || !peer || !product || !scalar || !x || !y) {
        return kCryptoErrNoMemory;
    }

    std::vector<std::uint8_t> encoded(1 + 2 * fieldSize);
    encoded[0] = kUncompressedPoint;
    std::copy(peerPublicKey, peerPublicKey + 2 * fieldSize, encoded.begin() + 1);
    // Decoding checks that the point lies on the curve.
    if (EC_POINT_oct2point(group, peer.get(), encoded.data(), encoded.size(), ctx.get()) != 1 ||
        EC_POINT_is_on_curve(group, peer.get(), ctx.get()) != 1) {
        return kCryptoErrPrimitive;
    }

    // Set before the scalar is loaded, so OpenSSL knows to prefer constant-time routines for it.
    BN_set_flags(scalar.get(), BN_FLG_CONSTTIME);
    // The scalar must lie in 1 to order - 1. Zero would give the point at infinity, and a larger
    // value is refused rather than reduced.
    if (BN_bin2bn(privateKey, static_cast<int>(fieldSize), scalar.get()) == nullptr ||
        BN_is_zero(scalar.get()) || BN_cmp(scalar.get(), EC_GROUP_get0_order(group)) >= 0) {
        return kCryptoErrPrimitive;
    }

    // The order matters: infinity has no affine coordinates, so it is ruled out before they are
    // read. A failure on y leaves x already in out, which EcdhSharedPoint then wipes.
    if (EC_POINT_mul(group, product.get(), nullptr, peer.get(), scalar.get(), ctx.get()) != 1 ||
        EC_POINT_is_at_infinity(group, product.get()) ||
        EC_POINT_get_affine_coordinates(group, product.get(), x.get(), y.get(), ctx.get()) != 1 ||
        BN_bn2binpad(x.get(), out, static_cast<int>(fieldSize)) < 0 ||
        BN_bn2binpad(y.get(), out + fieldSize, static_cast<int>(fieldSize)) < 0) {
        return kCryptoErrPrimitive;
    }
    return kCryptoOk;
}

} // namespace

int EcKeyCreate(int curve, EcKey** out)
{
    if (out == nullptr) {
        return kCryptoErrInvalidArg;
    }
    const auto* found = std::find_if(std::begin(kCurves), std::end(kCurves),
                                     [curve](const CurveCode& c) { return c.code == curve; });
    if (found == std::end(kCurves)) {
        return kCryptoErrInvalidArg;
    }
    // Built only to learn the field size, and to refuse a listed curve that this OpenSSL build
    // lacks.
    const GroupPtr group(EC_GROUP_new_by_curve_name(found->nid));
    if (!group) {
        return kCryptoErrInvalidArg;
    }
    // Rounds bits up to whole bytes: 256 gives 32, and 521 gives (521 + 7) / 8 = 66.
    auto* key = new (std::nothrow)
        EcKey{found->nid, (static_cast<std::size_t>(EC_GROUP_get_degree(group.get())) + 7) / 8};
    if (key == nullptr) {
        return kCryptoErrInvalidArg;
    }
    *out = key;
    return kCryptoOk;
}

// Generates a new pair on each call and stores none of it in key, so two calls give unrelated
// pairs and the caller holds the only copy.
int EcKeyExport(EcKey* key, std::uint8_t* privateKey, std::uint8_t* publicKey)
{
    if (key == nullptr || privateKey == nullptr || publicKey == nullptr) {
        return kCryptoErrInvalidArg;
    }
    const PkeyPtr pkey = generateKeyPair(key->nid);
    if (!pkey || !exportKeyPair(pkey.get(), key->fieldSize, privateKey, publicKey)) {
        // The scalar is written before the public point is read, so a late failure would otherwise
        // leave a private key in the caller's buffer.
        OPENSSL_cleanse(privateKey, key->fieldSize);
        return kCryptoErrPrimitive;
    }
    return kCryptoOk;
}

// Only the curve comes from key; the caller passes the scalar back in. On P-256, privateKey is 32
// bytes, and peerPublicKey and out are 64 each, x then y.
int EcdhSharedPoint(EcKey* key, const std::uint8_t* privateKey, const std::uint8_t* peerPublicKey,
                    std::uint8_t* out)
{
    if (key == nullptr || privateKey == nullptr || peerPublicKey == nullptr || out == nullptr) {
        return kCryptoErrInvalidArg;
    }
    const GroupPtr group(EC_GROUP_new_by_curve_name(key->nid));
    if (!group) {
        return kCryptoErrNoMemory;
    }
    const int result = multiplyPeerPoint(group.get(), key->fieldSize, privateKey, peerPublicKey, out);
    if (result != kCryptoOk) {
        OPENSSL_cleanse(out, 2 * key->fieldSize);
    }
    return result;
}

// Takes the address of the handle so it can be nulled; a second call, or a null handle, does
// nothing and still succeeds.
int EcKeyDestroy(EcKey** key)
{
    if (key != nullptr && *key != nullptr) {
        OPENSSL_cleanse(*key, sizeof(EcKey));
        delete *key;
        *key = nullptr;
    }
    return kCryptoOk;
}
