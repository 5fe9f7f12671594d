// P-256 agreement with the key and the PIN protocol's cipher and HMAC.
#include "device/key_agreement.h"

#include "crypto/crypto_facade.h"
#include "crypto/wiped_buffers.h"
#include "device/byte_writer.h"
#include "device/cbor_reader.h"
#include "device/cbor_writer.h"
#include "device/result_codes.h"

#include <cstring>

namespace {

// Agrees a shared secret with the key over P-256 and puts it to use in sealed records, PIN
// protocol encryption and shortened HMACs. SealRecord does its own agreement; for the PIN protocol
// the steps are separate, from the key's point read by ReadCoseKeyReply, through AgreeSharedSecret
// and WriteCoseKey, to the token found by ReadPinTokenReply and opened by DecryptWithSecret. Each
// agreement makes a new host key pair, so the key can only follow if it receives the hostPublic of
// that same agreement.
constexpr std::int64_t kCoseX = -2;
constexpr std::int64_t kCoseY = -3;
constexpr std::int64_t kKeyAgreementKey = 1;
constexpr std::int64_t kPinTokenKey = 2;
constexpr std::size_t kEncryptedTokenSize = 16;

// The reader is taken by value, so the caller's position does not move and the search for y starts
// where the search for x did. A coordinate of any length but 32 is refused.
bool readCoordinate(CborReader reader, std::size_t count, std::int64_t label, std::uint8_t* out)
{
    const std::uint8_t* bytes = nullptr;
    std::size_t length = 0;
    if (!reader.findKey(count, label) || !reader.readByteString(bytes, length) || length != kP256FieldSize) {
        return false;
    }
    std::memcpy(out, bytes, length);
    return true;
}

} // namespace

int AgreeSharedSecret(const std::uint8_t* keyPublic, std::uint8_t* hostPublic, std::uint8_t* secret)
{
    EcKey* key = nullptr;
    int result = EcKeyCreate(kCurveP256, &key);
    if (result != kCryptoOk) {
        return result;
    }
    WipedArray<kP256FieldSize> privateKey;
    WipedArray<2 * kP256FieldSize> sharedPoint;
    result = EcKeyExport(key, privateKey.data(), hostPublic);
    // From here on a failure skips the remaining steps instead of returning, so that EcKeyDestroy
    // is reached on every path.
    if (result == kCryptoOk) {
        result = EcdhSharedPoint(key, privateKey.data(), keyPublic, sharedPoint.data());
    }
    // Only the first 32 bytes of the point, its x, are hashed. CryptoDigest signals failure by
    // returning 0, which is turned into an error code here.
    if (result == kCryptoOk && CryptoDigest(kDigestSha256, sharedPoint.data(), kP256FieldSize, secret) == 0) {
        result = kCryptoErrPrimitive;
    }
    EcKeyDestroy(&key);
    return result;
}

int SealRecord(const std::uint8_t* keyPublic, const std::uint8_t* record, std::size_t length,
               const std::uint8_t* iv, std::uint8_t* hostPublic, std::uint8_t* cipher,
               std::size_t* cipherLength)
{
    // Checked before any key is made; the limit also guarantees that the padded record fits its
    // buffer.
    if (length > kMaxSealedRecord) {
        return kResultInvalidArgument;
    }
    WipedArray<kSharedSecretSize> secret;
    int result = AgreeSharedSecret(keyPublic, hostPublic, secret.data());
    if (result != kCryptoOk) {
        return result;
    }
    // PKCS#7 adds 1 to 16 bytes, a whole block when the record already fills its last one: 22
    // bytes become 32, and 256 become 272. That is why the buffer has one block to spare.
    WipedArray<kMaxSealedRecord + kCryptoBlockSize> padded;
    std::size_t paddedLength = padded.size();
    result = CryptoPad(record, length, kPadPkcs7, kCryptoBlockSize, padded.data(), &paddedLength);
    if (result != kCryptoOk) {
        return result;
    }
    *cipherLength = paddedLength;
    return CryptoEncrypt(kCipherAes256, secret.data(), iv, padded.data(), paddedLength, cipher, cipherLength);
}

void WriteCoseKey(const std::uint8_t* hostPublic, std::uint8_t* out)
{
    // {1: 2 (EC2), 3: -25 (ECDH-ES + HKDF-256), -1: 1 (P-256), -2: x, -3: y}
    ByteWriter writer(out, kCoseKeySize);
    CborWriter cbor(writer);
    // The entries add up to kCoseKeySize: 1 byte for the map, 2 + 3 + 2 for the three short
    // entries (-25 takes two bytes) and 35 for each coordinate, 78 in all. The order of the keys
    // is CTAP2's canonical one, so it must not change.
    cbor.map(5);
    cbor.integer(1);
    cbor.integer(2);
    cbor.integer(3);
    cbor.integer(-25);
    cbor.integer(-1);
    cbor.integer(1);
    cbor.integer(-2);
    cbor.byteString(hostPublic, kP256FieldSize);
    cbor.integer(-3);
    cbor.byteString(hostPublic + kP256FieldSize, kP256FieldSize);
}

bool ReadCoseKeyReply(const std::uint8_t* cbor, std::size_t length, std::uint8_t* keyPublic)
{
    CborReader reader(cbor, length);
    std::size_t count = 0;
    // count first holds the size of the outer map and is then overwritten with that of the COSE
    // key nested under label 1.
    if (!reader.readMapSize(count) || !reader.findKey(count, kKeyAgreementKey) ||
        !reader.readMapSize(count)) {
        return false;
    }
    // When y is missing or malformed, x has already been written, so keyPublic is usable only
    // after true.
    return readCoordinate(reader, count, kCoseX, keyPublic) &&
           readCoordinate(reader, count, kCoseY, keyPublic + kP256FieldSize);
}

bool ReadPinTokenReply(const std::uint8_t* cbor, std::size_t length, const std::uint8_t*& encryptedToken)
{
    CborReader reader(cbor, length);
    std::size_t count = 0;
    std::size_t tokenLength = 0;
    // The token is handed back as a pointer, not a copy, and its length is compared last; use it
    // only after true.
    return reader.readMapSize(count) && reader.findKey(count, kPinTokenKey) &&
           reader.readByteString(encryptedToken, tokenLength) && tokenLength == kEncryptedTokenSize;
}

int EncryptWithSecret(const std::uint8_t* secret, const std::uint8_t* in, std::size_t length,
                      std::uint8_t* out)
{
    // No padding is added, so the output is as long as the input and out needs length bytes.
    std::size_t outLength = length;
    return CryptoEncrypt(kCipherAes256, secret, nullptr, in, length, out, &outLength);
}

int DecryptWithSecret(const std::uint8_t* secret, const std::uint8_t* in, std::size_t length,
                      std::uint8_t* out)
{
    std::size_t outLength = length;
    return CryptoDecrypt(kCipherAes256, secret, nullptr, in, length, out, &outLength);
}

int PinAuth(const std::uint8_t* key, std::size_t keyLength, const std::uint8_t* message,
            std::size_t messageLength, std::uint8_t* out)
{
    // The full 32-byte MAC lands in this scratch buffer and only its first 16 bytes reach the
    // caller; on failure out is left alone.
    WipedArray<kCryptoMaxDigestSize> mac;
    std::size_t macLength = mac.size();
    const int result =
        CryptoHmac(kDigestSha256, key, keyLength, message, messageLength, mac.data(), &macLength);
    if (result == kCryptoOk) {
        std::memcpy(out, mac.data(), kPinAuthSize);
    }
    return result;
}
