// The FIDO2 PIN commands: setPIN, changePIN, getPINToken (protocol 1) and reset.
#include "pin.h"

#include "apdu_exchange.h"
#include "byte_writer.h"
#include "crypto_facade.h"
#include "pin_session.h"
#include "result_codes.h"

#include <cstring>

namespace {

constexpr std::size_t kNewPinBlockSize = 64;
constexpr std::size_t kPinHashSize = 16;
constexpr std::size_t kMaxPinMessage = 256;
constexpr std::uint8_t kCtap2Reset = 0x07;

// newPinEnc: the PIN's bytes, zero-filled to 64, encrypted.
int encryptNewPin(const PinSession& session, const std::uint8_t* pin, int length, std::uint8_t* out)
{
    hid::WipedArray<kNewPinBlockSize> block;
    std::memcpy(block.data(), pin, static_cast<std::size_t>(length));
    return EncryptWithSecret(session.secret(), block.data(), block.size(), out);
}

// pinHashEnc: the first 16 bytes of SHA-256 of the PIN, encrypted.
int encryptPinHash(const PinSession& session, const std::uint8_t* pin, std::size_t length, std::uint8_t* out)
{
    hid::WipedArray<kCryptoMaxDigestSize> digest;
    if (CryptoDigest(kDigestSha256, pin, length, digest.data()) == 0) {
        return kCryptoErrPrimitive;
    }
    return EncryptWithSecret(session.secret(), digest.data(), kPinHashSize, out);
}

// The clientPIN map's first entries: pinProtocol 1, subCommand, keyAgreement.
void writeMessageHead(ByteWriter& writer, const PinSession& session, std::uint8_t mapSize,
                      std::uint8_t subCommand)
{
    std::uint8_t coseKey[kCoseKeySize];
    session.writeCoseKey(coseKey);
    const std::uint8_t head[] = {kCtap2ClientPin, mapSize, 0x01, 0x01, 0x02, subCommand, 0x03};
    writer.putBytes(head, sizeof head);
    writer.putBytes(coseKey, sizeof coseKey);
}

void writeByteString(ByteWriter& writer, std::uint8_t key, const std::uint8_t* bytes, std::size_t length)
{
    const std::uint8_t head[] = {key, 0x58, static_cast<std::uint8_t>(length)};
    writer.putBytes(head, sizeof head);
    writer.putBytes(bytes, length);
}

bool isValidNewPin(const std::uint8_t* pin, int length)
{
    return pin != nullptr && length >= 1 && length <= kMaxPinLength;
}

} // namespace

int SetPin(DeviceHandle handle, const std::uint8_t* newPin, int newPinLength)
{
    if (!isValidNewPin(newPin, newPinLength)) {
        return kResultInvalidArgument;
    }
    int kind = 0;
    if (const int result = InterfaceKindOf(handle, &kind); result != kResultOk) {
        return result;
    }
    const Ctap2Route route = RouteForKind(kind);
    PinSession session(handle, route);
    int result = session.begin();
    if (result != kResultOk) {
        return result;
    }
    hid::WipedArray<kNewPinBlockSize> newPinEnc;
    hid::WipedArray<kPinAuthSize> pinAuth;
    result = encryptNewPin(session, newPin, newPinLength, newPinEnc.data());
    if (result == kResultOk) {
        result =
            PinAuth(session.secret(), kSharedSecretSize, newPinEnc.data(), newPinEnc.size(), pinAuth.data());
    }
    if (result != kResultOk) {
        return result;
    }
    hid::WipedArray<kMaxPinMessage> message;
    ByteWriter writer(message.data(), message.size());
    writeMessageHead(writer, session, 0xA5, 0x03);
    writeByteString(writer, 0x04, pinAuth.data(), pinAuth.size());
    writeByteString(writer, 0x05, newPinEnc.data(), newPinEnc.size());

    CommandReply reply;
    result = session.channel().send(message.data(), writer.length(), TunnelLc::Short, reply);
    if (result != kResultOk) {
        return result;
    }
    const bool wholeReply = route == Ctap2Route::Tunnel || reply.length == 1;
    return wholeReply && Ctap2Status(reply) == 0 ? kResultOk : kResultProtocolError;
}

