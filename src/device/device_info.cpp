// Device information, the interface switch and the key's random source.
#include "device/device_info.h"

#include "crypto/base32.h"
#include "crypto/wiped_buffers.h"
#include "device/apdu_exchange.h"
#include "device/command_bytes.h"
#include "device/config_item.h"
#include "device/device_registry.h"
#include "device/hid_transport.h"
#include "device/info_block.h"
#include "device/pass_through.h"
#include "device/result_codes.h"

#include <algorithm>
#include <cstring>

namespace {

// Reads a key's identity and flags, switches its interfaces and draws random bytes from it. Each
// operation first finds the interface kind, then either talks through a pass-through session
// (CTAPHID) or through the Transceive route. The two routes count differently: a session reply's
// bcnt includes the two status bytes, while the length of a CommandReply covers the data alone.
// GenerateOtpSeed builds on GetChallenge and so inherits its size rule.
constexpr auto kReadInfoBlock = CommandApdu(kHeadReadInfoBlock, {0x0A, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
constexpr auto kReadIdentifier =
    CommandApdu(kHeadReadIdentifier, {0x12, 0xD1, 0x10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
// The head supplies four bytes, so 4 + 11 data bytes make 15 and 4 + 19 make 23. A miscounted zero
// in either list stops the build here.
static_assert(kReadInfoBlock.size() == 15 && kReadIdentifier.size() == 23);
// 10 data bytes plus the status word, 12 in all, compared for equality with bcnt.
constexpr int kInfoBlockReplyLength = kInfoBlockSize + 2;
constexpr int kStatusWordOnly = 2;
// Tag, length and the status word: an identifier reply shorter than this carries no serial.
constexpr int kMinIdentifierReply = 4;
constexpr std::uint8_t kChallengeSize = 32;
constexpr std::size_t kSeedBytes = 20;

// The kind-2 reads: information block and identifier in one pass-through sequence.
int readOverCtaphid(DeviceHandle handle, DeviceInfo& info)
{
    PassThroughSession session(handle);
    if (!session.open()) {
        return kResultTransportError;
    }
    PassThroughReply reply;
    int result = session.send(kCtaphidVendorApdu, kReadInfoBlock.data(), kReadInfoBlock.size(), reply);
    if (result != kResultOk) {
        return result;
    }
    // A firmware without the information block leaves its flags at 0; an ERROR packet is
    // a failed exchange, not such a firmware.
    if (reply.command() == kCtaphidError) {
        return kResultTransportError;
    }
    // A reply of another length, such as a bare status word with bcnt 2, is passed over without an
    // error, and the identifier is still read.
    if (reply.is(session.channel(), kCtaphidVendorApdu) && reply.bcnt() == kInfoBlockReplyLength) {
        DecodeInfoBlock(reply.payload(), info);
    }
    // Some firmware answers the identifier read only under the second vendor command.
    for (const std::uint8_t command : {kCtaphidVendorApdu, kCtaphidVendorApdu2}) {
        // Only a failed send ends the loop early. A reply that does not match, an ERROR packet
        // included, fails the test below and moves on to the next command.
        result = session.send(command, kReadIdentifier.data(), kReadIdentifier.size(), reply);
        if (result != kResultOk) {
            return result;
        }
        // The minimum of 4 is tested before the subtraction, so at least 2 bytes remain once the
        // status word is taken off and the size cannot wrap around.
        if (reply.is(session.channel(), command) && reply.bcnt() >= kMinIdentifierReply &&
            ReadSerialToEnd(reply.payload(), static_cast<std::size_t>(reply.bcnt() - 2), info)) {
            return kResultOk;
        }
    }
    return kResultTransportError;
}

int readOverTransceive(DeviceHandle handle, DeviceInfo& info)
{
    CommandReply reply;
    int result = ExchangeApdu(handle, kReadInfoBlock.data(), kReadInfoBlock.size(), reply);
    if (result != kResultOk) {
        return result;
    }
    // Unlike the session route, a short information block ends the whole read here, before the
    // identifier is asked for.
    if (reply.length < kInfoBlockSize) {
        return kResultProtocolError;
    }
    DecodeInfoBlock(reply.data(), info);
    result = ExchangeApdu(handle, kReadIdentifier.data(), kReadIdentifier.size(), reply);
    if (result != kResultOk) {
        return result;
    }
    return ReadSerialByLength(reply.data(), static_cast<std::size_t>(reply.length), info)
               ? kResultOk
               : kResultProtocolError;
}

} // namespace

int GetDeviceInfo(DeviceHandle handle, DeviceInfo* info)
{
    if (handle == kNoDevice || info == nullptr) {
        return kResultTransportError;
    }
    const auto record = FindRecordByHandle(handle);
    if (!record) {
        return kResultInvalidArgument;
    }
    // At most 261 bytes are copied, which leaves room for the NUL. pathLength is the copied
    // length, not that of the record's path.
    const std::size_t pathLength = std::min(record->path.size(), sizeof info->path - 1);
    std::memcpy(info->path, record->path.data(), pathLength);
    info->path[pathLength] = '\0';
    info->pathLength = static_cast<std::int32_t>(pathLength);
    // The kind comes from the path just copied, so the copy has to precede this call.
    const int kind = GetInterfaceKind(info->path);

    int result =
        kind == kInterfaceCtaphid ? readOverCtaphid(handle, *info) : readOverTransceive(handle, *info);
    // On this exit the path and its length are already filled in, but interfaceKind is not.
    if (result != kResultOk) {
        return result;
    }
    info->interfaceKind = static_cast<std::uint8_t>(kind);
    SetBioMode(handle, info->bioMode);
    if (info->fingerprintSensor == 1 && info->bioMode == 0) {
        // A failed listing does not return at once: the steps below still run, and its result is
        // handed back at the end with the rest of info filled.
        result = EnumerateFingerprints(handle, &info->fingerprints, nullptr);
        if (info->fingerprints.count > 0) {
            info->fingerprintsEnrolled = 1;
        }
    }
    // Comes after the reads so that the model check has the last word on this flag.
    if (IsModelWithoutTotp(info->path)) {
        info->totpSupported = 0;
    }
    return result;
}

int SetDeviceInterfaces(DeviceHandle handle, int enableFirst, int enableSecond)
{
    int kind = 0;
    if (const int result = InterfaceKindOf(handle, &kind); result != kResultOk) {
        return result;
    }
    // The item holds what to disable, so the arguments are inverted: enabling the first interface
    // and not the second gives 0x02, enabling both gives 0.
    const std::uint8_t disableBits = (enableFirst == 0 ? 0x01 : 0) | (enableSecond == 0 ? 0x02 : 0);
    ConfigItemReply reply;
    if (kind != kInterfaceCtaphid) {
        // The key may re-enumerate at once: only the transport result counts.
        return SetConfigItem(handle, ConfigRoute::Transceive, kItemInterfaces, disableBits, reply);
    }
    if (SetConfigItem(handle, ConfigRoute::PassThrough, kItemInterfaces, disableBits, reply) != kResultOk) {
        return kResultTransportError;
    }
    const PassThroughReply& answer = reply.passThrough;
    // The answer has to be exactly the two bytes 90 00; a longer one is refused even if it begins
    // with them.
    const bool accepted =
        answer.bcnt() == kStatusWordOnly && answer.payload()[0] == 0x90 && answer.payload()[1] == 0x00;
    return accepted ? kResultOk : kResultTransportError;
}

int GetChallenge(DeviceHandle handle, std::uint8_t* buffer, std::uint8_t count)
{
    if (buffer == nullptr) {
        return kResultInvalidArgument;
    }
    int kind = 0;
    if (const int result = InterfaceKindOf(handle, &kind); result != kResultOk) {
        return result;
    }
    const auto request = CommandApdu(kHeadGetChallenge, {count});
    if (kind != kInterfaceCtaphid) {
        // Random bytes are only taken from a whole, successful reply.
        CommandReply reply;
        const int result = ExchangeApdu(handle, request.data(), request.size(), reply);
        if (result != kResultOk) {
            return result;
        }
        if (reply.length != count) {
            return kResultProtocolError;
        }
        std::memcpy(buffer, reply.data(), count);
        return kResultOk;
    }
    if (count != kChallengeSize) {
        return kResultInvalidArgument;
    }
    PassThroughSession session(handle);
    if (!session.open()) {
        return kResultProtocolError;
    }
    PassThroughReply reply;
    const int result = session.sendApdu(request.data(), request.size(), reply);
    if (result != kResultOk) {
        return result;
    }
    // 32 random bytes and the status word, so bcnt has to be 34.
    if (reply.bcnt() - 2 != kChallengeSize) {
        return kResultProtocolError;
    }
    std::memcpy(buffer, reply.payload(), count);
    return kResultOk;
}

int GenerateOtpSeed(DeviceHandle handle, char* text, int* length)
{
    if (text == nullptr || length == nullptr) {
        return kResultInvalidArgument;
    }
    WipedArray<kChallengeSize> random;
    // Asks for 32 bytes although the seed takes 20, because GetChallenge accepts no other count
    // over CTAPHID. The last 12 are dropped. On failure, text and length stay untouched.
    const int result = GetChallenge(handle, random.data(), kChallengeSize);
    if (result != kResultOk) {
        return result;
    }
    // 20 bytes are 160 bits, which is 32 characters of 5 bits without padding; the NUL makes 33.
    static_assert(Base32EncodedSize(kSeedBytes) == kOtpSeedTextSize);
    Base32Encode(random.data(), kSeedBytes, text);
    *length = kOtpSeedTextSize - 1;
    return kResultOk;
}
