// Account records on the wire: what the key sends is parsed without reading past it, and the
// record the host adds is laid out byte for byte.
#include "device/account_records.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// One record as a key lays it out; the code is appended when given.
Bytes record(std::uint8_t type, std::uint8_t algorithm, std::uint16_t period, std::uint8_t digits,
             std::uint8_t touch, const std::string& issuer, const std::string& name,
             const std::string* code = nullptr)
{
    // The period goes out high byte first, so 60 becomes 0x00 0x3C. The cast on the low half drops
    // the upper bits.
    Bytes r = {type,   algorithm, static_cast<std::uint8_t>(period >> 8), static_cast<std::uint8_t>(period),
               digits, touch};
    // Each text carries one length byte in front and no terminator, so a text given here must stay
    // within 255 bytes or its length would wrap.
    r.push_back(static_cast<std::uint8_t>(issuer.size()));
    r.insert(r.end(), issuer.begin(), issuer.end());
    r.push_back(static_cast<std::uint8_t>(name.size()));
    r.insert(r.end(), name.begin(), name.end());
    // A null code leaves out the length byte as well, so the record ends right after the name. An
    // empty string would still add a length byte of zero.
    if (code != nullptr) {
        r.push_back(static_cast<std::uint8_t>(code->size()));
        r.insert(r.end(), code->begin(), code->end());
    }
    return r;
}

// A time-based record without touch, the kind that must carry a code in a listing. The parser gets
// no flag for the code: it has to tell from the type and the touch byte whether one follows.
Bytes totp(const std::string& issuer, const std::string& name, const std::string& code)
{
    return record(1, 0xC1, 30, 6, 0, issuer, name, &code);
}

void append(Bytes& stream, const Bytes& more)
{
    stream.insert(stream.end(), more.begin(), more.end());
}

TEST(AccountStreamTest, ReadsEveryKindOfRecord)
{
    // The two records without a code stand between two that have one. If the parser expected a
    // code where there is none, it would take the next record's type byte for a length and lose
    // step, and the last account would come out wrong.
    Bytes stream = totp("GitHub", "alice", "123456");
    append(stream, record(0, 0xC1, 30, 6, 0, "Bank", "counter")); // event-based: no code
    append(stream, record(1, 0xC2, 60, 8, 1, "Mail", "touch"));   // touch: no code
    const std::string code8 = "87654321";
    append(stream, record(1, 0xC2, 60, 8, 0, "", "no issuer", &code8));

    TotpAccount accounts[kMaxTotpAccounts];
    ASSERT_EQ(ParseAccountStream(stream.data(), stream.size(), accounts, kMaxTotpAccounts), 4);

    EXPECT_STREQ(accounts[0].issuer, "GitHub");
    EXPECT_STREQ(accounts[0].name, "alice");
    EXPECT_STREQ(accounts[0].code, "123456");
    EXPECT_EQ(accounts[0].isTotp, 1);
    EXPECT_EQ(accounts[0].algorithm, kAlgorithmSha1);
    EXPECT_EQ(accounts[0].period, 30);
    EXPECT_EQ(accounts[0].digits, 6);
    EXPECT_EQ(accounts[0].touchRequired, 0);

    EXPECT_EQ(accounts[1].isTotp, 0);
    EXPECT_STREQ(accounts[1].code, "");
    EXPECT_STREQ(accounts[2].code, "");
    EXPECT_EQ(accounts[2].touchRequired, 1);
    EXPECT_EQ(accounts[2].algorithm, kAlgorithmSha256);

    EXPECT_STREQ(accounts[3].issuer, "");
    EXPECT_STREQ(accounts[3].code, "87654321");
    EXPECT_EQ(accounts[3].period, 60);
    EXPECT_EQ(accounts[3].nextPeriodCode, 0);
}

// Type 2 is neither of the types used above, and it reads as not time-based. The stream ends right
// after the name, so a count of 1 also shows that no code is expected for it.
TEST(AccountStreamTest, AnyAlgorithmByteButSha1ReadsAsSha256)
{
    const Bytes stream = record(2, 0x07, 30, 6, 0, "X", "y");
    TotpAccount account;
    ASSERT_EQ(ParseAccountStream(stream.data(), stream.size(), &account, 1), 1);
    EXPECT_EQ(account.algorithm, kAlgorithmSha256);
    EXPECT_EQ(account.isTotp, 0);
}

// Every proper prefix of a stream of two records yields only the records it holds whole.
TEST(AccountStreamTest, RecordCutShortIsDropped)
{
    const Bytes first = totp("Issuer", "first", "111111");
    Bytes stream = first;
    append(stream, totp("Issuer", "second", "222222"));
    // The first record takes 26 bytes (6 fixed, 1+6 issuer, 1+5 name, 1+6 code) and the second 27.
    // Lengths 0 to 25 must therefore give no account and 26 to 52 exactly one. The full 53 bytes
    // are left out, as they would give two.
    for (std::size_t length = 0; length < stream.size(); ++length) {
        TotpAccount accounts[2];
        const int expected = length >= first.size() ? 1 : 0;
        ASSERT_EQ(ParseAccountStream(stream.data(), length, accounts, 2), expected) << "length " << length;
        if (expected == 1) {
            EXPECT_STREQ(accounts[0].name, "first");
        }
    }
}

