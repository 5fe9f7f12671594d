// The key's account store: listing with codes, one code, add and delete.
#include "device/totp_store.h"

#include "crypto/base32.h"
#include "crypto/wiped_buffers.h"
#include "device/account_records.h"
#include "device/apdu_exchange.h"
#include "device/byte_writer.h"
#include "device/command_bytes.h"
#include "device/command_exchange.h"
#include "device/key_agreement.h"
#include "device/result_codes.h"
#include "device/sealed_record.h"
#include "device/unix_clock.h"

#include <cstring>

namespace {

// Room for all parts of one listing joined together. They are parsed only after the last one,
// since a record may run from one part into the next.
constexpr std::size_t kListingCapacity = 8192;
constexpr std::uint8_t kMoreFollows = 0x80;
constexpr std::uint8_t kOperationCalculate = 0x01;
constexpr std::uint8_t kOperationCalculateAfterTouch = 0x02;
constexpr std::uint8_t kOperationList = 0x03;
constexpr std::size_t kMaxText = kAccountTextSize - 1;
constexpr std::size_t kMaxSecretBytes = 64;
constexpr std::size_t kDecodeCapacity = 4096;
constexpr std::size_t kMaxLc = 0xFF;
constexpr unsigned kNextStepMargin = 5;
// Four head bytes, Lc and the most data a one-byte Lc can announce: 260 bytes.
constexpr std::size_t kMaxStoreApdu = 5 + kMaxLc;

// The key counts the low 32 bits of Unix time.
std::uint32_t unixNow()
{
    return static_cast<std::uint32_t>(UnixClockNow());
}

// The 8-byte time field: the 32-bit Unix time in the low four bytes, big-endian.
void putTime(ByteWriter& writer, std::uint32_t time)
{
    writer.put32(0);
    writer.put32(time);
}

// Counts bytes, not characters: 64 pass, 65 do not. Empty text passes, so callers that need a name
// test its length themselves. The limit also lets each length fit the one-byte length fields
// written later.
bool isValidText(const char* text, std::size_t& length)
{
    if (text == nullptr) {
        return false;
    }
    length = std::strlen(text);
    return length <= kMaxText;
}

// Appends a listing part's data; bit 7 of its first byte says whether more parts follow.
// Returns whether to ask for the next part: never once the working buffer is full.
bool appendPart(const CommandReply& reply, std::uint8_t* stream, std::size_t& streamLength)
{
    // An empty first part leaves an empty listing. For later parts readListing has already turned
    // this case into an error.
    if (reply.length <= 0) {
        return false;
    }
    const bool more = (reply.data()[0] & kMoreFollows) != 0;
    std::size_t take = static_cast<std::size_t>(reply.length);
    // A part that exactly fills the buffer also counts as full: with 8000 bytes used, a part of
    // 192 ends the listing. No further call then comes with streamLength at the capacity, where
    // the write to stream[streamLength] below would fall outside.
    const bool full = take >= kListingCapacity - streamLength;
    if (full) {
        take = kListingCapacity - streamLength;
    }
    std::memcpy(stream + streamLength, reply.data(), take);
    // streamLength has not moved yet, so this is the first byte of the part just copied. The flag
    // must go before parsing, or it would be read as account data.
    stream[streamLength] &= static_cast<std::uint8_t>(~kMoreFollows);
    streamLength += take;
    return more && !full;
}

// Joins the parts of the listing into stream. The caller starts streamLength at 0 and must ignore
// the stream on failure, as it may then hold only the first parts.
int readListing(DeviceHandle handle, std::uint8_t* stream, std::size_t& streamLength)
{
    // Read once and sent with every part, so that a listing during which a time step ends still
    // asks about one moment.
    const std::uint32_t now = unixNow();
    std::uint8_t request[16];
    ByteWriter writer(request, sizeof request);
    writer.putBytes(kHeadStoreQuery.data(), kHeadStoreQuery.size());
    writer.put(0x09);
    writer.put(kOperationList);
    putTime(writer, now);
    CommandReply reply;
    int result = ExchangeApdu(handle, request, writer.length(), reply);
    // Only the first request may be answered this way, meaning an empty store. The same answer to
    // a later part is returned as a failure.
    if (result == kResultNothingStored) {
        return kResultOk;
    }
    bool more = result == kResultOk && appendPart(reply, stream, streamLength);
    // The loop must end: an empty part is an error, any other adds at least one byte, and a full
    // buffer stops the asking.
    while (result == kResultOk && more) {
        ByteWriter nextWriter(request, sizeof request);
        nextWriter.putBytes(kHeadStoreNextPart.data(), kHeadStoreNextPart.size());
        nextWriter.put(0x08);
        putTime(nextWriter, now);
        result = ExchangeApdu(handle, request, nextWriter.length(), reply);
        if (result == kResultOk && reply.length <= 0) {
            result = kResultProtocolError; // a part was promised and none came
        }
        more = result == kResultOk && appendPart(reply, stream, streamLength);
    }
    return result;
}

// The calculate commands: operation, time, issuer and name; the status word is checked.
int requestCode(DeviceHandle handle, std::uint8_t operation, std::uint32_t time, const char* issuer,
                std::size_t issuerLength, const char* name, std::size_t nameLength, CommandReply& reply)
{
    std::uint8_t request[kMaxStoreApdu];
    ByteWriter writer(request, sizeof request);
    writer.putBytes(kHeadStoreQuery.data(), kHeadStoreQuery.size());
    // The 11 is one operation byte, eight of time and the two length bytes. An issuer of 6 and a
    // name of 10 bytes give 27; two texts of 64 give 139, so the cast loses nothing once
    // isValidText has passed both.
    writer.put(static_cast<std::uint8_t>(issuerLength + nameLength + 11));
    writer.put(operation);
    putTime(writer, time);
    writer.put(static_cast<std::uint8_t>(issuerLength));
    writer.putBytes(issuer, issuerLength);
    writer.put(static_cast<std::uint8_t>(nameLength));
    writer.putBytes(name, nameLength);
    return ExchangeApdu(handle, request, writer.length(), reply);
}

// Sends an account record sealed under a freshly agreed key. The record has been checked to
// fit a one-byte Lc.
int sendSealedRecord(DeviceHandle handle, const std::uint8_t* record, std::size_t recordLength)
{
    CommandReply reply;
    int result = FetchAgreementKey(handle, reply);
    // A good transport result says nothing about the key's own answer, so the status word is
    // checked separately.
    if (result == kResultOk) {
        result = CheckStatusWord(reply.data(), reply.length);
    }
    if (result != kResultOk) {
        return result;
    }
    // The public key and the two status bytes, exactly. SendSealedRecord takes the start of this
    // reply as a whole public key and gets no length with it, so a shorter reply must stop here.
    if (reply.length != static_cast<int>(kPublicKeySize + 2)) {
        return kResultProtocolError;
    }
    return SendSealedRecord(handle, kHeadStoreSealedWrite, reply.data(), record, recordLength,
                            kAccountStoreIv);
}

// Whether a record of this length, padded and behind the public key, fits a one-byte Lc.
bool fitsOneCommand(std::size_t recordLength)
{
    // Padding adds 1 to 16 bytes, a whole block when the length is already a multiple of 16: 31
    // becomes 32, but 32 becomes 48.
    const std::size_t padded = (recordLength / 16 + 1) * 16;
    return kPublicKeySize + padded <= kMaxLc;
}

} // namespace

