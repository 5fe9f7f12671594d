// CTAP2 authenticatorClientPIN, PIN protocol 1: retries, key agreement, set, change,
// PIN token, token by fingerprint, fingerprint retries.
#include "sim/ctap_status.h"
#include "sim/key_model.h"

namespace sim {

namespace {

// Answers the clientPin subcommands: clientPin checks the request and hands the PIN and token work
// to setNewPin, changePin, getPinToken or getTokenUsingUv. These four first call pinSharedSecret,
// which combines the platform's public key with m_agreementKey; that secret then keys both the AES
// and the HMAC of the exchange. verifyPinHash guards changePin and getPinToken and does the retry
// accounting, while storeNewPin does the decrypting and length check for a new PIN. An empty
// m_state.pinHash means that no PIN is set. Code that alters m_state also sets m_changed.
constexpr std::int64_t kSubGetRetries = 1;
constexpr std::int64_t kSubGetKeyAgreement = 2;
constexpr std::int64_t kSubSetPin = 3;
constexpr std::int64_t kSubChangePin = 4;
constexpr std::int64_t kSubGetPinToken = 5;
constexpr std::int64_t kSubGetTokenUsingUv = 6;
constexpr std::int64_t kSubGetUvRetries = 7;

constexpr std::int64_t kKeyAgreement = 3;
constexpr std::int64_t kPinAuth = 4;
constexpr std::int64_t kNewPinEnc = 5;
constexpr std::int64_t kPinHashEnc = 6;

constexpr std::size_t kPinAuthSize = 16;
constexpr std::size_t kPinHashSize = 16;
// Both limits count bytes of the decrypted PIN, not characters, so a PIN with multi-byte
// characters reaches them sooner.
constexpr std::size_t kMinPinLength = 4;
constexpr std::size_t kMaxPinLength = 63;
// Wrong PINs in a row before verifyPinHash refuses to compare at all, however many retries are
// left.
constexpr int kMaxFailureStreak = 3;

// PIN protocol 1 uses a fixed zero IV, so both directions of the exchange share this one.
const Bytes kZeroIv(16, 0);

bool isBytes(const cbor::Value* value)
{
    return value != nullptr && value->isBytes();
}

// SHA-256 gives 32 bytes; only the first 16 are kept, since that is what protocol 1 sends as
// pinAuth.
Bytes truncatedHmac(const SecretBytes& key, const Bytes& message)
{
    Bytes mac = hmac(HashAlgorithm::Sha256, key.bytes(), message);
    mac.resize(kPinAuthSize);
    return mac;
}

// Whether pinAuth is the 16-byte HMAC of message under key.
bool authMatches(const SecretBytes& key, const Bytes& message, const cbor::Value* pinAuth)
{
    // The size must be settled first, because the comparison below reads 16 bytes from both
    // buffers.
    if (!isBytes(pinAuth) || pinAuth->asBytes().size() != kPinAuthSize) {
        return false;
    }
    const Bytes expected = truncatedHmac(key, message);
    return equalSecret(expected.data(), pinAuth->asBytes().data(), kPinAuthSize);
}

} // namespace

// Parameter 1 is the PIN protocol and parameter 2 the subcommand. Replies are small integer-keyed
// maps: 1 holds the agreement key, 2 an encrypted token, 3 the PIN retries and 5 the fingerprint
// retries.
Bytes KeyModel::clientPin(const cbor::Value& params, Lock& lock, Operation& operation)
{
    const cbor::Value* protocol = params.find(1);
    const cbor::Value* sub = params.find(2);
    if (sub == nullptr || !sub->isInteger()) {
        return ctap::statusOnly(ctap::kMissingParameter);
    }
    const bool bioKey = m_config.fingerprintSensor && m_config.bioMode;
    // The two retry queries use no cryptography, so they are answered even without a protocol. For
    // the others a missing protocol and one other than 1 give different statuses.
    if (sub->asInteger() != kSubGetRetries && sub->asInteger() != kSubGetUvRetries) {
        if (protocol == nullptr) {
            return ctap::statusOnly(ctap::kMissingParameter);
        }
        if (!protocol->isInteger() || protocol->asInteger() != 1) {
            return ctap::statusOnly(ctap::kInvalidParameter);
        }
    }
    switch (sub->asInteger()) {
    case kSubGetRetries:
        return ctap::reply(
            cbor::Value::map({{cbor::Value::integer(3), cbor::Value::integer(m_state.pinRetries)}}));
    case kSubGetKeyAgreement: {
        // The labels match those that pinSharedSecret reads from the platform's key: 1 for kty, -1
        // for crv, -2 and -3 for the coordinates.
        const cbor::Value cose = cbor::Value::map({
            {cbor::Value::integer(1), cbor::Value::integer(2)},
            {cbor::Value::integer(3), cbor::Value::integer(-25)},
            {cbor::Value::integer(-1), cbor::Value::integer(1)},
            {cbor::Value::integer(-2), cbor::Value::bytes(m_agreementKey->x())},
            {cbor::Value::integer(-3), cbor::Value::bytes(m_agreementKey->y())},
        });
        return ctap::reply(cbor::Value::map({{cbor::Value::integer(1), cose}}));
    }
    case kSubSetPin:
        return setNewPin(params);
    case kSubChangePin:
        return changePin(params);
    case kSubGetPinToken:
        return getPinToken(params);
    case kSubGetTokenUsingUv:
        if (!bioKey) {
            return ctap::statusOnly(ctap::kInvalidSubcommand);
        }
        return getTokenUsingUv(params, lock, operation);
    case kSubGetUvRetries:
        // Without fingerprint mode this answers just as an unknown subcommand does.
        if (!bioKey) {
            return ctap::statusOnly(ctap::kInvalidSubcommand);
        }
        return ctap::reply(
            cbor::Value::map({{cbor::Value::integer(5), cbor::Value::integer(m_state.uvRetries)}}));
    default:
        return ctap::statusOnly(ctap::kInvalidSubcommand);
    }
}

// Derives the secret as SHA-256 over the x coordinate of the ECDH result. Nothing is returned if
// the key is missing, has the wrong type or curve, or yields no shared point. The result depends
// on the current m_agreementKey, so a platform holding an older public key arrives at a different
// secret.
std::optional<SecretBytes> KeyModel::pinSharedSecret(const cbor::Value& params) const
{
    const cbor::Value* cose = params.find(kKeyAgreement);
    if (cose == nullptr || !cose->isMap()) {
        return std::nullopt;
    }
    const cbor::Value* kty = cose->find(1);
    const cbor::Value* crv = cose->find(-1);
    const cbor::Value* x = cose->find(-2);
    const cbor::Value* y = cose->find(-3);
    if (kty == nullptr || !kty->isInteger() || kty->asInteger() != 2 || crv == nullptr || !crv->isInteger() ||
        crv->asInteger() != 1 || !isBytes(x) || !isBytes(y)) {
        return std::nullopt;
    }
    const std::optional<SecretBytes> sharedX = m_agreementKey->sharedX(x->asBytes(), y->asBytes());
    if (!sharedX) {
        return std::nullopt;
    }
    return SecretBytes(sha256(sharedX->bytes()));
}

// Checks an encrypted PIN hash and keeps both counters. With 5 retries and no streak, three wrong
// PINs answer kPinInvalid, kPinInvalid and kPinAuthBlocked and leave 2 retries; a fourth try is
// refused at the streak check and costs nothing. Callers make sure beforehand that a PIN is set.
std::uint8_t KeyModel::verifyPinHash(const SecretBytes& shared, const cbor::Value* pinHashEnc)
{
    if (m_state.pinRetries <= 0) {
        return ctap::kPinBlocked;
    }
    if (m_pinFailureStreak >= kMaxFailureStreak) {
        return ctap::kPinAuthBlocked;
    }
    // A malformed hash is turned away before the counter moves, so it costs no retry.
    if (!isBytes(pinHashEnc) || pinHashEnc->asBytes().size() != kPinHashSize) {
        return ctap::kInvalidParameter;
    }
    // Counted before the comparison, so that pulling the key mid-check saves no attempt.
    --m_state.pinRetries;
    m_changed = true;
    std::optional<Bytes> pinHash = aesCbcDecrypt(shared.bytes(), kZeroIv, pinHashEnc->asBytes());
    const bool matches = pinHash && equalSecret(pinHash->data(), m_state.pinHash.data(), kPinHashSize);
    // The decrypted hash is wiped whether or not it matched, before any return.
    if (pinHash) {
        wipe(*pinHash);
    }
    if (!matches) {
        // A wrong PIN retires the key pair, so the platform has to fetch the new public key before
        // its next attempt can succeed.
        m_agreementKey = EcKeyPair::generate();
        ++m_pinFailureStreak;
        // Running out of retries outranks the streak: with 1 retry left and a streak of 2, a wrong
        // PIN meets both limits and answers kPinBlocked.
        if (m_state.pinRetries == 0) {
            return ctap::kPinBlocked;
        }
        return m_pinFailureStreak >= kMaxFailureStreak ? ctap::kPinAuthBlocked : ctap::kPinInvalid;
    }
    m_state.pinRetries = kMaxPinRetries;
    m_pinFailureStreak = 0;
    return ctap::kOk;
}

// Replaces the stored hash only if the decrypted PIN is acceptable; otherwise the old one stays.
// Setting m_changed is left to the callers.
bool KeyModel::storeNewPin(const SecretBytes& shared, const Bytes& newPinEnc)
{
    // The platform pads the PIN with zeros to at least 64 bytes, and CBC needs whole 16-byte
    // blocks.
    if (newPinEnc.size() < 64 || newPinEnc.size() % 16 != 0) {
        return false;
    }
    std::optional<Bytes> padded = aesCbcDecrypt(shared.bytes(), kZeroIv, newPinEnc);
    if (!padded) {
        return false;
    }
    // The PIN ends at its first zero; a block without one (a 64-byte PIN) is refused.
    std::size_t length = 0;
    while (length < padded->size() && (*padded)[length] != 0) {
        ++length;
    }
    // For example, "1234" followed by 60 zeros gives length 4 and passes; 63 bytes and one zero is
    // the longest PIN that does.
    const bool valid = length >= kMinPinLength && length <= kMaxPinLength && length < padded->size();
    if (valid) {
        m_state.pinHash = pinHash(padded->data(), length);
    }
    wipe(*padded);
    return valid;
}

// Sets the first PIN only; once a hash is stored, changePin is the way to replace it.
Bytes KeyModel::setNewPin(const cbor::Value& params)
{
    if (!m_state.pinHash.empty()) {
        return ctap::statusOnly(ctap::kNotAllowed);
    }
    const cbor::Value* pinAuth = params.find(kPinAuth);
    const cbor::Value* newPinEnc = params.find(kNewPinEnc);
    // A pinAuth or newPinEnc of the wrong type is reported as missing too.
    if (params.find(kKeyAgreement) == nullptr || !isBytes(pinAuth) || !isBytes(newPinEnc)) {
        return ctap::statusOnly(ctap::kMissingParameter);
    }
    const std::optional<SecretBytes> shared = pinSharedSecret(params);
    if (!shared) {
        return ctap::statusOnly(ctap::kInvalidParameter);
    }
    // The HMAC covers the ciphertext, so it is checked before anything is decrypted.
    if (!authMatches(*shared, newPinEnc->asBytes(), pinAuth)) {
        return ctap::statusOnly(ctap::kPinAuthInvalid);
    }
    if (!storeNewPin(*shared, newPinEnc->asBytes())) {
        return ctap::statusOnly(ctap::kPinPolicyViolation);
    }
    m_state.pinRetries = kMaxPinRetries;
    m_pinFailureStreak = 0;
    m_changed = true;
    return ctap::statusOnly(ctap::kOk);
}

Bytes KeyModel::changePin(const cbor::Value& params)
{
    if (m_state.pinHash.empty()) {
        return ctap::statusOnly(ctap::kPinNotSet);
    }
    if (m_state.pinRetries <= 0) {
        return ctap::statusOnly(ctap::kPinBlocked);
    }
    const cbor::Value* pinAuth = params.find(kPinAuth);
    const cbor::Value* newPinEnc = params.find(kNewPinEnc);
    const cbor::Value* pinHashEnc = params.find(kPinHashEnc);
    if (params.find(kKeyAgreement) == nullptr || !isBytes(pinAuth) || !isBytes(newPinEnc) ||
        !isBytes(pinHashEnc)) {
        return ctap::statusOnly(ctap::kMissingParameter);
    }
    const std::optional<SecretBytes> shared = pinSharedSecret(params);
    if (!shared) {
        return ctap::statusOnly(ctap::kInvalidParameter);
    }
    // The HMAC message is newPinEnc followed by pinHashEnc, in that order. Because it is checked
    // before verifyPinHash, a request with a bad pinAuth uses up no retry.
    Bytes authenticated = newPinEnc->asBytes();
    append(authenticated, pinHashEnc->asBytes());
    if (!authMatches(*shared, authenticated, pinAuth)) {
        return ctap::statusOnly(ctap::kPinAuthInvalid);
    }
    const std::uint8_t status = verifyPinHash(*shared, pinHashEnc);
    if (status != ctap::kOk) {
        return ctap::statusOnly(status);
    }
    // The old PIN has been proven by now, so its retries are already restored even if the new PIN
    // is refused here.
    if (!storeNewPin(*shared, newPinEnc->asBytes())) {
        return ctap::statusOnly(ctap::kPinPolicyViolation);
    }
    // A new token ends the use of tokens handed out under the old PIN: pinAuthValid no longer
    // accepts HMACs made with them.
    m_pinToken = SecretBytes(randomBytes(m_pinToken.size()));
    m_changed = true;
    return ctap::statusOnly(ctap::kOk);
}

Bytes KeyModel::getPinToken(const cbor::Value& params)
{
    if (m_state.pinHash.empty()) {
        return ctap::statusOnly(ctap::kPinNotSet);
    }
    if (params.find(kKeyAgreement) == nullptr || params.find(kPinHashEnc) == nullptr) {
        return ctap::statusOnly(ctap::kMissingParameter);
    }
    const std::optional<SecretBytes> shared = pinSharedSecret(params);
    if (!shared) {
        return ctap::statusOnly(ctap::kInvalidParameter);
    }
    // The parameter goes in unchecked, since verifyPinHash itself refuses anything but a 16-byte
    // string.
    const std::uint8_t status = verifyPinHash(*shared, params.find(kPinHashEnc));
    if (status != ctap::kOk) {
        return ctap::statusOnly(status);
    }
    const std::optional<Bytes> tokenEnc = aesCbcEncrypt(shared->bytes(), kZeroIv, m_pinToken.bytes());
    return ctap::reply(cbor::Value::map({{cbor::Value::integer(2), cbor::Value::bytes(*tokenEnc)}}));
}

Bytes KeyModel::getTokenUsingUv(const cbor::Value& params, Lock& lock, Operation& operation)
{
    if (params.find(kKeyAgreement) == nullptr) {
        return ctap::statusOnly(ctap::kMissingParameter);
    }
    const std::optional<SecretBytes> shared = pinSharedSecret(params);
    if (!shared) {
        return ctap::statusOnly(ctap::kInvalidParameter);
    }
    // Both refusals come before the wait, so nobody is asked for a finger that could not help.
    if (m_state.fingerprints.empty()) {
        return ctap::statusOnly(ctap::kNotAllowed);
    }
    if (m_state.uvRetries <= 0) {
        return ctap::statusOnly(ctap::kUvBlocked);
    }
    switch (waitForFinger(lock, operation, m_config.userTimeoutMs, kStatusUserNeeded)) {
    case UserAction::Cancelled:
        return ctap::statusOnly(ctap::kKeepaliveCancel);
    case UserAction::TimedOut:
        return ctap::statusOnly(ctap::kUserActionTimeout);
    case UserAction::NotMatched:
        // Only a finger that does not match costs a retry; cancelling or timing out does not. The
        // mismatch that uses the last one answers kUvBlocked in place of the configured status.
        --m_state.uvRetries;
        m_changed = true;
        return ctap::statusOnly(m_state.uvRetries == 0 ? ctap::kUvBlocked : m_config.fingerMismatchStatus);
    case UserAction::Acted:
        break;
    }
    // A match restores the full count, but m_changed is set only if the count really differs.
    if (m_state.uvRetries != kMaxUvRetries) {
        m_state.uvRetries = kMaxUvRetries;
        m_changed = true;
    }
    const std::optional<Bytes> tokenEnc = aesCbcEncrypt(shared->bytes(), kZeroIv, m_pinToken.bytes());
    return ctap::reply(cbor::Value::map({{cbor::Value::integer(2), cbor::Value::bytes(*tokenEnc)}}));
}

// Here the HMAC key is the PIN token itself, not the shared secret of an exchange. A null, wrongly
// typed or wrongly sized pinAuth gives false.
bool KeyModel::pinAuthValid(const Bytes& message, const cbor::Value* pinAuth) const
{
    return authMatches(m_pinToken, message, pinAuth);
}

} // namespace sim