int ChangePin(DeviceHandle handle, const std::uint8_t* currentPin, int currentPinLength,
              const std::uint8_t* newPin, int newPinLength)
{
    if (currentPin == nullptr || currentPinLength < 1 || !isValidNewPin(newPin, newPinLength)) {
        return kResultInvalidArgument;
    }
    int kind = 0;
    if (const int result = InterfaceKindOf(handle, &kind); result != kResultOk) {
        return result;
    }
    PinSession session(handle, RouteForKind(kind));
    int result = session.begin();
    if (result != kResultOk) {
        return result;
    }
    // pinAuth covers newPinEnc followed by pinHashEnc.
    hid::WipedArray<kNewPinBlockSize + kPinHashSize> encrypted;
    std::uint8_t* newPinEnc = encrypted.data();
    std::uint8_t* pinHashEnc = encrypted.data() + kNewPinBlockSize;
    hid::WipedArray<kPinAuthSize> pinAuth;
    result = encryptPinHash(session, currentPin, static_cast<std::size_t>(currentPinLength), pinHashEnc);
    if (result == kResultOk) {
        result = encryptNewPin(session, newPin, newPinLength, newPinEnc);
    }
    if (result == kResultOk) {
        result =
            PinAuth(session.secret(), kSharedSecretSize, encrypted.data(), encrypted.size(), pinAuth.data());
    }
    if (result != kResultOk) {
        return result;
    }
    hid::WipedArray<kMaxPinMessage> message;
    ByteWriter writer(message.data(), message.size());
    writeMessageHead(writer, session, 0xA6, 0x04);
    writeByteString(writer, 0x05, newPinEnc, kNewPinBlockSize);
    writeByteString(writer, 0x04, pinAuth.data(), pinAuth.size());
    writeByteString(writer, 0x06, pinHashEnc, kPinHashSize);

    CommandReply reply;
    result = session.channel().send(message.data(), writer.length(), TunnelLc::Short, reply);
    return result != kResultOk ? result : Ctap2Status(reply);
}

int GetPinToken(DeviceHandle handle, const char* pin, std::uint8_t* token)
{
    if (pin == nullptr || token == nullptr) {
        return kResultInvalidArgument;
    }
    int kind = 0;
    if (const int result = InterfaceKindOf(handle, &kind); result != kResultOk) {
        return result;
    }
    PinSession session(handle, RouteForKind(kind));
    int result = session.begin();
    if (result != kResultOk) {
        return result;
    }
    hid::WipedArray<kPinHashSize> pinHashEnc;
    result = encryptPinHash(session, reinterpret_cast<const std::uint8_t*>(pin), std::strlen(pin),
                            pinHashEnc.data());
    if (result != kResultOk) {
        return result;
    }
    hid::WipedArray<kMaxPinMessage> message;
    ByteWriter writer(message.data(), message.size());
    writeMessageHead(writer, session, 0xA4, 0x05);
    writeByteString(writer, 0x06, pinHashEnc.data(), pinHashEnc.size());

    CommandReply reply;
    result = session.channel().send(message.data(), writer.length(), TunnelLc::Short, reply);
    if (result != kResultOk) {
        return result;
    }
    if (Ctap2Status(reply) != 0) {
        return Ctap2Status(reply);
    }
    // A success without a well-formed token is a failure, never 0 without a token.
    const std::uint8_t* encryptedToken = nullptr;
    if (!ReadPinTokenReply(reply.data() + 1, static_cast<std::size_t>(reply.length - 1), encryptedToken)) {
        return kResultProtocolError;
    }
    return DecryptWithSecret(session.secret(), encryptedToken, kPinTokenSize, token);
}

int ResetDevice(DeviceHandle handle)
{
    int kind = 0;
    if (const int result = InterfaceKindOf(handle, &kind); result != kResultOk) {
        return result;
    }
    Ctap2Channel channel(handle, RouteForKind(kind));
    if (!channel.open()) {
        return kResultProtocolError;
    }
    static constexpr std::uint8_t kReset[] = {kCtap2Reset};
    CommandReply reply;
    const int result = channel.send(kReset, sizeof kReset, TunnelLc::Short, reply);
    if (result != kResultOk) {
        return result;
    }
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
