// The tool's own pieces: otpauth URIs, argument splitting, account order, secret input.
#include "cli/arguments.h"
#include "cli/secret_input.h"
#include "device/account_order.h"
#include "device/otpauth_uri.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

TEST(OtpAuthUriTest, ReadsLabelAndParameters)
{
    struct Case
    {
        const char* uri;
        bool timeBased;
        const char* issuer;
        const char* name;
        const char* secret;
        const char* algorithm;
        const char* digits;
        const char* period;
    };
    const Case cases[] = {
        {"otpauth://totp/"
         "ACME%20Co:john.doe@email.com?secret=HXDMVJECJJWSRB3HWIZR4IFUGFTMXBOZ&issuer=ACME%20Co"
         "&algorithm=SHA1&digits=6&period=30",
         true, "ACME Co", "john.doe@email.com", "HXDMVJECJJWSRB3HWIZR4IFUGFTMXBOZ", "SHA1", "6", "30"},
        // The issuer parameter wins over the label's prefix; a space after the colon is dropped.
        {"otpauth://totp/Old:%20alice?issuer=New&secret=JBSWY3DP", true, "New", "alice", "JBSWY3DP", "SHA1",
         "6", "30"},
        {"otpauth://hotp/bob?secret=JBSWY3DP&counter=5", false, "", "bob", "JBSWY3DP", "SHA1", "6", "30"},
        {"OTPAUTH://TOTP/Shop:carol?SECRET=abc&Algorithm=SHA256&Digits=8&Period=60", true, "Shop", "carol",
         "abc", "SHA256", "8", "60"},
        {"otpauth://totp/%E2%82%AC:euro?secret=JBSWY3DP", true, "\xE2\x82\xAC", "euro", "JBSWY3DP", "SHA1",
         "6", "30"},
    };
    for (const Case& c : cases) {
        std::string error;
        const std::optional<OtpAuthAccount> account = ParseOtpAuthUri(c.uri, error);
        ASSERT_TRUE(account) << c.uri << ": " << error;
        EXPECT_EQ(account->timeBased, c.timeBased) << c.uri;
        EXPECT_EQ(account->issuer, c.issuer) << c.uri;
        EXPECT_EQ(account->name, c.name) << c.uri;
        EXPECT_EQ(account->secret, c.secret) << c.uri;
        EXPECT_EQ(account->algorithm, c.algorithm) << c.uri;
        EXPECT_EQ(account->digits, c.digits) << c.uri;
        EXPECT_EQ(account->period, c.period) << c.uri;
    }
}

TEST(OtpAuthUriTest, RefusesWhatIsNotAnAccount)
{
    const char* const uris[] = {
        "https://example.com/?secret=JBSWY3DP",
        "otpauth://totp",
        "otpauth://motp/x?secret=JBSWY3DP",
        "otpauth://totp/x",
        "otpauth://totp/x?issuer=y",
        "otpauth://totp/bad%2?secret=JBSWY3DP",
        "otpauth://totp/x?secret=AB%G1",
        "otpauth://totp/x?secret=AB%",
    };
    for (const char* uri : uris) {
        std::string error;
        EXPECT_FALSE(ParseOtpAuthUri(uri, error)) << uri;
        EXPECT_FALSE(error.empty()) << uri;
    }
}

TEST(ArgumentsTest, SplitsWordsOptionsAndFlags)
{
    const std::vector<OptionSpec> accepted = {{"--name", true}, {"--json", false}};
    std::string error;
    const auto parsed =
        ParseArguments({"code", "--name", "a b", "--json", "x", "--", "--name"}, accepted, error);
    ASSERT_TRUE(parsed) << error;
    EXPECT_EQ(parsed->positionals, (std::vector<std::string>{"code", "x", "--name"}));
    EXPECT_EQ(parsed->value("--name"), "a b");
    EXPECT_TRUE(parsed->has("--json"));
    const auto withEquals = ParseArguments({"--name=k=v"}, accepted, error);
    ASSERT_TRUE(withEquals);
    EXPECT_EQ(withEquals->value("--name"), "k=v");
}

