// The FIDO2 PIN commands: setPIN, changePIN, getPINToken (protocol 1) and reset.
#include "device/pin.h"

#include "crypto/crypto_facade.h"
#include "device/apdu_exchange.h"
#include "device/pin_session.h"
#include "device/result_codes.h"

#include <cstring>
#include <optional>

namespace {

constexpr std::size_t kNewPinBlockSize = 64;
constexpr std::size_t kPinHashSize = 16;
constexpr std::uint8_t kCtap2Reset = 0x07;

// clientPIN subcommands and their map keys.
constexpr std::uint8_t kSetPin = 0x03;
constexpr std::uint8_t kChangePin = 0x04;
constexpr std::uint8_t kGetPinToken = 0x05;
constexpr std::uint8_t kPinAuthKey = 0x04;
constexpr std::uint8_t kNewPinEncKey = 0x05;
constexpr std::uint8_t kPinHashEncKey = 0x06;

// newPinEnc: the PIN's bytes, zero-filled to 64, encrypted.
int encryptNewPin(const PinSession& session, const std::uint8_t* pin, int length, std::uint8_t* out)
{
    // The memcpy has no bound of its own: callers must have passed the PIN through isValidPin. Its
    // limit of 63 leaves at least one zero in the block, which marks where the PIN ends.
    WipedArray<kNewPinBlockSize> block;
    std::memcpy(block.data(), pin, static_cast<std::size_t>(length));
    return EncryptWithSecret(session.secret(), block.data(), block.size(), out);
}

// pinHashEnc: the first 16 bytes of SHA-256 of the PIN, encrypted.
int encryptPinHash(const PinSession& session, const std::uint8_t* pin, std::size_t length, std::uint8_t* out)
{
    WipedArray<kCryptoMaxDigestSize> digest;
    // CryptoDigest reports failure as 0, the reverse of the result codes used elsewhere here, so
    // it is turned into an error code before it can be mistaken for success.
    if (CryptoDigest(kDigestSha256, pin, length, digest.data()) == 0) {
        return kCryptoErrPrimitive;
    }
    // Only the first 16 of the digest's 32 bytes are encrypted, so the output is 16 bytes as well.
    return EncryptWithSecret(session.secret(), digest.data(), kPinHashSize, out);
}

bool isValidPin(const std::uint8_t* pin, int length)
{
    // The limit counts bytes, not characters: 21 three-byte UTF-8 characters make 63 bytes and
    // pass, 22 make 66 and are refused.
    return pin != nullptr && length >= 1 && length <= kMaxPinLength;
}

// A PIN session on the route the key's interface takes, begun.
int beginSession(DeviceHandle handle, std::optional<PinSession>& session)
{
    int kind = 0;
    if (const int result = InterfaceKindOf(handle, &kind); result != kResultOk) {
        return result;
    }
    // The session can only be built once the interface kind has given the route. Building it
    // inside the caller's optional keeps the channel and the shared secret alive after this
    // function returns; the caller's scope then ends both.
    session.emplace(handle, RouteForKind(kind));
    return session->begin();
}

} // namespace

int SetPin(DeviceHandle handle, const std::uint8_t* newPin, int newPinLength)
{
    // Checked before the session starts, so a bad PIN costs no exchange with the key, and
    // encryptNewPin can rely on the length.
    if (!isValidPin(newPin, newPinLength)) {
        return kResultInvalidArgument;
    }
    std::optional<PinSession> session;
    int result = beginSession(handle, session);
    if (result != kResultOk) {
        return result;
    }
    WipedArray<kNewPinBlockSize> newPinEnc;
    WipedArray<kPinAuthSize> pinAuth;
    result = encryptNewPin(*session, newPin, newPinLength, newPinEnc.data());
    if (result == kResultOk) {
        // The authentication code is computed over the encrypted block, not over the PIN, so the
        // encryption must have succeeded first.
        result =
            PinAuth(session->secret(), kSharedSecretSize, newPinEnc.data(), newPinEnc.size(), pinAuth.data());
    }
    if (result != kResultOk) {
        return result;
    }
    CommandReply reply;
    result = session->sendClientPin(
        kSetPin,
        {{kPinAuthKey, pinAuth.data(), pinAuth.size()}, {kNewPinEncKey, newPinEnc.data(), newPinEnc.size()}},
        TunnelLc::Short, reply);
    if (result != kResultOk) {
        return result;
    }
    // Off the tunnel route, a successful setPIN reply is the status byte alone, so a longer one is
    // not accepted. On the tunnel route the length is not tested.
    const bool wholeReply = session->channel().route() == Ctap2Route::Tunnel || reply.length == 1;
    return wholeReply && Ctap2Status(reply) == 0 ? kResultOk : kResultProtocolError;
}

