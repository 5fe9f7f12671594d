// The CTAP2 biometric fingerprint family: authenticatorBioEnrollment and clientPIN's
// getUVRetries and getPinUvAuthTokenUsingUv.
#include "device/apdu_exchange.h"
#include "device/bio_command.h"
#include "device/bio_message.h"
#include "device/cbor_reader.h"
#include "device/cbor_writer.h"
#include "device/ctap2_channel.h"
#include "device/device_registry.h"
#include "device/fingerprint.h"
#include "device/fingerprint_families.h"
#include "device/pin.h"
#include "device/pin_session.h"
#include "device/result_codes.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr std::int64_t kTemplateIdKey = 4;
constexpr std::int64_t kRemainingSamplesKey = 6;
constexpr std::int64_t kUvRetriesKey = 5;
constexpr std::size_t kTemplateIdSize = 2;
// Keys of the subCommandParams map.
constexpr std::int64_t kParamTemplateId = 1;
constexpr std::int64_t kParamFriendlyName = 2;
constexpr std::int64_t kParamTimeoutMs = 3;
// The key waits up to 20 s for each sample.
constexpr std::int64_t kSampleTimeoutMs = 20000;
// clientPIN getUVRetries and getPinUvAuthTokenUsingUv.
constexpr std::uint8_t kSubCommandGetUvRetries = 0x07;
constexpr std::uint8_t kGetTokenUsingUv = 0x06;
// Status bytes with which a key turns down a finger.
constexpr std::uint8_t kCtap2UvInvalid = 0x3F;
constexpr std::uint8_t kCtap2UvBlockedOrPinRequired = 0x3C;

int writeCancelMessage(std::uint8_t* message, std::size_t& length)
{
    ByteWriter writer(message, kMaxBioMessage);
    const int result = WriteBioMessage(writer, kBioEnrollment, kBioCancelEnrollment, nullptr, 0, nullptr);
    length = writer.length();
    return result;
}

// Cancels the running CTAP2 enrolment from its own channel.
int sendCancelEnrollment(Ctap2Channel& channel)
{
    std::uint8_t message[kMaxBioMessage];
    std::size_t length = 0;
    writeCancelMessage(message, length);
    CommandReply reply;
    return channel.send(message, length, TunnelLc::Extended, reply);
}

// Reads the enrolment reply map: the template identifier (when wanted) and the samples
// still needed.
bool readEnrollReply(const CommandReply& reply, std::uint8_t* templateId, RunningEnrollment& enrollment)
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
    enrollment.setRemainingSamples(static_cast<std::uint8_t>(std::min<std::uint64_t>(remaining, 0xFF)));
    return true;
}

// {1: template identifier 00 id}, then the further entries the caller adds.
CborWriter writeTemplateParams(ByteWriter& writer, std::uint8_t templateByte, std::size_t moreEntries)
{
    CborWriter cbor(writer);
    cbor.map(1 + moreEntries);
    cbor.integer(kParamTemplateId);
    const std::uint8_t templateId[kTemplateIdSize] = {0x00, templateByte};
    cbor.byteString(templateId, sizeof templateId);
    return cbor;
}

// getPinUvAuthTokenUsingUv: the key waits for a finger and answers with an encrypted token.
// Returns 0 with the token, or the key's CTAP2 status byte, or another failure.
int requestTokenUsingUv(DeviceHandle handle, int kind, std::uint8_t* token)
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

// enrolBegin, then enrolNextSample until the key needs no more samples: command 0x40 with a
// token, or 0xB0 (first finger) without. Over CTAPHID a cancel request makes the enrolment
// cancel itself at the next reply.
int BioEnroll(DeviceHandle handle, int kind, std::uint8_t command, const std::uint8_t* token)
{
    const Ctap2Route route = RouteForKind(kind);
    const bool watchCancel = route == Ctap2Route::PassThrough;
    // A cancel it has not taken up when it ends, whatever way, goes with it.
    RunningEnrollment enrollment(handle, kSamplesPerEnrollment);
    Ctap2Channel channel(handle, route);
    if (!channel.open()) {
        return kResultProtocolError;
    }
    std::uint8_t templateId[kTemplateIdSize] = {};
    bool begun = false;
    while (!begun || enrollment.remainingSamples() != 0) {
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
        if (watchCancel && enrollment.takeCancel()) {
            const int cancelled = sendCancelEnrollment(channel);
            return cancelled == kResultOk ? kResultCancelled : cancelled;
        }
        if (result != kResultOk) {
            return result;
        }
        if (Ctap2Status(reply) != 0 || !readEnrollReply(reply, begun ? nullptr : templateId, enrollment)) {
            return kResultProtocolError;
        }
        begun = true;
    }
    return kResultOk;
}

std::uint8_t BioEnrollProgress(DeviceHandle handle)
{
    const std::uint8_t remaining = std::min<std::uint8_t>(GetRemainingSamples(handle), kSamplesPerEnrollment);
    return static_cast<std::uint8_t>(kSamplesPerEnrollment - remaining);
}

int BioCancelOverTunnel(DeviceHandle handle)
{
    std::uint8_t message[kMaxBioMessage];
    std::size_t length = 0;
    writeCancelMessage(message, length);
    CommandReply reply;
    return ExchangeTunnelApdu(handle, message, length, TunnelLc::Extended, reply);
}

int BioRename(DeviceHandle handle, int kind, std::uint8_t templateByte, const char* name,
              std::size_t nameLength, const std::uint8_t* token)
{
    if (token == nullptr) {
        return kResultInvalidArgument;
    }
    // {1: template identifier 00 id, 2: name}
    std::uint8_t params[8 + kMaxBioFingerprintName];
    ByteWriter paramWriter(params, sizeof params);
    CborWriter cbor = writeTemplateParams(paramWriter, templateByte, 1);
    cbor.integer(kParamFriendlyName);
    cbor.textString(name, nameLength);
    CommandReply reply;
    const int result =
        SendBioCommand(handle, kind, kBioSetFriendlyName, params, paramWriter.length(), token, reply);
    // The status byte goes back as it came, so that a caller can tell a token the key no
    // longer accepts from other refusals.
    return result != kResultOk ? result : Ctap2Status(reply);
}

int BioDelete(DeviceHandle handle, int kind, std::uint8_t templateByte, const std::uint8_t* token)
{
    if (token == nullptr) {
        return kResultInvalidArgument;
    }
    std::uint8_t params[8];
    ByteWriter paramWriter(params, sizeof params);
    writeTemplateParams(paramWriter, templateByte, 0);
    CommandReply reply;
    const int result = SendBioCommand(handle, kind, kBioRemove, params, paramWriter.length(), token, reply);
    // The status byte goes back as it came (see BioRename).
    return result != kResultOk ? result : Ctap2Status(reply);
}

// getUVRetries; writes the retries left.
int BioUvRetries(DeviceHandle handle, int kind, int* retries)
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

int BioVerify(DeviceHandle handle, int kind, std::uint8_t* token, int* retries)
{
    const int result = requestTokenUsingUv(handle, kind, token);
    switch (result) {
    case kCtap2UserActionTimeout:
        return kResultVerifyTimedOut;
    case kCtap2PinInvalid:
    case kCtap2UvBlockedOrPinRequired:
    case kCtap2UvInvalid:
        BioUvRetries(handle, kind, retries);
        return kResultFingerNotRecognised;
    default:
        return result;
    }
}