TEST(ArgumentsTest, UsageErrors)
{
    const std::vector<OptionSpec> accepted = {{"--name", true}, {"--json", false}};
    const std::vector<std::vector<std::string>> bad = {{"--other"}, {"--name"}, {"--json=yes"}};
    for (const auto& args : bad) {
        std::string error;
        EXPECT_FALSE(ParseArguments(args, accepted, error)) << args[0];
        EXPECT_FALSE(error.empty());
    }
}

TotpAccount named(const char* issuer, const char* name, int digits)
{
    TotpAccount account{};
    std::strcpy(account.issuer, issuer);
    std::strcpy(account.name, name);
    account.digits = digits;
    return account;
}

TEST(AccountOrderTest, ByIssuerThenNameIgnoringCaseAndStable)
{
    std::vector<TotpAccount> accounts = {named("beta", "x", 1),  named("Alpha", "b", 2),
                                         named("alpha", "a", 3), named("ALPHA", "A", 4),
                                         named("", "zed", 5),    named("Alph", "ab", 6)};
    SortAccounts(accounts);
    std::vector<int> order;
    for (const TotpAccount& account : accounts) {
        order.push_back(account.digits);
    }
    // The key is the issuer followed directly by the name: "alpha"+"a" equals "ALPHA"+"A", and
    // "Alpha"+"b" equals "Alph"+"ab"; equal keys keep their order, and no issuer sorts by name.
    EXPECT_EQ(order, (std::vector<int>{3, 4, 2, 6, 1, 5}));
}

// The tool sorts as the accounts page does (tests/accounts sorts the same names): letters beyond
// ASCII compare by code point after case folding, so "Ä" goes with "ä" after "ß", and not by
// their UTF-8 bytes.
TEST(AccountOrderTest, FoldsCaseBeyondAscii)
{
    std::vector<TotpAccount> accounts = {named("", "\xC3\xA9", 1), named("", "\xC3\x84", 2),
                                         named("", "\xC3\x9F", 3), named("", "z", 4),
                                         named("", "E", 5),        named("", "\xC3\xA4", 6)};
    SortAccounts(accounts);
    std::vector<int> order;
    for (const TotpAccount& account : accounts) {
        order.push_back(account.digits);
    }
    // E, z, then ß (U+00DF), Ä and ä (both U+00E4, in the key's order), é (U+00E9).
    EXPECT_EQ(order, (std::vector<int>{5, 4, 3, 2, 6, 1}));
}

// Secrets piped in: one per line, a carriage return dropped, the end of input reported.
TEST(SecretReaderTest, ReadsLinesFromAPipe)
{
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const std::string input = "1234\nsecond\r\n" + std::string(SecretText::kCapacity + 1, 'x') + "\nlast";
    ASSERT_EQ(write(fds[1], input.data(), input.size()), static_cast<ssize_t>(input.size()));
    close(fds[1]);
    SecretReader reader(fds[0]);
    EXPECT_FALSE(reader.interactive());
    SecretText text;
    std::string error;
    ASSERT_TRUE(reader.read("PIN: ", true, text, error));
    EXPECT_STREQ(text.c_str(), "1234");
    ASSERT_TRUE(reader.read("PIN: ", false, text, error));
    EXPECT_STREQ(text.c_str(), "second");
    EXPECT_FALSE(reader.read("PIN: ", false, text, error));
    EXPECT_EQ(text.size(), 0u);
    ASSERT_TRUE(reader.read("PIN: ", false, text, error));
    EXPECT_STREQ(text.c_str(), "last");
    EXPECT_FALSE(reader.read("PIN: ", false, text, error));
    EXPECT_EQ(error, "no more input");
    close(fds[0]);
}

} // namespace
