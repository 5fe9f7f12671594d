// CBOR encoder and decoder of the simulated key.
#include "sim/cbor.h"

#include <algorithm>
#include <limits>
#include <set>

namespace sim::cbor {

namespace {

// Turns Value trees into canonical CBOR and parses bytes back into them. Encoding recurses through
// encodeInto, with writeHead producing the head of numbers, strings and containers; decoding
// recurses through Reader, which moves one position forward over the input. The reader also calls
// encode, to compare map keys by their canonical bytes. It accepts integers, strings, arrays,
// maps, booleans and null, and any malformed or unsupported element makes the whole decode return
// nothing.
constexpr int kMaxDepth = 8;

enum MajorType : std::uint8_t
{
    kUnsigned = 0,
    kNegative = 1,
    kByteString = 2,
    kTextString = 3,
    kArray = 4,
    kMap = 5,
    kSimple = 7,
};

// Chooses the shortest form, as canonical CBOR demands. An unsigned 23 is the single byte 17, 24
// becomes 18 18, and 500 becomes 19 01 F4.
void writeHead(Bytes& out, std::uint8_t major, std::uint64_t argument)
{
    const auto initial = static_cast<std::uint8_t>(major << 5);
    if (argument < 24) {
        out.push_back(static_cast<std::uint8_t>(initial | argument));
        return;
    }
    int size = 8;
    std::uint8_t info = 27;
    if (argument <= 0xFF) {
        size = 1;
        info = 24;
    } else if (argument <= 0xFFFF) {
        size = 2;
        info = 25;
    } else if (argument <= 0xFFFFFFFF) {
        size = 4;
        info = 26;
    }
    out.push_back(static_cast<std::uint8_t>(initial | info));
    for (int i = size - 1; i >= 0; --i) {
        out.push_back(static_cast<std::uint8_t>(argument >> (8 * i)));
    }
}

void encodeInto(Bytes& out, const Value& value)
{
    switch (value.type()) {
    case Type::Unsigned:
        writeHead(out, kUnsigned, static_cast<std::uint64_t>(value.asInteger()));
        break;
    case Type::Negative:
        // CBOR stores a negative n as -1 - n, so -1 is written as 0 and -500 as 499. The smallest
        // 64-bit integer maps to the largest, so this does not overflow.
        writeHead(out, kNegative, static_cast<std::uint64_t>(-1 - value.asInteger()));
        break;
    case Type::ByteString:
        writeHead(out, kByteString, value.asBytes().size());
        append(out, value.asBytes());
        break;
    case Type::TextString:
        writeHead(out, kTextString, value.asText().size());
        out.insert(out.end(), value.asText().begin(), value.asText().end());
        break;
    case Type::Array:
        writeHead(out, kArray, value.items().size());
        for (const Value& item : value.items()) {
            encodeInto(out, item);
        }
        break;
    case Type::Map: {
        // Each pair is encoded on its own first, because the order depends on the encoded keys.
        // Key -1 (20) therefore sorts before key 24 (18 18), which is longer.
        std::vector<std::pair<Bytes, Bytes>> encoded;
        for (const MapEntry& entry : value.entries()) {
            encoded.emplace_back(encode(entry.key), encode(entry.value));
        }
        // Canonical order: shorter keys first, then bytewise.
        std::sort(encoded.begin(), encoded.end(), [](const auto& a, const auto& b) {
            if (a.first.size() != b.first.size()) {
                return a.first.size() < b.first.size();
            }
            return a.first < b.first;
        });
        writeHead(out, kMap, encoded.size());
        for (const auto& [key, item] : encoded) {
            append(out, key);
            append(out, item);
        }
        break;
    }
    case Type::Boolean:
        out.push_back(value.asBoolean() ? 0xF5 : 0xF4);
        break;
    case Type::Null:
        out.push_back(0xF6);
        break;
    }
}

// Does not own the input, which must outlive the reader. m_pos never passes m_size, so the
// remaining length m_size - m_pos cannot wrap below zero.
class Reader
{
public:
    Reader(const std::uint8_t* data, std::size_t size) : m_data(data), m_size(size) {}

    bool atEnd() const { return m_pos == m_size; }