int ListTotpAccounts(DeviceHandle handle, TotpAccountList* list, int* count)
{
    // Both counts are cleared before any exchange, so every error return leaves them at zero.
    if (count != nullptr) {
        *count = 0;
    }
    if (list != nullptr) {
        list->count = 0;
    }
    // The stream holds current codes: wiped like every other reply buffer.
    WipedArray<kListingCapacity> stream;
    std::size_t streamLength = 0;
    const int result = readListing(handle, stream.data(), streamLength);
    if (result != kResultOk) {
        return result;
    }
    bool cutShort = false;
    // Without a list the records are still counted, but there is nowhere to store them.
    const int parsed = ParseAccountStream(
        stream.data(), streamLength, list != nullptr ? list->accounts : nullptr, kMaxTotpAccounts, &cutShort);
    // A stream that ends inside a record lost a part on the way (a full working buffer is cut
    // on purpose): an error, never a shorter list.
    if (cutShort && streamLength < kListingCapacity) {
        if (list != nullptr) {
            // The records before the cut were already written, codes included. The count stays 0,
            // so the caller could not tell that they are there.
            WipeMemory(list->accounts, sizeof(TotpAccount) * static_cast<std::size_t>(parsed));
        }
        return kResultProtocolError;
    }
    if (list != nullptr) {
        list->count = parsed;
    }
    if (count != nullptr) {
        *count = parsed;
    }
    return kResultOk;
}

