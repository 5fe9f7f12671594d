// The maker's and the CTAP2 fingerprint listings.
#include "device/fingerprint_records.h"

#include "device/cbor_reader.h"

#include <cstdio>
#include <cstring>

namespace {

// Turns the two listing formats into FingerprintEntry records. Both parsers write into the slot at
// list.count and raise the count only once the entry is complete, so a failure leaves the earlier
// entries usable and the half-read one uncounted. Names sent by the key pass through
// StoreFingerprintName, which bounds and terminates them.
constexpr std::int64_t kTemplateInfosKey = 7;
constexpr std::int64_t kTemplateIdKey = 1;
constexpr std::int64_t kFriendlyNameKey = 2;

bool isUtf8Continuation(char c)
{
    // Continuation bytes have 10 as their top bits: 0xA9 matches, the lead byte 0xC3 does not.
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

bool readTemplate(CborReader& reader, FingerprintEntry& entry)
{
    std::size_t count = 0;
    if (!reader.readMapSize(count)) {
        return false;
    }
    bool haveId = false;
    // Clears the slot so that a template without a name ends up with an empty one.
    entry = {};
    for (std::size_t i = 0; i < count; ++i) {
        std::int64_t key = 0;
        if (!reader.readInt(key)) {
            return false;
        }
        if (key == kTemplateIdKey) {
            const std::uint8_t* id = nullptr;
            std::size_t idLength = 0;
            // An empty identifier must be refused, because the last byte is taken below: 00 05
            // gives id 5.
            if (!reader.readByteString(id, idLength) || idLength == 0) {
                return false;
            }
            entry.id = id[idLength - 1];
            haveId = true;
        } else if (key == kFriendlyNameKey) {
            const char* name = nullptr;
            std::size_t nameLength = 0;
            if (!reader.readTextString(name, nameLength)) {
                return false;
            }
            StoreFingerprintName(name, nameLength, entry);
        } else if (!reader.skip()) {
            return false;
        }
    }
    // An entry without an identifier could not be renamed or deleted, so it makes the reply
    // malformed.
    return haveId;
}

} // namespace

void StoreFingerprintName(const char* name, std::size_t length, FingerprintEntry& entry)
{
    std::size_t kept = length < kFingerprintNameSize - 1 ? length : kFingerprintNameSize - 1;
    if (kept < length) {
        // name[kept] is the first byte dropped. If a two-byte letter sits at bytes 31 and 32, kept
        // goes from 32 to 31 and the whole letter is left out.
        while (kept > 0 && isUtf8Continuation(name[kept])) {
            --kept;
        }
    }
    std::memcpy(entry.friendlyName, name, kept);
    entry.friendlyName[kept] = '\0';
}

void ParseVendorFingerprintList(const std::uint8_t* data, std::size_t length, FingerprintList& list)
{
    std::size_t offset = 0;
    while (list.count < kMaxFingerprints && offset < length) {
        const std::size_t entryLength = data[offset];
        // offset is below length here, so the subtraction cannot wrap. The bytes 03 05 41 42 give
        // id 5 and name AB, and offset moves on by 4.
        if (entryLength == 0 || entryLength > length - offset - 1) {
            return;
        }
        FingerprintEntry& entry = list.entries[list.count];
        entry.id = data[offset + 1];
        // A length of 1 covers the id alone; id 5 is shown as Fingerprint05.
        if (entryLength == 1) {
            std::snprintf(entry.friendlyName, sizeof entry.friendlyName, "Fingerprint%02u",
                          unsigned{entry.id});
        } else {
            StoreFingerprintName(reinterpret_cast<const char*>(data + offset + 2), entryLength - 1, entry);
        }
        ++list.count;
        offset += 1 + entryLength;
    }
}

bool ParseBioFingerprintList(const std::uint8_t* cbor, std::size_t length, FingerprintList& list)
{
    if (length == 0) {
        return true; // status byte only: nothing enrolled
    }
    CborReader reader(cbor, length);
    std::size_t count = 0;
    if (!reader.readMapSize(count)) {
        return false;
    }
    for (std::size_t i = 0; i < count; ++i) {
        std::int64_t key = 0;
        if (!reader.readInt(key)) {
            return false;
        }
        if (key != kTemplateInfosKey) {
            // The value has to be consumed, or the next readInt would take it for a key.
            if (!reader.skip()) {
                return false;
            }
            continue;
        }
        std::size_t templates = 0;
        if (!reader.readArraySize(templates)) {
            return false;
        }
        for (std::size_t t = 0; t < templates && list.count < kMaxFingerprints; ++t) {
            if (!readTemplate(reader, list.entries[list.count])) {
                return false;
            }
            ++list.count;
        }
        // Stops without reading the rest of the map, since a full list can leave the reader in the
        // middle of the array.
        return true;
    }
    return true; // a well-formed map without templates: nothing enrolled
}
