// Enrolling, renaming, deleting and verifying fingerprints, in the CTAP2 biometric family
// or the maker's APDUs 80 57 xx xx.
#include "fingerprint.h"

#include "apdu_exchange.h"
#include "big_endian.h"
#include "bio_command.h"
#include "bio_message.h"
#include "cbor_reader.h"
#include "cbor_writer.h"
#include "command_bytes.h"
#include "ctap2_channel.h"
#include "device_info.h"
#include "device_registry.h"
#include "feature_drain.h"
#include "hid_transport.h"
#include "key_agreement.h"
#include "pin.h"
#include "pin_session.h"
#include "result_codes.h"
#include "wiped_bytes.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr std::int64_t kTemplateIdKey = 4;
constexpr std::int64_t kRemainingSamplesKey = 6;
constexpr std::int64_t kUvRetriesKey = 5;
constexpr std::size_t kTemplateIdSize = 2;
constexpr std::uint8_t kChallengeSize = 32;
constexpr std::size_t kVendorNameSize = 16;
constexpr std::size_t kMaxVendorApdu = 64;
constexpr std::uint8_t kCancelAll[4] = {0xFF, 0xFF, 0xFF, 0xFF};
constexpr int kAbandonedReplyLimitMs = 2000;
// Keys of the subCommandParams map.
constexpr std::int64_t kParamTemplateId = 1;
constexpr std::int64_t kParamFriendlyName = 2;
constexpr std::int64_t kParamTimeoutMs = 3;
// The key waits up to 20 s for each sample.
constexpr std::int64_t kSampleTimeoutMs = 20000;
// clientPIN getUVRetries.
constexpr std::uint8_t kSubCommandGetUvRetries = 0x07;
// Status bytes with which a key turns down a finger.
constexpr std::uint8_t kCtap2UvInvalid = 0x3F;
constexpr std::uint8_t kCtap2UvBlockedOrPinRequired = 0x3C;
// clientPIN getPinUvAuthTokenUsingUv.
constexpr std::uint8_t kGetTokenUsingUv = 0x06;

bool usesBioCommands()
{
    return GetBioMode() == 1;
}

bool isAllZero(const std::uint8_t* bytes, std::size_t length)
{
    return std::all_of(bytes, bytes + length, [](std::uint8_t b) { return b == 0; });
}

// Valid names are 1 to maxLength bytes.
bool isValidName(const char* name, std::size_t maxLength, std::size_t& length)
{
    if (name == nullptr) {
        return false;
    }
    length = std::strlen(name);
    return length >= 1 && length <= maxLength;
}

// Cancels the running CTAP2 enrolment from its own channel.
int sendCancelEnrollment(Ctap2Channel& channel)
{
    std::uint8_t message[kMaxBioMessage];
    ByteWriter writer(message, sizeof message);
    WriteBioMessage(writer, kBioEnrollment, kBioCancelEnrollment, nullptr, 0, nullptr);
    CommandReply reply;
    return channel.send(message, writer.length(), TunnelLc::Extended, reply);
}

// Reads the enrolment reply map: the template identifier (when wanted) and the samples
// still needed.
bool readEnrollReply(const CommandReply& reply, std::uint8_t* templateId)
{
    const std::size_t length = static_cast<std::size_t>(reply.length - 1);
    CborReader reader(reply.data() + 1, length);
    std::size_t count = 0;
    if (!reader.readMapSize(count)) {
        return false;
    }
    if (templateId != nullptr) {
        CborReader idReader = reader;
        const std::uint8_t* id = nullptr;
        std::size_t idLength = 0;
        if (!idReader.findKey(count, kTemplateIdKey) || !idReader.readByteString(id, idLength) ||
            idLength != kTemplateIdSize) {
            return false;
        }
        std::memcpy(templateId, id, kTemplateIdSize);
    }
    std::uint64_t remaining = 0;
    if (!reader.findKey(count, kRemainingSamplesKey) || !reader.readUnsigned(remaining)) {
        return false;
    }
    SetRemainingSamples(static_cast<std::uint8_t>(std::min<std::uint64_t>(remaining, 0xFF)));
    return true;
}

// Clears a cancel request that no enrolment took up, whatever way the enrolment ends.
struct CancelEnrollmentReset
{
    ~CancelEnrollmentReset() { SetEnrollmentCancel(false); }
};