int CalculateTotp(DeviceHandle handle, const char* name, const char* issuer, unsigned period, char* code,
                  std::size_t capacity)
{
    std::size_t nameLength = 0;
    std::size_t issuerLength = 0;
    // The zero test on period must come before the remainder taken below, which would divide by
    // it.
    if (!isValidText(name, nameLength) || !isValidText(issuer, issuerLength) || period == 0 ||
        code == nullptr || capacity < kAccountCodeSize) {
        return kResultInvalidArgument;
    }
    std::uint32_t time = unixNow();
    // A code about to expire is of no use to anyone: take the next step's.
    if (period - time % period <= kNextStepMargin) {
        // With a period of 30, a time 25 seconds into its step has 5 left and moves on; at 24
        // seconds 6 are left and it stays. Adding a whole period lands at the same place in the
        // next step.
        time += period;
    }
    CommandReply reply;
    const int result =
        requestCode(handle, kOperationCalculate, time, issuer, issuerLength, name, nameLength, reply);
    if (result != kResultOk) {
        return result;
    }
    return ParseCodeReply(reply.data(), static_cast<std::size_t>(reply.length), code, capacity)
               ? kResultOk
               : kResultProtocolError;
}

int CalculateTotpAfterTouch(DeviceHandle handle, const char* name, const char* issuer, char* code,
                            std::size_t capacity)
{
    std::size_t nameLength = 0;
    std::size_t issuerLength = 0;
    if (!isValidText(name, nameLength) || !isValidText(issuer, issuerLength) || code == nullptr ||
        capacity < kAccountCodeSize) {
        return kResultInvalidArgument;
    }
    CommandReply reply;
    // The same request layout as CalculateTotp's, with another operation byte and a zero time. No
    // period is taken, so no step is chosen here.
    const int result =
        requestCode(handle, kOperationCalculateAfterTouch, 0, issuer, issuerLength, name, nameLength, reply);
    if (result != kResultOk) {
        return result;
    }
    return ParseTouchCodeReply(reply.data(), static_cast<std::size_t>(reply.length), code, capacity)
               ? kResultOk
               : kResultProtocolError;
}

int AddTotpAccount(DeviceHandle handle, const char* name, const char* issuer, const char* secret, int otpType,
                   int algorithm, unsigned period, unsigned digits, int touchRequired)
{
    std::size_t nameLength = 0;
    std::size_t issuerLength = 0;
    // The order matters: nameLength is set by the isValidText call just before its test. The upper
    // bounds keep the narrowing casts into the header below from changing a value.
    if (handle == kNoDevice || !isValidText(name, nameLength) || nameLength == 0 ||
        (algorithm != kAlgorithmSha1 && algorithm != kAlgorithmSha256) || period > 0xFFFF || digits < 4 ||
        digits > 10 || (touchRequired != 0 && touchRequired != 1) || !isValidText(issuer, issuerLength) ||
        secret == nullptr) {
        return kResultInvalidArgument;
    }
    WipedArray<kDecodeCapacity + 1> decoded;
    // Goes in as the room available and comes back as the decoded length. The buffer is far larger
    // than kMaxSecretBytes, so a secret of 100 bytes is decoded whole and then refused by its
    // length.
    std::size_t secretLength = kDecodeCapacity;
    Base32Decode(secret, std::strlen(secret), decoded.data(), &secretLength);
    const std::size_t recordLength = issuerLength + nameLength + secretLength + 9;
    // The separate limits are not enough: two texts and a secret of 64 bytes each make a record of
    // 201, padded to 208, before the public key is added.
    if (secretLength < 1 || secretLength > kMaxSecretBytes || !fitsOneCommand(recordLength)) {
        return kResultInvalidArgument;
    }
    // Any otpType but kOtpTypeTotp is stored as 0. The algorithm check above leaves only SHA-256
    // for the second value.
    const AccountHeader header{static_cast<std::uint8_t>(otpType == kOtpTypeTotp ? 1 : 0),
                               static_cast<std::uint8_t>(algorithm == kAlgorithmSha1 ? 0xC1 : 0xC2),
                               static_cast<std::uint16_t>(period), static_cast<std::uint8_t>(digits),
                               static_cast<std::uint8_t>(touchRequired)};
    WipedArray<kMaxSealedRecord> record;
    ByteWriter writer(record.data(), record.size());
    WriteAccountRecord(writer, header, issuer, issuerLength, name, nameLength, decoded.data(), secretLength);
    return sendSealedRecord(handle, record.data(), writer.length());
}

int DeleteTotpAccount(DeviceHandle handle, const char* name, const char* issuer)
{
    std::size_t nameLength = 0;
    std::size_t issuerLength = 0;
    if (handle == kNoDevice || !isValidText(name, nameLength) || nameLength == 0 ||
        !isValidText(issuer, issuerLength)) {
        return kResultInvalidArgument;
    }
    WipedArray<kMaxSealedRecord> record;
    ByteWriter writer(record.data(), record.size());
    // A default header and no secret. The command head and the vector are the same as for an add,
    // so only the record's content tells the two apart.
    WriteAccountRecord(writer, AccountHeader{}, issuer, issuerLength, name, nameLength, nullptr, 0);
    return sendSealedRecord(handle, record.data(), writer.length());
}
