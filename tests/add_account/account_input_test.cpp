// Tidying and checking typed secrets, and the random seed's alphabet and spread.
#include "crypto/wiped_buffers.h"
#include "device/account_input.h"
#include "device/result_codes.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <map>
#include <string>

namespace {

// One typed secret followed through both steps. The text after tidying and the text after checking
// are kept apart because they differ when there is padding: "mzxw6===" is shown back as "MZXW6==="
// but sent as "MZXW6".
struct SecretCase
{
    const char* typed;
    const char* shownBack; // what the dialog puts back into the secret box
    SecretCheck check;
    const char* sent; // what reaches the key when the check passes
};

class SecretInput : public testing::TestWithParam<SecretCase>
{
};

TEST_P(SecretInput, NormalisesThenChecks)
{
    const SecretCase& c = GetParam();
    std::string secret = c.typed;
    NormaliseSecret(secret);
    // Has to be compared before CheckSecret runs, because that call takes the string by reference
    // and strips trailing padding from it when the secret passes.
    EXPECT_EQ(secret, c.shownBack);
    EXPECT_EQ(CheckSecret(secret), c.check);
    if (c.check == SecretCheck::Ok) {
        EXPECT_EQ(secret, c.sent);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, SecretInput,
    testing::Values(SecretCase{"JBFHX9CSUMMI2IFV", "JBFHX9CSUMMI2IFV", SecretCheck::Ok, "JBFHX9CSUMMI2IFV"},
                    SecretCase{"jbsw y3dp\tehpk 3pxp", "JBFHX9CSUMMI2IFV", SecretCheck::Ok,
                               "JBFHX9CSUMMI2IFV"},
                    SecretCase{" \t mzxw6 \t", "MZXW6", SecretCheck::Ok, "MZXW6"},
                    SecretCase{"MZXW6YQ=", "MZXW6YQ=", SecretCheck::Ok, "MZXW6YQ"},
                    SecretCase{"mzxw6===", "MZXW6===", SecretCheck::Ok, "MZXW6"},
                    SecretCase{"", "", SecretCheck::Empty, ""},
                    SecretCase{" \t \t", "", SecretCheck::Empty, ""},
                    SecretCase{"===", "===", SecretCheck::Ok, ""},
                    SecretCase{"ABCDEFG1", "ABCDEFG1", SecretCheck::NotBase32, ""},
                    SecretCase{"ABCDEFG8", "ABCDEFG8", SecretCheck::NotBase32, ""},
                    SecretCase{"ABCDEFG9", "ABCDEFG9", SecretCheck::NotBase32, ""},
                    SecretCase{"0ABCDEFG", "0ABCDEFG", SecretCheck::NotBase32, ""},
                    SecretCase{"AB=CD", "AB=CD", SecretCheck::NotBase32, ""},
                    SecretCase{"AB-CD", "AB-CD", SecretCheck::NotBase32, ""},
                    SecretCase{"AB\nCD", "AB\nCD", SecretCheck::NotBase32, ""},
                    SecretCase{"caf\xc3\xa9", "CAF\xc3\xa9", SecretCheck::NotBase32, ""}));

TEST(AccountRoom, NamesThePartThatDoesNotFitAndByHowMuch)
{
    // A secret counts by its decoded bytes, characters * 5 / 8 rounded down: 63 characters give 39
    // bytes, and 64 + 64 + 39 = 167 is one over the record's 166. The three single limits of 64
    // are tested before the sum, in the order issuer, name, secret, so the row with several parts
    // too long names the issuer.
    const struct
    {
        std::size_t issuer;
        std::size_t name;
        std::size_t secretCharacters;
        AccountRoom room;
        std::size_t size;
        std::size_t limit;
    } cases[] = {
        {0, 1, 32, AccountRoom::Fits, 21, 166},
        {64, 64, 61, AccountRoom::Fits, 166, 166}, // 61 characters are 38 bytes
        {65, 1, 32, AccountRoom::IssuerTooLong, 65, 64},
        {1, 65, 32, AccountRoom::NameTooLong, 65, 64},
        {65, 65, 200, AccountRoom::IssuerTooLong, 65, 64}, // the first part named
        {0, 1, 103, AccountRoom::Fits, 65, 166},           // 103 characters are 64 bytes
        {0, 1, 104, AccountRoom::SecretTooLong, 65, 64},
        {64, 64, 62, AccountRoom::Fits, 166, 166}, // 62 characters are 38 bytes too
        {64, 64, 63, AccountRoom::RecordTooLong, 167, 166},
        {64, 64, 64, AccountRoom::RecordTooLong, 168, 166},
        {60, 60, 80, AccountRoom::RecordTooLong, 170, 166},
    };
    for (const auto& c : cases) {
        const AccountRoomCheck check = CheckAccountRoom(c.issuer, c.name, c.secretCharacters);
        EXPECT_EQ(check.room, c.room) << c.issuer << " " << c.name << " " << c.secretCharacters;
        // Size and limit are compared for refusals alone, so those columns merely document the
        // sums in the rows that fit.
        if (c.room != AccountRoom::Fits) {
            EXPECT_EQ(check.size, c.size) << c.issuer << " " << c.name << " " << c.secretCharacters;
            EXPECT_EQ(check.limit, c.limit) << c.issuer << " " << c.name << " " << c.secretCharacters;
        }
    }
}

TEST(SecretInputNul, EmbeddedNulIsNotBase32)
{
    // The explicit length keeps the NUL and what follows it. Built from the literal alone, the
    // string would end at "AB" and the check would never meet the NUL.
    std::string secret("AB\0CD", 5);
    EXPECT_EQ(CheckSecret(secret), SecretCheck::NotBase32);
}

TEST(RandomSecret, ThirtyTwoAlphabetCharactersSpreadEvenly)
{
    constexpr int kSecrets = 2000;
    std::map<char, int> counts;
    std::string previous;
    for (int i = 0; i < kSecrets; ++i) {
        std::array<char, kRandomSecretLength + 1> text;
        // A zeroed array would supply the terminator by itself. Filling it with '?', which is no
        // Base32 character, exposes any byte the generator fails to write.
        text.fill('?');
        ASSERT_EQ(GenerateRandomSecret(text.data(), text.size()), 0);
        ASSERT_EQ(std::strlen(text.data()), kRandomSecretLength);
        for (std::size_t k = 0; k < kRandomSecretLength; ++k) {
            ++counts[text[k]];
        }
        // Compares neighbouring secrets; the first round compares with the empty string and so
        // passes.
        EXPECT_NE(previous, text.data());
        previous = text.data();
    }
    // Every alphabet character, nothing else, each near its share (64000 draws, 2000 expected,
    // standard deviation about 44: a biased or truncated mapping falls far outside).
    ASSERT_EQ(counts.size(), std::strlen(kBase32Alphabet));
    for (const auto& [c, n] : counts) {
        EXPECT_NE(std::strchr(kBase32Alphabet, c), nullptr) << c;
        // The bounds lie 300 from the expected 2000, nearly seven standard deviations, so chance
        // alone practically never fails the test.
        EXPECT_GT(n, 1700) << c;
        EXPECT_LT(n, 2300) << c;
    }
}

TEST(RandomSecret, RefusesASmallBuffer)
{
    // Exactly the secret's length, one byte short of what the terminator needs.
    std::array<char, kRandomSecretLength> text{};
    EXPECT_EQ(GenerateRandomSecret(text.data(), text.size()), kResultInvalidArgument);
    EXPECT_EQ(GenerateRandomSecret(nullptr, 64), kResultInvalidArgument);
}

TEST(WipeStringTest, LeavesNoSecretBytesInTheBuffer)
{
    std::string secret = "JBMRJ6EKCWZR0FQOGWITP2VPTILP1DCI";
    // Taken before the wipe, to show afterwards that the string still has a buffer of the same
    // size and was not given a smaller one.
    const std::size_t capacity = secret.capacity();
    WipeString(secret);
    EXPECT_TRUE(secret.empty());
    ASSERT_EQ(secret.capacity(), capacity);
    // The buffer keeps its capacity; clearing alone would leave the old characters there.
    const char* buffer = secret.data();
    // Covers the whole capacity, beyond the 32 characters the secret filled.
    EXPECT_EQ(std::string(buffer, capacity), std::string(capacity, '\0'));
}

} // namespace
