// Account URIs: what the label and parameters give, which settings the application refuses,
// and the loose "secret=" reading of texts that are no account URI.
#include "device/otpauth_uri.h"
#include "device/totp_store.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

// The tests drive an account URI through two stages: ParseOtpAuthUri splits it into text fields,
// then ReadOtpAuthSettings turns those into numbers or refuses them. A row here covers the first
// stage, so digits, period and counter are strings, and a parameter the URI leaves out must come
// back as its default text. Both stages report through an error string the caller owns.
// FindSecretParameter is tested apart, since it serves texts that are no account URI.
struct UriCase
{
    const char* uri;
    bool timeBased;
    const char* issuer;
    const char* name;
    const char* secret;
    const char* algorithm;
    const char* digits;
    const char* period;
    const char* counter;
};

TEST(OtpAuthUri, ReadsLabelsAndParameters)
{
    // Defaults do not depend on the account type at this stage: the totp rows still expect counter
    // "0", and the hotp row still expects period "30", which the second stage then replaces by 1.
    const UriCase cases[] = {
        // Label without an issuer prefix and no issuer parameter: no issuer.
        {"otpauth://totp/alice?secret=JBSWY3DP", true, "", "alice", "JBSWY3DP", "SHA1", "6", "30", "0"},
        {"otpauth://totp/Example%20Co:alice%40mail.example?secret=JBSWY3DP", true, "Example Co",
         "alice@mail.example", "JBSWY3DP", "SHA1", "6", "30", "0"},
        // An escaped colon separates like a plain one.
        {"otpauth://totp/Shop%3Abob?secret=JBSWY3DP", true, "Shop", "bob", "JBSWY3DP", "SHA1", "6", "30",
         "0"},
        // UTF-8, escaped and raw.
        {"otpauth://totp/%C3%9Cber:j%C3%B6rg?secret=JBSWY3DP", true,
         "\xC3\x9C"
         "ber",
         "j\xC3\xB6rg", "JBSWY3DP", "SHA1", "6", "30", "0"},
        {"otpauth://totp/\xE6\x9D\xB1:\xE5\xA4\xAA\xE9\x83\x8E?secret=JBSWY3DP", true, "\xE6\x9D\xB1",
         "\xE5\xA4\xAA\xE9\x83\x8E", "JBSWY3DP", "SHA1", "6", "30", "0"},
        // The issuer parameter wins over a different prefix; an empty one does not.
        {"otpauth://totp/Old:bob?secret=JBSWY3DP&issuer=New%20Name", true, "New Name", "bob", "JBSWY3DP",
         "SHA1", "6", "30", "0"},
        {"otpauth://totp/Shop:bob?issuer=&secret=JBSWY3DP", true, "Shop", "bob", "JBSWY3DP", "SHA1", "6",
         "30", "0"},
        {"otpauth://totp/bob?issuer=Only%20Param&secret=JBSWY3DP", true, "Only Param", "bob", "JBSWY3DP",
         "SHA1", "6", "30", "0"},
        // The secret first, in the middle, last; in lower case, as given.
        {"otpauth://totp/A:b?secret=jbswy3dp&issuer=A&digits=8", true, "A", "b", "jbswy3dp", "SHA1", "8",
         "30", "0"},
        {"otpauth://totp/A:b?issuer=A&secret=JBSWY3DP&period=60", true, "A", "b", "JBSWY3DP", "SHA1", "6",
         "60", "0"},
        {"otpauth://totp/A:b?algorithm=SHA256&period=60&secret=JBSWY3DP", true, "A", "b", "JBSWY3DP",
         "SHA256", "6", "60", "0"},
        // A fragment is not part of the last parameter.
        {"otpauth://totp/A:b?secret=JBSWY3DP#top", true, "A", "b", "JBSWY3DP", "SHA1", "6", "30", "0"},
        {"otpauth://hotp/Shop:carol?secret=MZXW6YQ&counter=42", false, "Shop", "carol", "MZXW6YQ", "SHA1",
         "6", "30", "42"},
    };
    for (const UriCase& c : cases) {
        std::string error;
        const std::optional<OtpAuthAccount> account = ParseOtpAuthUri(c.uri, error);
        // ASSERT, not EXPECT, because the lines below dereference the optional. A row that fails
        // to parse therefore ends the test, and the rows after it do not run.
        ASSERT_TRUE(account) << c.uri << ": " << error;
        EXPECT_EQ(account->timeBased, c.timeBased) << c.uri;
        EXPECT_EQ(account->issuer, c.issuer) << c.uri;
        EXPECT_EQ(account->name, c.name) << c.uri;
        EXPECT_EQ(account->secret, c.secret) << c.uri;
        EXPECT_EQ(account->algorithm, c.algorithm) << c.uri;
        EXPECT_EQ(account->digits, c.digits) << c.uri;
        EXPECT_EQ(account->period, c.period) << c.uri;
        EXPECT_EQ(account->counter, c.counter) << c.uri;
    }
}