// A CTAP2 enrolment: enrolBegin, then enrolNextSample until the key needs no more samples.
// command 0x40 with a token, or 0xB0 (first finger) without. Over CTAPHID a cancel request
// makes the enrolment cancel itself at the next reply.
int runBioEnrollment(DeviceHandle handle, int kind, std::uint8_t command, const std::uint8_t* token)
{
    const Ctap2Route route = RouteForKind(kind);
    const bool watchCancel = route == Ctap2Route::PassThrough;
    const CancelEnrollmentReset cancelReset;
    SetRemainingSamples(kSamplesPerEnrollment);
    Ctap2Channel channel(handle, route);
    if (!channel.open()) {
        return kResultProtocolError;
    }
    std::uint8_t templateId[kTemplateIdSize] = {};
    bool begun = false;
    while (!begun || GetRemainingSamples() != 0) {
        // {1: template identifier (after the first sample), 3: sample time-out}
        std::uint8_t params[16];
        ByteWriter paramWriter(params, sizeof params);
        CborWriter cbor(paramWriter);
        cbor.map(begun ? 2 : 1);
        if (begun) {
            cbor.integer(kParamTemplateId);
            cbor.byteString(templateId, sizeof templateId);
        }
        cbor.integer(kParamTimeoutMs);
        cbor.integer(kSampleTimeoutMs);
        std::uint8_t message[kMaxBioMessage];
        ByteWriter writer(message, sizeof message);
        int result = WriteBioMessage(writer, command, begun ? kBioEnrollNextSample : kBioEnrollBegin, params,
                                     paramWriter.length(), token);
        if (result != kResultOk) {
            return result;
        }
        CommandReply reply;
        result = channel.send(message, writer.length(), TunnelLc::Extended, reply);
        if (watchCancel && TakeEnrollmentCancel()) {
            const int cancelled = sendCancelEnrollment(channel);
            return cancelled == kResultOk ? kResultCancelled : cancelled;
        }
        if (result != kResultOk) {
            return result;
        }
        if (Ctap2Status(reply) != 0 || !readEnrollReply(reply, begun ? nullptr : templateId)) {
            return kResultProtocolError;
        }
        begun = true;
    }
    return kResultOk;
}

// The token's proof for the maker's enrol and delete: HMAC over a fresh challenge.
int vendorTokenProof(DeviceHandle handle, const std::uint8_t* token, std::uint8_t* proof)
{
    hid::WipedArray<kChallengeSize> challenge;
    const int result = GetChallenge(handle, challenge.data(), kChallengeSize);
    if (result != kResultOk) {
        return result;
    }
    return PinAuth(token, kPinTokenSize, challenge.data(), kChallengeSize, proof);
}

bool hasToken(const std::uint8_t* token)
{
    return token != nullptr && !isAllZero(token, kPinTokenSize);
}

// Sends a maker's APDU whose data may end with the token's proof; Lc counts it.
int sendVendorApdu(DeviceHandle handle, const ApduHead& head, const std::uint8_t* data,
                   std::size_t dataLength, const std::uint8_t* token)
{
    hid::WipedArray<kMaxVendorApdu> apdu;
    ByteWriter writer(apdu.data(), apdu.size());
    writer.putBytes(head.data(), head.size());
    const bool withProof = hasToken(token);
    writer.put(static_cast<std::uint8_t>(dataLength + (withProof ? kPinAuthSize : 0)));
    writer.putBytes(data, dataLength);
    if (withProof) {
        std::uint8_t proof[kPinAuthSize];
        const int result = vendorTokenProof(handle, token, proof);
        if (result != kResultOk) {
            return result;
        }
        writer.putBytes(proof, sizeof proof);
    }
    CommandReply reply;
    return ExchangeApdu(handle, apdu.data(), writer.length(), reply);
}

int enrollVendor(DeviceHandle handle, std::uint8_t slot, const char* name, const std::uint8_t* token)
{
    if (slot == 0xFF) {
        return kResultEnrollSlotRefused;
    }
    const std::size_t nameLength = name == nullptr ? 0 : std::strlen(name);
    if (nameLength > kVendorNameSize) {
        return kResultInvalidArgument;
    }
    std::uint8_t data[26] = {0x00, 0x00, 0x01, slot};
    std::memcpy(data + 4, name, nameLength);
    static constexpr std::uint8_t kConstants[] = {0x00, 0x96, 0x00, 0x1E, 0x00, 0x1E};
    std::memcpy(data + 4 + kVendorNameSize, kConstants, sizeof kConstants);
    return sendVendorApdu(handle, kHeadFingerprintEnrol, data, sizeof data, token);
}

// getUVRetries; writes the retries left.
int bioUvRetries(DeviceHandle handle, int kind, int* retries)
{
    Ctap2Channel channel(handle, RouteForKind(kind));
    if (!channel.open()) {
        return kResultProtocolError;
    }
    std::uint8_t message[8];
    ByteWriter writer(message, sizeof message);
    WriteClientPinHead(writer, kSubCommandGetUvRetries, 0);
    CommandReply reply;
    const int result = channel.send(message, writer.length(), TunnelLc::Extended, reply);
    if (result != kResultOk) {
        return result;
    }
    CborReader reader(reply.data() + 1, static_cast<std::size_t>(reply.length - 1));
    std::size_t count = 0;
    std::uint64_t value = 0;
    if (Ctap2Status(reply) != 0 || !reader.readMapSize(count) || !reader.findKey(count, kUvRetriesKey) ||
        !reader.readUnsigned(value) || value > 0xFF) {
        return kResultProtocolError;
    }
    if (retries != nullptr) {
        *retries = static_cast<int>(value);
    }
    return kResultOk;
}

