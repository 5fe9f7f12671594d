// The small part of CBOR the key speaks: integers, byte and text strings, arrays,
// maps, booleans and null. Definite lengths only; maps are written in canonical order.
#pragma once

#include "sim/bytes.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace sim::cbor {

enum class Type
{
    Unsigned,
    Negative,
    ByteString,
    TextString,
    Array,
    Map,
    Boolean,
    Null,
};

struct MapEntry;

class Value
{
public:
    Value() = default; // null

    static Value integer(std::int64_t number);
    static Value bytes(Bytes bytes);
    static Value text(std::string text);
    static Value array(std::vector<Value> items);
    static Value map(std::vector<MapEntry> entries);
    static Value boolean(bool value);

    Type type() const { return m_type; }
    bool isInteger() const { return m_type == Type::Unsigned || m_type == Type::Negative; }
    bool isBytes() const { return m_type == Type::ByteString; }
    bool isText() const { return m_type == Type::TextString; }
    bool isArray() const { return m_type == Type::Array; }
    bool isMap() const { return m_type == Type::Map; }

    std::int64_t asInteger() const { return m_number; }
    bool asBoolean() const { return m_number != 0; }
    const Bytes& asBytes() const { return m_bytes; }
    const std::string& asText() const { return m_text; }
    const std::vector<Value>& items() const { return m_items; }
    const std::vector<MapEntry>& entries() const { return m_entries; }

    // Map lookup by integer key; null when this is no map or the key is missing.
    const Value* find(std::int64_t key) const;
    // Map lookup by text key.
    const Value* find(const std::string& key) const;

    bool operator==(const Value& other) const;

private:
    Type m_type = Type::Null;
    std::int64_t m_number = 0;
    Bytes m_bytes;
    std::string m_text;
    std::vector<Value> m_items;
    std::vector<MapEntry> m_entries;
};

struct MapEntry
{
    Value key;
    Value value;
    bool operator==(const MapEntry& other) const = default;
};

// Encodes a value; map keys are sorted as CTAP2's canonical form requires.
Bytes encode(const Value& value);

// Decodes one value that must use the whole input. Nothing on malformed input, on a key
// given twice in one map, on nesting deeper than a few levels, or on features outside the
// subset above.
std::optional<Value> decode(const std::uint8_t* data, std::size_t size);
inline std::optional<Value> decode(const Bytes& bytes)
{
    return decode(bytes.data(), bytes.size());
}

} // namespace sim::cbor