int ChangePin(DeviceHandle handle, const std::uint8_t* currentPin, int currentPinLength,
              const std::uint8_t* newPin, int newPinLength)
{
    // Both PINs are checked before the key is contacted, so a new PIN that is too long never leads
    // to an attempt with the current one.
    if (!isValidPin(currentPin, currentPinLength) || !isValidPin(newPin, newPinLength)) {
        return kResultInvalidArgument;
    }
    std::optional<PinSession> session;
    int result = beginSession(handle, session);
    if (result != kResultOk) {
        return result;
    }
    // pinAuth covers newPinEnc followed by pinHashEnc.
    WipedArray<kNewPinBlockSize + kPinHashSize> encrypted;
    // One 80-byte buffer holds both parts: newPinEnc in bytes 0 to 63 and pinHashEnc in bytes 64
    // to 79. They must stay adjacent and in this order, because a single PinAuth call covers the
    // whole buffer. Which part is filled first does not matter.
    std::uint8_t* newPinEnc = encrypted.data();
    std::uint8_t* pinHashEnc = encrypted.data() + kNewPinBlockSize;
    WipedArray<kPinAuthSize> pinAuth;
    result = encryptPinHash(*session, currentPin, static_cast<std::size_t>(currentPinLength), pinHashEnc);
    if (result == kResultOk) {
        result = encryptNewPin(*session, newPin, newPinLength, newPinEnc);
    }
    if (result == kResultOk) {
        result =
            PinAuth(session->secret(), kSharedSecretSize, encrypted.data(), encrypted.size(), pinAuth.data());
    }
    if (result != kResultOk) {
        return result;
    }
    CommandReply reply;
    result = session->sendClientPin(kChangePin,
                                    {{kNewPinEncKey, newPinEnc, kNewPinBlockSize},
                                     {kPinAuthKey, pinAuth.data(), pinAuth.size()},
                                     {kPinHashEncKey, pinHashEnc, kPinHashSize}},
                                    TunnelLc::Short, reply);
    // A transport failure takes precedence. Otherwise the key's status byte is returned as it
    // stands: 0 equals kResultOk, and 0x31 reaches the caller as kCtap2PinInvalid.
    return result != kResultOk ? result : Ctap2Status(reply);
}

int GetPinToken(DeviceHandle handle, const char* pin, std::uint8_t* token)
{
    if (pin == nullptr || token == nullptr) {
        return kResultInvalidArgument;
    }
    // The scan stops after 64 bytes, so an unterminated buffer is not read further. A result of 64
    // means no NUL was found within the limit and the PIN is refused; 63 is the longest accepted.
    const std::size_t pinLength = strnlen(pin, kMaxPinLength + 1);
    if (pinLength > static_cast<std::size_t>(kMaxPinLength)) {
        return kResultInvalidArgument;
    }
    std::optional<PinSession> session;
    int result = beginSession(handle, session);
    if (result != kResultOk) {
        return result;
    }
    WipedArray<kPinHashSize> pinHashEnc;
    result =
        encryptPinHash(*session, reinterpret_cast<const std::uint8_t*>(pin), pinLength, pinHashEnc.data());
    if (result != kResultOk) {
        return result;
    }
    CommandReply reply;
    // No pinAuth goes with this request: the encrypted PIN hash is itself the proof.
    result = session->sendClientPin(kGetPinToken, {{kPinHashEncKey, pinHashEnc.data(), pinHashEnc.size()}},
                                    TunnelLc::Short, reply);
    // readToken, not the transport result, decides success here, so 0 is returned only after a
    // token was decrypted.
    return result != kResultOk ? result : session->readToken(reply, token);
}

int ResetDevice(DeviceHandle handle)
{
    int kind = 0;
    if (const int result = InterfaceKindOf(handle, &kind); result != kResultOk) {
        return result;
    }
    // Reset uses no shared secret, so the channel is opened directly, without a PinSession and its
    // key agreement.
    Ctap2Channel channel(handle, RouteForKind(kind));
    if (!channel.open()) {
        return kResultProtocolError;
    }
    // The whole message is the command byte; no CBOR map follows it.
    static constexpr std::uint8_t kReset[] = {kCtap2Reset};
    CommandReply reply;
    const int result = channel.send(kReset, sizeof kReset, TunnelLc::Short, reply);
    if (result != kResultOk) {
        return result;
    }
    // Two statuses get reset-specific codes so that they can be explained differently from the
    // same bytes in other commands: 0x30 becomes 0x1011, which DescribeResult words as the time
    // limit after plugging in. Other non-zero statuses are not passed on.
    switch (Ctap2Status(reply)) {
    case 0:
        return kResultOk;
    case kCtap2UserActionTimeout:
        return kResultResetTimedOut;
    case kCtap2NotAllowed:
        return kResultResetNotAllowed;
    default:
        return kResultProtocolError;
    }
}