TEST(AccountStreamTest, TextsBeyondTheRecordFieldsSkipTheRecordOnly)
{
    const std::string longCode(18, '9');
    // Three records each break one limit by a single byte: issuer 65, name 65, code 18. The fourth
    // sits exactly on all three limits (64, 64, 17) and must still be found, so the parser has to
    // step over an oversized text by its length instead of stopping there.
    Bytes stream = totp(std::string(65, 'i'), "too long issuer", "123456");
    append(stream, totp("ok", std::string(65, 'n'), "123456"));
    append(stream, record(1, 0xC1, 30, 6, 0, "ok", "long code", &longCode));
    append(stream, totp(std::string(64, 'i'), std::string(64, 'n'), std::string(17, '1')));
    // There is room for all four records, so the count of 1 can come only from skipping, not from
    // a full array.
    TotpAccount accounts[4];
    ASSERT_EQ(ParseAccountStream(stream.data(), stream.size(), accounts, 4), 1);
    EXPECT_EQ(std::string(accounts[0].issuer), std::string(64, 'i'));
    EXPECT_EQ(std::string(accounts[0].code), std::string(17, '1'));
}

TEST(AccountStreamTest, KeepsAtMostTheCapacity)
{
    Bytes stream;
    // One record more than fits. The last one kept is "account49" at the final index, so the
    // surplus record is dropped from the end.
    for (int i = 0; i < kMaxTotpAccounts + 1; ++i) {
        append(stream, totp("I", "account" + std::to_string(i), "000000"));
    }
    TotpAccount accounts[kMaxTotpAccounts];
    ASSERT_EQ(ParseAccountStream(stream.data(), stream.size(), accounts, kMaxTotpAccounts), kMaxTotpAccounts);
    EXPECT_STREQ(accounts[kMaxTotpAccounts - 1].name, "account49");
    // With a null array the parser only counts, and the capacity still caps that count.
    EXPECT_EQ(ParseAccountStream(stream.data(), stream.size(), nullptr, kMaxTotpAccounts), kMaxTotpAccounts);
}

TEST(CodeReplyTest, CodeReplies)
{
    struct Case
    {
        const char* what;
        Bytes reply;
        bool touchForm;
        bool ok;
        const char* code;
    };
    const std::string code = "424242";
    // In the touch form the reply is one length byte followed by the digits, without the other
    // record fields. The last case is a single byte of value 18: a length above the 17 characters
    // a code may have, with no digits behind it.
    const Case cases[] = {
        // An event-based record still carries its code in a code reply.
        {"record with code", record(0, 0xC1, 30, 6, 0, "I", "n", &code), false, true, "424242"},
        {"record without code", record(1, 0xC1, 30, 6, 0, "I", "n"), false, false, ""},
        {"empty record", {}, false, false, ""},
        {"touch form", {6, '1', '2', '3', '4', '5', '6'}, true, true, "123456"},
        {"touch form cut short", {6, '1', '2', '3'}, true, false, ""},
        {"touch form empty", {}, true, false, ""},
        {"touch form too long", Bytes(1, 18), true, false, ""},
    };
    for (const Case& c : cases) {
        char out[kAccountCodeSize] = {};
        const bool ok = c.touchForm ? ParseTouchCodeReply(c.reply.data(), c.reply.size(), out, sizeof out)
                                    : ParseCodeReply(c.reply.data(), c.reply.size(), out, sizeof out);
        EXPECT_EQ(ok, c.ok) << c.what;
        // The text is compared only after a success, so the code column of the failing cases is
        // not checked.
        if (c.ok) {
            EXPECT_STREQ(out, c.code) << c.what;
        }
    }
}

TEST(AccountRecordTest, AddRecordLayout)
{
    // Three-byte issuer, one-byte name, ten-byte secret: 23 bytes.
    const std::uint8_t secret[10] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    std::uint8_t buffer[64];
    ByteWriter writer(buffer, sizeof buffer);
    // Texts and secret are passed with explicit lengths. The secret starts with a zero byte, so a
    // writer that stopped at a terminator would show up here.
    WriteAccountRecord(writer, AccountHeader{1, 0xC2, 60, 8, 1}, "Iss", 3, "n", 1, secret, sizeof secret);
    const Bytes expected = {1, 0xC2, 0, 60, 8, 1, 3, 'I', 's', 's', 1, 'n', 10, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    // 6 fixed bytes, 1+3 for the issuer, 1+1 for the name and 1+10 for the secret make 23. The
    // buffer is larger, so the length shows what was really written.
    ASSERT_EQ(writer.length(), 23u);
    EXPECT_EQ(Bytes(buffer, buffer + writer.length()), expected);
}

} // namespace