// The label and issuer rows hold byte runs that are not valid UTF-8: FF and FE occur nowhere in
// it, C0 80 is an overlong form, ED A0 80 encodes a surrogate, and E2 82 is a three-byte character
// cut after two bytes.
TEST(OtpAuthUri, RefusesGarbageAndTruncatedInputsWithoutNamingTheSecret)
{
    // The elements are std::string because one URI contains a NUL. Its length is passed
    // explicitly: 16 characters up to the x, the NUL, and 8 for "?secret=" make 25. As a plain C
    // string it would end at the x.
    const std::string uris[] = {
        "",
        "otpauth:",
        "otpauth://",
        "otpauth://totp/",
        "otpauth://totp/x?secret=",
        "otpauth://totp/x?secret=SECRETVALUE%",
        "otpauth://totp/x%?secret=SECRETVALUE",
        "otpauth://totp/%ZZ?secret=SECRETVALUE",
        "otpauth://totp/%FF%FE:x?secret=SECRETVALUE",
        "otpauth://totp/\xC0\x80:x?secret=SECRETVALUE",
        "otpauth://totp/%ED%A0%80:x?secret=SECRETVALUE",
        "otpauth://totp/x?issuer=%E2%82&secret=SECRETVALUE",
        "otpauth://totp/x?secret=SECRETVALUE&issuer=%E2%82",
        std::string("otpauth://totp/x\0?secret=", 25),
        "otpauth:/totp/x?secret=SECRETVALUE",
        "otpauth://sotp/x?secret=SECRETVALUE",
        "otpauth://totpx?secret=SECRETVALUE",
    };
    for (const std::string& uri : uris) {
        // A fresh string for each URI, so that a message left by the previous one cannot satisfy
        // the check for a non-empty error.
        std::string error;
        EXPECT_FALSE(ParseOtpAuthUri(uri, error)) << uri;
        EXPECT_FALSE(error.empty()) << uri;
        // The secret serves as a marker. A message may say what is wrong with the URI but must not
        // quote this part of it, even when the broken escape sits in the secret itself.
        EXPECT_EQ(error.find("SECRETVALUE"), std::string::npos) << error;
    }
}

// The expected result of the second stage. In a refused row the columns after refusedValue are
// fillers that are not compared.
struct SettingsCase
{
    const char* uri;
    // Text the error must contain. Short values include their quotes, as in "\"7\"", so that a
    // stray 7 elsewhere in the message does not match; an empty value must appear as a pair of
    // quotes.
    const char* refusedValue; // null: accepted
    int otpType;
    int algorithm;
    unsigned period;
    unsigned digits;
    // True when the URI asks for a counter other than zero: 5 and the 15-digit number give true,
    // while 0, 000 and a missing counter give false.
    bool counterReset;
};

