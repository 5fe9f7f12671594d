// The account records of the key's store on the wire: parsing what the key sends (listing
// stream, code replies) without reading beyond it, and building the record to add.
#pragma once

#include "device/byte_writer.h"
#include "device/totp_store.h"

#include <cstddef>
#include <cstdint>

// Parses records one after another from a listing stream into accounts (may be null) and
// returns how many were taken, at most capacity. A record cut short at the end is dropped and
// sets *cutShort (when given); a record whose issuer, name or code exceeds the record's fields
// is skipped.
int ParseAccountStream(const std::uint8_t* data, std::size_t length, TotpAccount* accounts, int capacity,
                       bool* cutShort = nullptr);

// A code reply: an account record that always carries a code. Copies the code and a NUL
// into code (capacity bytes). False when the reply is malformed or the code does not fit.
bool ParseCodeReply(const std::uint8_t* data, std::size_t length, char* code, std::size_t capacity);

// A code reply after the button: a length byte and the code. Same contract as ParseCodeReply.
bool ParseTouchCodeReply(const std::uint8_t* data, std::size_t length, char* code, std::size_t capacity);

struct AccountHeader
{
    std::uint8_t type;      // 1 time-based, 0 event-based
    std::uint8_t algorithm; // 0xC1 SHA-1, 0xC2 SHA-256
    std::uint16_t period;
    std::uint8_t digits;
    std::uint8_t touchRequired;
};

// Writes the six header bytes, then issuer, name and secret, each after its length byte.
void WriteAccountRecord(ByteWriter& writer, const AccountHeader& header, const char* issuer,
                        std::size_t issuerLength, const char* name, std::size_t nameLength,
                        const std::uint8_t* secret, std::size_t secretLength);
