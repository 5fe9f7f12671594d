// Account records of the key's store.
#include "device/account_records.h"

#include "crypto/wiped_buffers.h"
#include "hid/big_endian.h"

#include <cstring>

namespace {

constexpr std::uint8_t kWireSha1 = 0xC1;
// Type, algorithm, period in two bytes, digits and the touch flag; the length-prefixed fields
// follow.
constexpr std::size_t kHeaderSize = 6;

// Reads a length byte and that many bytes at offset. False when they run past the end.
bool readField(const std::uint8_t* data, std::size_t length, std::size_t& offset, const std::uint8_t*& field,
               std::size_t& fieldLength)
{
    if (offset >= length) {
        return false;
    }
    fieldLength = data[offset];
    // Compares with what is left instead of adding to offset, which cannot underflow after the
    // check above. With length 10 and offset 7, a field of 2 passes and one of 3 fails.
    if (fieldLength > length - offset - 1) {
        return false;
    }
    // Points into data without copying, so the field is valid only as long as the caller's buffer.
    field = data + offset + 1;
    offset += 1 + fieldLength;
    return true;
}

// Copies a field and a NUL into a text buffer of capacity bytes; false when it does not fit.
bool storeText(const std::uint8_t* field, std::size_t fieldLength, char* text, std::size_t capacity)
{
    // A field equal to capacity is refused too, since the NUL needs a byte.
    if (fieldLength >= capacity) {
        return false;
    }
    // A record without a code arrives here with a null field and length 0, which must not reach
    // memcpy.
    if (fieldLength > 0) {
        std::memcpy(text, field, fieldLength);
    }
    text[fieldLength] = '\0';
    return true;
}

enum class RecordResult
{
    Taken,
    Skipped,  // well framed, but a text does not fit its field
    CutShort, // runs past the end of the data
};

// Reads one record at offset. Taken and Skipped both move offset to the next record, so a caller
// can carry on; CutShort leaves it where it was.
RecordResult readRecord(const std::uint8_t* data, std::size_t length, std::size_t& offset, bool codeAlways,
                        TotpAccount& account)
{
    // Relies on offset not exceeding length; otherwise the subtraction would wrap.
    if (length - offset < kHeaderSize) {
        return RecordResult::CutShort;
    }
    const std::uint8_t* header = data + offset;
    std::size_t position = offset + kHeaderSize;
    const std::uint8_t* issuer = nullptr;
    const std::uint8_t* name = nullptr;
    const std::uint8_t* code = nullptr;
    std::size_t issuerLength = 0;
    std::size_t nameLength = 0;
    std::size_t codeLength = 0;
    // In a listing, a code field is present only for type 1 without the touch flag. Expecting one
    // elsewhere would take the next record's first byte for a length.
    const bool hasCode = codeAlways || (header[0] == 1 && header[5] != 1);
    if (!readField(data, length, position, issuer, issuerLength) ||
        !readField(data, length, position, name, nameLength) ||
        (hasCode && !readField(data, length, position, code, codeLength))) {
        return RecordResult::CutShort;
    }
    // Moved on before the texts are stored, so a record with an oversized text is still stepped
    // over.
    offset = position;
    // The caller reuses one account for the whole stream; without this, a record could keep parts
    // of the one before.
    account = {};
    if (!storeText(issuer, issuerLength, account.issuer, sizeof account.issuer) ||
        !storeText(name, nameLength, account.name, sizeof account.name) ||
        !storeText(code, codeLength, account.code, sizeof account.code)) {
        return RecordResult::Skipped;
    }
    account.isTotp = header[0] == 1 ? 1 : 0;
    // Any algorithm byte other than kWireSha1 is read as SHA-256.
    account.algorithm = header[1] == kWireSha1 ? kAlgorithmSha1 : kAlgorithmSha256;
    // High byte first: 00 1E is a period of 30.
    account.period = hid::readBe16(header + 2);
    account.digits = header[4];
    account.touchRequired = header[5] == 1 ? 1 : 0;
    return RecordResult::Taken;
}

} // namespace

// Returns how many records were taken. With null accounts it only counts, still up to capacity.
// Skipped records use no slot, and records before a cut are kept.
int ParseAccountStream(const std::uint8_t* data, std::size_t length, TotpAccount* accounts, int capacity,
                       bool* cutShort)
{
    int count = 0;
    std::size_t offset = 0;
    if (cutShort != nullptr) {
        *cutShort = false;
    }
    TotpAccount account;
    // Stopping because capacity is reached does not set cutShort, even if data remains.
    while (count < capacity && offset < length) {
        const RecordResult result = readRecord(data, length, offset, false, account);
        if (result == RecordResult::CutShort) {
            if (cutShort != nullptr) {
                *cutShort = true;
            }
            break;
        }
        if (result == RecordResult::Taken) {
            if (accounts != nullptr) {
                accounts[count] = account;
            }
            ++count;
        }
    }
    // Clears only the working copy; the codes copied into accounts are the caller's to wipe.
    WipeMemory(&account, sizeof account); // it held a current code
    return count;
}

// Expects a full record that always carries a code, whatever its type and touch flag. Code is
// written only on success, and bytes after the record are ignored.
bool ParseCodeReply(const std::uint8_t* data, std::size_t length, char* code, std::size_t capacity)
{
    std::size_t offset = 0;
    TotpAccount account;
    const bool taken = readRecord(data, length, offset, true, account) == RecordResult::Taken &&
                       storeText(reinterpret_cast<const std::uint8_t*>(account.code),
                                 std::strlen(account.code), code, capacity);
    WipeMemory(&account, sizeof account);
    return taken;
}

// This reply has no header or names, just a length byte and the code: 06 and then six digits, for
// example.
bool ParseTouchCodeReply(const std::uint8_t* data, std::size_t length, char* code, std::size_t capacity)
{
    std::size_t offset = 0;
    const std::uint8_t* field = nullptr;
    std::size_t fieldLength = 0;
    return readField(data, length, offset, field, fieldLength) &&
           storeText(field, fieldLength, code, capacity);
}

// Same header and field framing as readRecord, but with the secret in the place of the code. Each
// length goes out as a single byte, so no field may exceed 255 bytes.
void WriteAccountRecord(ByteWriter& writer, const AccountHeader& header, const char* issuer,
                        std::size_t issuerLength, const char* name, std::size_t nameLength,
                        const std::uint8_t* secret, std::size_t secretLength)
{
    writer.put(header.type);
    writer.put(header.algorithm);
    writer.put16(header.period);
    writer.put(header.digits);
    writer.put(header.touchRequired);
    writer.put(static_cast<std::uint8_t>(issuerLength));
    writer.putBytes(issuer, issuerLength);
    writer.put(static_cast<std::uint8_t>(nameLength));
    writer.putBytes(name, nameLength);
    writer.put(static_cast<std::uint8_t>(secretLength));
    writer.putBytes(secret, secretLength);
}