TEST(OtpAuthUri, SettingsAreThoseTheTilesCanShow)
{
    const SettingsCase cases[] = {
        {"otpauth://totp/a?secret=A", nullptr, kOtpTypeTotp, kAlgorithmSha1, 30, 6, false},
        {"otpauth://totp/a?secret=A&algorithm=sha256&digits=8&period=60", nullptr, kOtpTypeTotp,
         kAlgorithmSha256, 60, 8, false},
        {"otpauth://totp/a?secret=A&algorithm=SHA1&digits=6&period=30", nullptr, kOtpTypeTotp, kAlgorithmSha1,
         30, 6, false},
        {"otpauth://totp/a?secret=A&algorithm=SHA512", "SHA512", 0, 0, 0, 0, false},
        {"otpauth://totp/a?secret=A&algorithm=MD5", "MD5", 0, 0, 0, 0, false},
        {"otpauth://totp/a?secret=A&digits=7", "\"7\"", 0, 0, 0, 0, false},
        {"otpauth://totp/a?secret=A&digits=six", "six", 0, 0, 0, 0, false},
        {"otpauth://totp/a?secret=A&digits=", "\"\"", 0, 0, 0, 0, false},
        {"otpauth://totp/a?secret=A&period=15", "\"15\"", 0, 0, 0, 0, false},
        {"otpauth://totp/a?secret=A&period=0", "\"0\"", 0, 0, 0, 0, false},
        {"otpauth://totp/a?secret=A&period=-30", "-30", 0, 0, 0, 0, false},
        // An event-based account has no period: the key's record takes 1 whatever the URI says.
        {"otpauth://hotp/a?secret=A&counter=0&period=15", nullptr, 0, kAlgorithmSha1, 1, 6, false},
        {"otpauth://hotp/a?secret=A", nullptr, 0, kAlgorithmSha1, 1, 6, false},
        {"otpauth://hotp/a?secret=A&counter=000", nullptr, 0, kAlgorithmSha1, 1, 6, false},
        {"otpauth://hotp/a?secret=A&counter=5&digits=8", nullptr, 0, kAlgorithmSha1, 1, 8, true},
        {"otpauth://hotp/a?secret=A&counter=123456789012345", nullptr, 0, kAlgorithmSha1, 1, 6, true},
        {"otpauth://hotp/a?secret=A&counter=x1", "x1", 0, 0, 0, 0, false},
    };
    for (const SettingsCase& c : cases) {
        std::string error;
        const std::optional<OtpAuthAccount> account = ParseOtpAuthUri(c.uri, error);
        // Refused rows have to pass here as well: the parser hands on digits=six or algorithm=MD5
        // as text, and only ReadOtpAuthSettings judges them.
        ASSERT_TRUE(account) << c.uri << ": " << error;
        OtpAuthSettings settings;
        // 999 is a period no row expects, so it shows whether the call wrote to the settings: a
        // refusal must leave it, an acceptance must replace it.
        settings.period = 999;
        const bool accepted = ReadOtpAuthSettings(*account, settings, error);
        if (c.refusedValue != nullptr) {
            EXPECT_FALSE(accepted) << c.uri;
            EXPECT_NE(error.find(c.refusedValue), std::string::npos) << c.uri << ": " << error;
            EXPECT_EQ(settings.period, 999u) << "a refused URI leaves the settings alone";
            continue;
        }
        ASSERT_TRUE(accepted) << c.uri << ": " << error;
        EXPECT_EQ(settings.otpType, c.otpType) << c.uri;
        EXPECT_EQ(settings.algorithm, c.algorithm) << c.uri;
        EXPECT_EQ(settings.period, c.period) << c.uri;
        EXPECT_EQ(settings.digits, c.digits) << c.uri;
        EXPECT_EQ(settings.counterReset, c.counterReset) << c.uri;
    }
}

TEST(OtpAuthUri, ARefusedLongValueIsNamedShortly)
{
    const std::string uri = "otpauth://totp/a?secret=A&algorithm=" + std::string(5000, 'X');
    std::string error;
    const std::optional<OtpAuthAccount> account = ParseOtpAuthUri(uri, error);
    ASSERT_TRUE(account);
    OtpAuthSettings settings;
    ASSERT_FALSE(ReadOtpAuthSettings(*account, settings, error));
    // The message has to quote a piece of the value, but with 5000 characters in it the 120 limit
    // below holds only if the value is cut.
    EXPECT_NE(error.find("XXXX"), std::string::npos);
    EXPECT_LT(error.size(), 120u);
}

TEST(FindSecretParameter, ReadsOnlyASecretParameter)
{
    const struct
    {
        const char* payload;
        // Null covers a missing parameter, an empty value and a broken escape alike. The name must
        // match whole: in "x?mysecret=no&secret=%4A%42" the first parameter is passed over and the
        // second decodes to "JB".
        const char* secret; // null: none
    } cases[] = {
        {"secret=abc", "abc"},
        {"https://example.com/enrol?user=x&secret=abc&step=2", "abc"},
        {"https://example.com/enrol?secret=abc", "abc"},
        {"x?mysecret=no&secret=%4A%42", "JB"},
        {"mysecret=abc", nullptr},
        {"no parameters at all", nullptr},
        {"x?secret=", nullptr},
        {"x?secret=&other=1", nullptr},
        {"x?secret=%G1", nullptr},
        // An account URI the parser refused keeps its secret to itself.
        {"otpauth://steam/Valve:me?secret=JBSWY3DP", nullptr},
        {"OTPAUTH://totp/A%ZZ:b?secret=JBSWY3DP", nullptr},
    };
    for (const auto& c : cases) {
        const std::optional<std::string> secret = FindSecretParameter(c.payload);
        if (c.secret == nullptr) {
            EXPECT_FALSE(secret) << c.payload;
        } else {
            ASSERT_TRUE(secret) << c.payload;
            EXPECT_EQ(*secret, c.secret) << c.payload;
        }
    }
}

} // namespace