// getPinUvAuthTokenUsingUv: the key waits for a finger and answers with an encrypted token.
// Returns 0 with the token, or the key's CTAP2 status byte, or another failure.
int bioVerify(DeviceHandle handle, int kind, std::uint8_t* token)
{
    if (kind == kInterfaceCtaphid) {
        PassThroughSession probe(handle);
        if (!probe.open()) {
            return kResultProtocolError;
        }
    }
    // The rest travels in the tunnel APDU through Transceive on either interface.
    PinSession session(handle, Ctap2Route::Tunnel);
    int result = session.begin();
    if (result != kResultOk) {
        return result;
    }
    CommandReply reply;
    result = session.sendClientPin(kGetTokenUsingUv, {}, TunnelLc::Extended, reply);
    return result != kResultOk ? result : session.readToken(reply, token);
}

} // namespace

int EnrollFingerprint(DeviceHandle handle, std::uint8_t slot, const char* name, const std::uint8_t* token)
{
    int kind = 0;
    if (const int result = InterfaceKindOf(handle, &kind); result != kResultOk) {
        return result;
    }
    if (!usesBioCommands()) {
        return enrollVendor(handle, slot, name, token);
    }
    if (token == nullptr) {
        return kResultInvalidArgument;
    }
    return runBioEnrollment(handle, kind, kBioEnrollment, token);
}

int EnrollFirstFingerprint(DeviceHandle handle)
{
    int kind = 0;
    if (const int result = InterfaceKindOf(handle, &kind); result != kResultOk) {
        return result;
    }
    return runBioEnrollment(handle, kind, kBioFirstFinger, nullptr);
}

int GetEnrollProgress(DeviceHandle /*handle*/, std::uint8_t* progress)
{
    if (progress == nullptr) {
        return kResultInvalidArgument;
    }
    if (usesBioCommands()) {
        const std::uint8_t remaining = std::min<std::uint8_t>(GetRemainingSamples(), kSamplesPerEnrollment);
        *progress = static_cast<std::uint8_t>(kSamplesPerEnrollment - remaining);
    } else {
        *progress = GetLastDeviceStatus();
    }
    return kResultOk;
}

int CancelFingerprintOperation(DeviceHandle handle, int mode)
{
    int kind = 0;
    if (const int result = InterfaceKindOf(handle, &kind); result != kResultOk) {
        return result;
    }
    RequestCancel(kCancelAll);
    if (kind == kInterfaceCtaphid) {
        // The running exchange sends a CTAPHID CANCEL; an enrolment then cancels itself.
        if (usesBioCommands() && mode == kCancelEnrollment) {
            SetEnrollmentCancel(true);
        }
        return kResultOk;
    }
    static constexpr auto kVendorCancel = CommandApdu(kHeadFingerprintCancel, {0x00});
    CommandReply reply;
    int result = kResultOk;
    if (usesBioCommands()) {
        std::uint8_t message[kMaxBioMessage];
        ByteWriter writer(message, sizeof message);
        WriteBioMessage(writer, kBioEnrollment, kBioCancelEnrollment, nullptr, 0, nullptr);
        result = ExchangeTunnelApdu(handle, message, writer.length(), TunnelLc::Extended, reply);
    } else {
        result = ExchangeRequest(handle, kVendorCancel.data(), kVendorCancel.size(), reply);
    }
    // The cancelled exchange stopped polling; its answer must not become the next reply.
    DiscardAbandonedFeatureReplies(handle, kAbandonedReplyLimitMs);
    return result;
}

