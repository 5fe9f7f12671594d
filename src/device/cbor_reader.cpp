// Bounded reading of the CBOR subset CTAP2 replies use.
#include "device/cbor_reader.h"

namespace {

// Walks a CBOR reply with a single position. Each read starts in readHead, which splits an item's
// head into major type and argument; the typed reads then check the type, and strings also check
// their length against the bytes left. Strings come back as pointers into the caller's data, not
// copies, so that data must outlive them. To look up a map value, callers read the header with
// readMapSize, then call findKey, which steps over entries with skip.
constexpr std::uint8_t kMajorUnsigned = 0;
constexpr std::uint8_t kMajorNegative = 1;
constexpr std::uint8_t kMajorBytes = 2;
constexpr std::uint8_t kMajorText = 3;
constexpr std::uint8_t kMajorArray = 4;
constexpr std::uint8_t kMajorMap = 5;
constexpr std::uint8_t kMajorTag = 6;
// Bounds the recursion of skipNested, since the key decides how deep its reply nests. Depths 0 to
// 8 are accepted.
constexpr int kMaxNesting = 8;

} // namespace

bool CborReader::readHead(std::uint8_t& majorType, std::uint64_t& argument)
{
    if (m_position >= m_length) {
        return false;
    }
    const std::uint8_t initial = m_data[m_position++];
    // The top three bits are the type and the low five the argument or its size: 0x58 gives type 2
    // and info 24, so one length byte follows.
    majorType = initial >> 5;
    const std::uint8_t info = initial & 0x1F;
    if (info < 24) {
        argument = info;
        return true;
    }
    if (info > 27) {
        return false; // indefinite lengths and reserved values are not used by keys
    }
    // Info 24, 25, 26 and 27 stand for 1, 2, 4 and 8 argument bytes.
    const std::size_t size = std::size_t{1} << (info - 24);
    // The position never passes m_length, so this subtraction cannot wrap, whereas adding size to
    // the position would need its own overflow check.
    if (size > m_length - m_position) {
        return false;
    }
    argument = 0;
    for (std::size_t i = 0; i < size; ++i) {
        // Most significant byte first: 01 00 becomes 256.
        argument = (argument << 8) | m_data[m_position++];
    }
    return true;
}

bool CborReader::readMapSize(std::size_t& count)
{
    std::uint8_t major = 0;
    std::uint64_t argument = 0;
    // Each entry takes at least one byte, so a count above the whole reply's length is false. The
    // limit also keeps callers' loops short and the cast below lossless.
    if (!readHead(major, argument) || major != kMajorMap || argument > m_length) {
        return false;
    }
    count = static_cast<std::size_t>(argument);
    return true;
}

bool CborReader::readArraySize(std::size_t& count)
{
    std::uint8_t major = 0;
    std::uint64_t argument = 0;
    if (!readHead(major, argument) || major != kMajorArray || argument > m_length) {
        return false;
    }
    count = static_cast<std::size_t>(argument);
    return true;
}

bool CborReader::readUnsigned(std::uint64_t& value)
{
    std::uint8_t major = 0;
    // The head is read before its type is checked, so value may have changed even when this
    // returns false.
    return readHead(major, value) && major == kMajorUnsigned;
}

bool CborReader::readInt(std::int64_t& value)
{
    std::uint8_t major = 0;
    std::uint64_t argument = 0;
    if (!readHead(major, argument) || argument > static_cast<std::uint64_t>(INT64_MAX)) {
        return false;
    }
    if (major == kMajorUnsigned) {
        value = static_cast<std::int64_t>(argument);
        return true;
    }
    if (major == kMajorNegative) {
        // CBOR stores a negative number as -1 minus the argument: 6 means -7. The INT64_MAX limit
        // above keeps this from overflowing, with INT64_MIN as the lowest result.
        value = -1 - static_cast<std::int64_t>(argument);
        return true;
    }
    return false;
}

bool CborReader::readString(std::uint8_t majorType, const std::uint8_t*& bytes, std::size_t& length)
{
    std::uint8_t major = 0;
    std::uint64_t argument = 0;
    // The bytes left are computed after readHead has moved past the head, so they count the
    // content alone.
    if (!readHead(major, argument) || major != majorType || argument > m_length - m_position) {
        return false;
    }
    bytes = m_data + m_position;
    length = static_cast<std::size_t>(argument);
    m_position += length;
    return true;
}

bool CborReader::readByteString(const std::uint8_t*& bytes, std::size_t& length)
{
    return readString(kMajorBytes, bytes, length);
}

bool CborReader::readTextString(const char*& text, std::size_t& length)
{
    const std::uint8_t* bytes = nullptr;
    if (!readString(kMajorText, bytes, length)) {
        return false;
    }
    text = reinterpret_cast<const char*>(bytes);
    return true;
}

bool CborReader::skip()
{
    return skipNested(0);
}

bool CborReader::skipNested(int depth)
{
    if (depth > kMaxNesting) {
        return false;
    }
    std::uint8_t major = 0;
    std::uint64_t argument = 0;
    if (!readHead(major, argument)) {
        return false;
    }
    switch (major) {
    case kMajorBytes:
    case kMajorText:
        if (argument > m_length - m_position) {
            return false;
        }
        m_position += static_cast<std::size_t>(argument);
        return true;
    case kMajorArray:
    case kMajorMap: {
        // Every item takes at least one byte, so a count beyond the data fails at its end.
        const std::uint64_t items = major == kMajorMap ? argument * 2 : argument;
        // argument is tested as well as items because doubling can wrap: a map of 2^63 entries
        // would give 0 items.
        if (argument > m_length || items > m_length) {
            return false;
        }
        for (std::uint64_t i = 0; i < items; ++i) {
            if (!skipNested(depth + 1)) {
                return false;
            }
        }
        return true;
    }
    case kMajorTag:
        // A tag's head is followed by the one item it applies to, which must be skipped with it.
        return skipNested(depth + 1);
    default:
        return true; // integers and simple values carry everything in their head
    }
}

bool CborReader::findKey(std::size_t count, std::int64_t key)
{
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t keyStart = m_position;
        std::int64_t entryKey = 0;
        if (readInt(entryKey) && entryKey == key) {
            return true;
        }
        // readInt may have consumed part of a key that is no integer, so go back and skip the
        // whole key, whatever its type, then its value.
        m_position = keyStart;
        if (!skip() || !skip()) {
            return false;
        }
    }
    // The reader now stands behind the last entry, so another search of the same map cannot start
    // from here.
    return false;
}
