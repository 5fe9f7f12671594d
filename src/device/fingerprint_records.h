// Parsing the two forms of fingerprint listing a key sends. Both read only the bytes
// given and cut entries and names to the record sizes.
#pragma once

#include "device/fingerprint_list.h"

#include <cstddef>
#include <cstdint>

// The maker's listing (reply data without the status word): entries of a length byte L,
// the id and L - 1 name bytes. Appends to list at list.count, at most kMaxFingerprints;
// stops at an entry cut short. An empty name becomes "Fingerprint" and the id's two digits.
void ParseVendorFingerprintList(const std::uint8_t* data, std::size_t length, FingerprintList& list);

// The CTAP2 enumerateEnrollments reply map (CBOR after the status byte): key 7 holds an
// array of {1: template identifier, 2: friendly name}. Appends as above. False for a
// malformed reply (entries read before the fault stay). A map without key 7 lists nothing.
bool ParseBioFingerprintList(const std::uint8_t* cbor, std::size_t length, FingerprintList& list);

// Copies at most kFingerprintNameSize - 1 bytes of name, never splitting a UTF-8 character,
// and NUL-terminates.
void StoreFingerprintName(const char* name, std::size_t length, FingerprintEntry& entry);