int RenameFingerprint(DeviceHandle handle, int id, const char* name, const std::uint8_t* token)
{
    int kind = 0;
    if (const int result = InterfaceKindOf(handle, &kind); result != kResultOk) {
        return result;
    }
    const bool bio = usesBioCommands();
    std::size_t nameLength = 0;
    if (id < 0 || id > 0xFF ||
        !isValidName(name, bio ? kMaxBioFingerprintName : kMaxVendorFingerprintName, nameLength)) {
        return kResultInvalidArgument;
    }
    const auto templateByte = static_cast<std::uint8_t>(id);
    if (!bio) {
        std::uint8_t data[4 + kVendorNameSize] = {0x00, 0x00, 0x01, templateByte};
        std::memcpy(data + 4, name, nameLength);
        return sendVendorApdu(handle, kHeadFingerprintRename, data, sizeof data, nullptr);
    }
    if (token == nullptr) {
        return kResultInvalidArgument;
    }
    // {1: template identifier 00 id, 2: name}
    std::uint8_t params[8 + kMaxBioFingerprintName];
    ByteWriter paramWriter(params, sizeof params);
    CborWriter cbor(paramWriter);
    cbor.map(2);
    cbor.integer(kParamTemplateId);
    const std::uint8_t templateId[kTemplateIdSize] = {0x00, templateByte};
    cbor.byteString(templateId, sizeof templateId);
    cbor.integer(kParamFriendlyName);
    cbor.textString(name, nameLength);
    CommandReply reply;
    const int result =
        SendBioCommand(handle, kind, kBioSetFriendlyName, params, paramWriter.length(), token, reply);
    // The status byte goes back as it came, so that a caller can tell a token the key no
    // longer accepts from other refusals.
    return result != kResultOk ? result : Ctap2Status(reply);
}

int DeleteFingerprint(DeviceHandle handle, int id, const std::uint8_t* token)
{
    int kind = 0;
    if (const int result = InterfaceKindOf(handle, &kind); result != kResultOk) {
        return result;
    }
    if (id < 0 || id > 0xFF) {
        return kResultInvalidArgument;
    }
    const auto templateByte = static_cast<std::uint8_t>(id);
    if (!usesBioCommands()) {
        const std::uint8_t data[] = {0x00, 0x00, 0x01, templateByte};
        return sendVendorApdu(handle, kHeadFingerprintDelete, data, sizeof data, token);
    }
    if (token == nullptr) {
        return kResultInvalidArgument;
    }
    // {1: template identifier 00 id}
    std::uint8_t params[8];
    ByteWriter paramWriter(params, sizeof params);
    CborWriter cbor(paramWriter);
    cbor.map(1);
    cbor.integer(kParamTemplateId);
    const std::uint8_t templateId[kTemplateIdSize] = {0x00, templateByte};
    cbor.byteString(templateId, sizeof templateId);
    CommandReply reply;
    const int result = SendBioCommand(handle, kind, kBioRemove, params, paramWriter.length(), token, reply);
    // The status byte goes back as it came, so that a caller can tell a token the key no
    // longer accepts from other refusals.
    return result != kResultOk ? result : Ctap2Status(reply);
}

int GetFingerprintStatus(DeviceHandle handle, int* firstValue, int* retries, int* verified)
{
    int kind = 0;
    if (const int result = InterfaceKindOf(handle, &kind); result != kResultOk) {
        return result;
    }
    if (usesBioCommands()) {
        return bioUvRetries(handle, kind, retries);
    }
    static constexpr auto kStatus = CommandApdu(kHeadFingerprintStatus, {0x04, 0x00, 0x00, 0x01, 0x00});
    CommandReply reply;
    const int result = ExchangeApdu(handle, kStatus.data(), kStatus.size(), reply);
    if (result != kResultOk) {
        return result;
    }
    if (reply.length < 5) {
        return kResultProtocolError;
    }
    const std::uint8_t* data = reply.data();
    if (firstValue != nullptr) {
        *firstValue = hid::readBe16(data);
    }
    if (retries != nullptr) {
        *retries = hid::readBe16(data + 2);
    }
    if (verified != nullptr) {
        *verified = data[4] != 0 ? 1 : 0;
    }
    return kResultOk;
}

int VerifyFingerprint(DeviceHandle handle, std::uint8_t* token, int* retries)
{
    if (token == nullptr || retries == nullptr) {
        return kResultInvalidArgument;
    }
    int kind = 0;
    if (const int result = InterfaceKindOf(handle, &kind); result != kResultOk) {
        return result;
    }
    if (!usesBioCommands()) {
        static constexpr auto kVerify = CommandApdu(kHeadFingerprintVerify, {0x03, 0x00, 0x00, 0x01});
        CommandReply reply;
        const int result = ExchangeApdu(handle, kVerify.data(), kVerify.size(), reply);
        if (result != kResultOk) {
            return result;
        }
        if (reply.length < 3) {
            return kResultProtocolError;
        }
        *retries = reply.data()[2];
        return reply.data()[0] != 0 ? kResultFingerNotRecognised : kResultOk;
    }
    const int result = bioVerify(handle, kind, token);
    switch (result) {
    case kCtap2UserActionTimeout:
        return kResultVerifyTimedOut;
    case kCtap2PinInvalid:
    case kCtap2UvBlockedOrPinRequired:
    case kCtap2UvInvalid:
        bioUvRetries(handle, kind, retries);
        return kResultFingerNotRecognised;
    default:
        return result;
    }
}