    std::optional<Value> read(int depth)
    {
        // Bounds the recursion, so that deeply nested input cannot exhaust the stack. The
        // outermost value has depth 0, and a value at depth 8 is still read.
        if (depth > kMaxDepth || m_pos >= m_size) {
            return std::nullopt;
        }
        const std::uint8_t initial = m_data[m_pos++];
        const std::uint8_t major = initial >> 5;
        const std::uint8_t info = initial & 0x1F;
        // Handled before readArgument, since here the low five bits are the value itself.
        // Floating-point numbers share this major type and are refused.
        if (major == kSimple) {
            switch (info) {
            case 20:
                return Value::boolean(false);
            case 21:
                return Value::boolean(true);
            case 22:
                return Value();
            default:
                return std::nullopt;
            }
        }
        const std::optional<std::uint64_t> argument = readArgument(info);
        if (!argument) {
            return std::nullopt;
        }
        switch (major) {
        case kUnsigned:
            if (*argument > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
                return std::nullopt;
            }
            return Value::integer(static_cast<std::int64_t>(*argument));
        case kNegative:
            // The same limit works for both signs: the largest accepted argument, 2^63 - 1, gives
            // -2^63, which still fits.
            if (*argument > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
                return std::nullopt;
            }
            return Value::integer(-1 - static_cast<std::int64_t>(*argument));
        case kByteString:
        case kTextString: {
            // Compared with what is left rather than added to m_pos, so a huge length cannot
            // overflow the sum.
            if (*argument > m_size - m_pos) {
                return std::nullopt;
            }
            const std::uint8_t* begin = m_data + m_pos;
            m_pos += static_cast<std::size_t>(*argument);
            if (major == kByteString) {
                return Value::bytes(Bytes(begin, m_data + m_pos));
            }
            return Value::text(std::string(begin, m_data + m_pos));
        }
        case kArray: {
            // Every item takes at least one byte: a count beyond the input is malformed.
            if (*argument > m_size - m_pos) {
                return std::nullopt;
            }
            std::vector<Value> items;
            for (std::uint64_t i = 0; i < *argument; ++i) {
                std::optional<Value> item = read(depth + 1);
                if (!item) {
                    return std::nullopt;
                }
                items.push_back(std::move(*item));
            }
            return Value::array(std::move(items));
        }
        case kMap: {
            // An entry needs at least two bytes, one for its key and one for its value, so with 5
            // bytes left a map may claim at most 2 entries.
            if (*argument > (m_size - m_pos) / 2) {
                return std::nullopt;
            }
            std::vector<MapEntry> entries;
            std::set<Bytes> keys;
            for (std::uint64_t i = 0; i < *argument; ++i) {
                std::optional<Value> key = read(depth + 1);
                if (!key) {
                    return std::nullopt;
                }
                std::optional<Value> item = read(depth + 1);
                if (!item) {
                    return std::nullopt;
                }
                // A key given twice would leave its meaning to whichever lookup runs first.
                if (!keys.insert(encode(*key)).second) {
                    return std::nullopt;
                }
                // Entries keep the order of the input; decoding does not insist on canonical
                // order, and encode restores it.
                entries.push_back({std::move(*key), std::move(*item)});
            }
            return Value::map(std::move(entries));
        }
        default: // tags
            return std::nullopt;
        }
    }

private:
    std::optional<std::uint64_t> readArgument(std::uint8_t info)
    {
        if (info < 24) {
            return info;
        }
        if (info > 27) {
            return std::nullopt; // reserved or indefinite length
        }
        // Info 24 to 27 stands for 1, 2, 4 or 8 following bytes, high byte first. Info 25 followed
        // by 01 F4 gives 500. Longer forms than needed are accepted.
        const std::size_t size = std::size_t{1} << (info - 24);
        if (size > m_size - m_pos) {
            return std::nullopt;
        }
        std::uint64_t argument = 0;
        for (std::size_t i = 0; i < size; ++i) {
            argument = argument << 8 | m_data[m_pos++];
        }
        return argument;
    }

    const std::uint8_t* m_data;
    std::size_t m_size;
    std::size_t m_pos = 0;
};

} // namespace

Value Value::integer(std::int64_t number)
{
    Value value;
    value.m_type = number < 0 ? Type::Negative : Type::Unsigned;
    value.m_number = number;
    return value;
}

Value Value::bytes(Bytes bytes)
{
    Value value;
    value.m_type = Type::ByteString;
    value.m_bytes = std::move(bytes);
    return value;
}

Value Value::text(std::string text)
{
    Value value;
    value.m_type = Type::TextString;
    value.m_text = std::move(text);
    return value;
}

Value Value::array(std::vector<Value> items)
{
    Value value;
    value.m_type = Type::Array;
    value.m_items = std::move(items);
    return value;
}

Value Value::map(std::vector<MapEntry> entries)
{
    Value value;
    value.m_type = Type::Map;
    value.m_entries = std::move(entries);
    return value;
}

Value Value::boolean(bool flag)
{
    Value value;
    value.m_type = Type::Boolean;
    // Kept in m_number, so operator== tells true from false without a field of its own.
    value.m_number = flag ? 1 : 0;
    return value;
}

// Returns the first match, or null when there is none. The pointer leads into this value's own
// entries, so it must not be used once the value is changed or destroyed.
const Value* Value::find(std::int64_t key) const
{
    for (const MapEntry& entry : m_entries) {
        if (entry.key.isInteger() && entry.key.asInteger() == key) {
            return &entry.value;
        }
    }
    return nullptr;
}

const Value* Value::find(const std::string& key) const
{
    for (const MapEntry& entry : m_entries) {
        if (entry.key.isText() && entry.key.asText() == key) {
            return &entry.value;
        }
    }
    return nullptr;
}

bool Value::operator==(const Value& other) const
{
    // Fields that a type does not use keep their defaults, so comparing all of them works for
    // every type. Entries are compared in order: two maps with the same pairs in a different order
    // are unequal.
    return m_type == other.m_type && m_number == other.m_number && m_bytes == other.m_bytes &&
           m_text == other.m_text && m_items == other.m_items && m_entries == other.m_entries;
}

Bytes encode(const Value& value)
{
    Bytes out;
    encodeInto(out, value);
    return out;
}

std::optional<Value> decode(const std::uint8_t* data, std::size_t size)
{
    Reader reader(data, size);
    std::optional<Value> value = reader.read(0);
    // The input must be exactly one value: 01 decodes to 1, while 01 02 is refused for its
    // leftover byte. Empty input fails in read.
    if (!value || !reader.atEnd()) {
        return std::nullopt;
    }
    return value;
}

} // namespace sim::cbor
