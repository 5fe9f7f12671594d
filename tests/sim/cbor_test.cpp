// The key's CBOR subset: canonical maps, round trips, and refusal of malformed input.
#include "sim/cbor.h"

#include <gtest/gtest.h>

namespace {

using sim::Bytes;
using sim::cbor::MapEntry;
using sim::cbor::Value;

// Checks the codec by comparing encoded values with exact bytes and by requiring decode to return
// nothing for input outside the subset. The first two tests pin the wire form, the third relies on
// encode and decode agreeing with each other, and the last feeds decode byte strings that each
// break one rule. The tests share no state, so they can run in any order.
TEST(Cbor, IntegerEncodingsUseTheShortestHead)
{
    struct Case
    {
        std::int64_t number;
        Bytes encoded;
    };
    // The values sit on both sides of each change in head size: 23 still fits in the first byte,
    // 24 needs one more, 256 two more and 65536 four more. A negative number n is stored as -1 -
    // n, so -25 becomes 24 and is written 0x38 0x18.
    const Case cases[] = {
        {0, {0x00}},
        {23, {0x17}},
        {24, {0x18, 0x18}},
        {255, {0x18, 0xFF}},
        {256, {0x19, 0x01, 0x00}},
        {20000, {0x19, 0x4E, 0x20}},
        {65536, {0x1A, 0x00, 0x01, 0x00, 0x00}},
        {-1, {0x20}},
        {-25, {0x38, 0x18}},
        {-256, {0x38, 0xFF}},
        {-257, {0x39, 0x01, 0x00}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(sim::cbor::encode(Value::integer(c.number)), c.encoded) << c.number;
        const std::optional<Value> decoded = sim::cbor::decode(c.encoded);
        ASSERT_TRUE(decoded.has_value()) << c.number;
        EXPECT_EQ(decoded->asInteger(), c.number);
    }
}

TEST(Cbor, MapKeysComeOutInCanonicalOrderWhateverTheInsertionOrder)
{
    // The COSE key of PIN protocol 1: keys 1, 3, -1, -2, -3 in that order on the wire.
    const Value cose = Value::map({
        {Value::integer(-3), Value::bytes(Bytes(2, 0xBB))},
        {Value::integer(-1), Value::integer(1)},
        {Value::integer(3), Value::integer(-25)},
        {Value::integer(-2), Value::bytes(Bytes(2, 0xAA))},
        {Value::integer(1), Value::integer(2)},
    });
    // Order follows the encoded key bytes 01, 03, 20, 21, 22, not the numeric value, which would
    // put -3 first.
    const Bytes expected{0xA5, 0x01, 0x02, 0x03, 0x38, 0x18, 0x20, 0x01,
                         0x21, 0x42, 0xAA, 0xAA, 0x22, 0x42, 0xBB, 0xBB};
    EXPECT_EQ(sim::cbor::encode(cose), expected);
}

TEST(Cbor, NestedValuesSurviveARoundTrip)
{
    const Value value = Value::map({
        {Value::integer(7),
         Value::array({Value::map({{Value::integer(1), Value::bytes({0x00, 0x01})},
                                   {Value::integer(2), Value::text(std::string(24, 'n'))}}),
                       Value::boolean(true), Value()})},
        {Value::text("clientPin"), Value::boolean(false)},
        {Value::integer(5), Value::bytes(Bytes(300, 0x5A))},
    });
    const std::optional<Value> decoded = sim::cbor::decode(sim::cbor::encode(value));
    ASSERT_TRUE(decoded.has_value());
    // Compares encodings instead of values, so a loss that both directions share would slip
    // through; the lookups below check the content itself.
    EXPECT_EQ(sim::cbor::encode(*decoded), sim::cbor::encode(value));
    ASSERT_NE(decoded->find(7), nullptr);
    EXPECT_EQ(decoded->find(7)->items()[0].find(2)->asText().size(), 24u);
    ASSERT_NE(decoded->find("clientPin"), nullptr);
    EXPECT_FALSE(decoded->find("clientPin")->asBoolean());
    EXPECT_EQ(decoded->find(99), nullptr);
}

TEST(Cbor, MalformedInputIsRefused)
{
    struct Case
    {
        const char* what;
        Bytes input;
    };
    // The innermost item is a valid 0, so depth is the only reason left to refuse this input.
    Bytes deep(20, 0x81); // arrays nested 20 deep
    deep.push_back(0x00);
    // In the nested duplicate, the key 2 appears before and after the text key "a", so comparing
    // neighbours in input order would miss it.
    const Case cases[] = {
        {"empty", {}},
        {"truncated head", {0x19, 0x01}},
        {"byte string longer than the input", {0x45, 0x01, 0x02}},
        {"map count beyond the input", {0xB8, 0xFF, 0x01}},
        {"array count beyond the input", {0x9A, 0x7F, 0xFF, 0xFF, 0xFF}},
        {"indefinite length", {0x5F, 0x41, 0x00, 0xFF}},
        {"reserved additional information", {0x1C}},
        {"tag", {0xC1, 0x00}},
        {"float", {0xF9, 0x3C, 0x00}},
        {"trailing byte", {0x01, 0x02}},
        {"map missing its last value", {0xA1, 0x01}},
        {"nesting too deep", deep},
        {"unsigned beyond 63 bits", {0x1B, 0x80, 0, 0, 0, 0, 0, 0, 0}},
        {"a key given twice", {0xA2, 0x01, 0x00, 0x01, 0x01}},
        {"a key given twice in a nested map", {0x81, 0xA3, 0x02, 0x00, 0x61, 'a', 0x00, 0x02, 0xF6}},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(sim::cbor::decode(c.input).has_value()) << c.what;
    }
}

} // namespace
