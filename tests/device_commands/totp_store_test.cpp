// The account store: listings in parts, codes at step boundaries, adds and deletes, on both
// interface kinds of a simulated key. Codes are checked against RFC 4226 and RFC 6238.
#include "device/unix_clock.h"
#include "sim_key_fixture.h"

#include <string>
#include <vector>

namespace {

// The model is given these raw bytes directly, while AddTotpAccount takes the Base32 text below.
// The codes expected throughout hold only for exactly these secrets, so changing one character
// invalidates them.
const std::string kSha1Secret = "12345678901234567890";
const std::string kSha256Secret = "12345678901234567890123456789012";
// The same secrets in Base32.
const char* const kSha1Base32 = "GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ";
// 52 characters carry 260 bits: the 32 bytes and four spare zero bits, written without '='
// padding.
const char* const kSha256Base32 = "GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQGEZA";

// Builds an account to put straight into the simulated key, bypassing AddTotpAccount and its
// checks. The issuer comes first here, whereas the device calls take the name first.
sim::OtpAccount account(const std::string& issuer, const std::string& name, bool timeBased = true,
                        bool touch = false)
{
    sim::OtpAccount a;
    a.issuer = issuer;
    a.name = name;
    a.timeBased = timeBased;
    a.touchRequired = touch;
    // The RFC 6238 codes the tests compare with have eight digits.
    a.digits = 8;
    a.secret =
        sim::SecretBytes(reinterpret_cast<const std::uint8_t*>(kSha1Secret.data()), kSha1Secret.size());
    return a;
}

// SetUp plugs a fresh key for each test, so every store starts empty and no test depends on
// another's accounts.
class TotpStoreTest : public SimKeyTest
{
protected:
    // Lists through the device layer and requires the separate count to agree with the one in the
    // list. It uses EXPECT because GoogleTest's ASSERT macros cannot be used in a function that
    // returns a value.
    TotpAccountList list()
    {
        TotpAccountList accounts{};
        // Starts at -1 so that a count left unwritten differs from the zeroed list's 0 and fails
        // the comparison.
        int count = -1;
        EXPECT_EQ(ListTotpAccounts(m_handle, &accounts, &count), kResultOk);
        EXPECT_EQ(count, accounts.count);
        return accounts;
    }

    // Reads the eight-byte big-endian time starting at `at` and keeps the low 32 bits: 00 00 00 00
    // 49 96 02 D2 gives 1234567890. The offset is 6 in a request with P2 00, where another data
    // byte precedes the time, and 5 in one with P2 01.
    static std::uint32_t timeField(const wire::Bytes& request, std::size_t at)
    {
        std::uint64_t value = 0;
        for (std::size_t i = 0; i < 8; ++i) {
            value = (value << 8) | request.at(at + i);
        }
        return static_cast<std::uint32_t>(value);
    }
};

TEST_P(TotpStoreTest, EmptyStoreListsNothing)
{
    // The zeroed list would show 0 even if nothing had been written; it is the count check inside
    // list() that proves an answer came.
    const TotpAccountList accounts = list();
    EXPECT_EQ(accounts.count, 0);
}

TEST_P(TotpStoreTest, ListingArrivesInPartsAtTheClocksTime)
{
    // A multiple of 30, so the listing falls at the very start of a step, well away from the
    // switch to the next one.
    const std::uint32_t now = 1234567890;
    SetUnixClock([] { return now; });
    // Enough accounts that one reply cannot hold them: the checks below need at least two
    // continuation requests after the first.
    for (int i = 0; i < 14; ++i) {
        m_key->model().putAccount(account("Issuer", "account" + std::to_string(i)));
    }
    const TotpAccountList accounts = list();
    ASSERT_EQ(accounts.count, 14);
    for (int i = 0; i < 14; ++i) {
        EXPECT_EQ(std::string(accounts.accounts[i].name), "account" + std::to_string(i));
        EXPECT_EQ(accounts.accounts[i].isTotp, 1);           // the more-follows bit is not part of the type
        EXPECT_STREQ(accounts.accounts[i].code, "89005924"); // RFC 6238, SHA-1, 1234567890
    }
    // The first reply's first byte carried the more-follows bit.
    const auto replies = recorder().received();
    // 0x81 is the type value 1 with the more-follows bit 0x80 set. Together with the isTotp check
    // above, this shows that the bit did arrive and was stripped.
    const bool flagged = std::any_of(replies.begin(), replies.end(), [](const wire::Message& m) {
        return !m.payload.empty() && m.payload[0] == 0x81;
    });
    EXPECT_TRUE(flagged);
    const auto first = wire::Apdus(recorder().sent(), 0x80, 0xC5, 0x05, 0x00);
    const auto next = wire::Apdus(recorder().sent(), 0x80, 0xC5, 0x05, 0x01);
    ASSERT_EQ(first.size(), 1u);
    // Five header bytes, one data byte and eight of time make 14; a continuation lacks that data
    // byte and has 13.
    EXPECT_EQ(first[0].payload.size(), 14u);
    EXPECT_EQ(timeField(first[0].payload, 6), now);
    ASSERT_GE(next.size(), 2u);
    for (const auto& part : next) {
        EXPECT_EQ(part.payload.size(), 13u);
        // Each continuation repeats the time of the first request, so the codes in all parts
        // belong to the same step.
        EXPECT_EQ(timeField(part.payload, 5), now);
    }
}

TEST_P(TotpStoreTest, OnlyPlainTimeBasedAccountsCarryCodesInAListing)
{
    m_key->model().putAccount(account("A", "event", false));
    m_key->model().putAccount(account("B", "touch", true, true));
    m_key->model().putAccount(account("C", "plain"));
    const TotpAccountList accounts = list();
    ASSERT_EQ(accounts.count, 3);
    EXPECT_STREQ(accounts.accounts[0].code, "");
    EXPECT_EQ(accounts.accounts[0].isTotp, 0);
    EXPECT_STREQ(accounts.accounts[1].code, "");
    EXPECT_EQ(accounts.accounts[1].touchRequired, 1);
    // This test sets no clock, so the code cannot be known in advance and only its length is
    // checked.
    EXPECT_EQ(std::string(accounts.accounts[2].code).size(), 8u);
}

// Within five seconds of a step's end the next step's code is asked for.
TEST_P(TotpStoreTest, CodesAtStepBoundaries)
{
    m_key->model().putAccount(account("RFC", "sha1"));
    struct Case
    {
        std::uint32_t clock;
        // The clock's time, or 30 seconds more near a step's end. It is not rounded to the step:
        // 1111111105 becomes 1111111135, which lies in the step that starts at 1111111110.
        std::uint32_t sentTime;
        const char* code; // RFC 6238, SHA-1, 8 digits, for sentTime
    };
    const Case cases[] = {
        {1111111104, 1111111104, "07081804"}, // 24 s into the step: this step
        {1111111105, 1111111135, "14050471"}, // 25 s in, 5 s left: the next step
        {1111111109, 1111111139, "14050471"}, {1234567890, 1234567890, "89005924"}, // at the step's start
        {2000000000, 2000000000, "69279037"},
    };
    for (const Case& c : cases) {
        // The clock refers to the current case instead of copying it, so it is usable only while
        // the array lives; the next round replaces it and TearDown clears it.
        SetUnixClock([&c] { return c.clock; });
        // Without this, the second round would also find the first round's request and fail the
        // count of one.
        recorder().clear();
        char code[kAccountCodeSize] = {};
        ASSERT_EQ(CalculateTotp(m_handle, "sha1", "RFC", 30, code, sizeof code), kResultOk);
        EXPECT_STREQ(code, c.code) << c.clock;
        // A single code is asked for with the same APDU header as the first part of a listing.
        const auto requests = wire::Apdus(recorder().sent(), 0x80, 0xC5, 0x05, 0x00);
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0].payload[5], 0x01);
        EXPECT_EQ(timeField(requests[0].payload, 6), c.sentTime) << c.clock;
    }
}

TEST_P(TotpStoreTest, AddedAccountsComputeTheirCodes)
{
    // The start of a 30-second step, so the listing must show bob's code for this very time.
    SetUnixClock([] { return 1234567890; });
    ASSERT_EQ(
        AddTotpAccount(m_handle, "alice", "SHA256", kSha256Base32, kOtpTypeTotp, kAlgorithmSha256, 60, 8, 0),
        kResultOk);
    ASSERT_EQ(AddTotpAccount(m_handle, "bob", "SHA1", kSha1Base32, kOtpTypeTotp, kAlgorithmSha1, 30, 8, 0),
              kResultOk);
    // Type 0 makes the account event-based. Six digits match the RFC 4226 codes expected below.
    ASSERT_EQ(AddTotpAccount(m_handle, "carol", "Counter", kSha1Base32, 0, kAlgorithmSha1, 30, 6, 0),
              kResultOk);
    const TotpAccountList accounts = list();
    ASSERT_EQ(accounts.count, 3);
    const TotpAccount& sha256 = accounts.accounts[0];
    EXPECT_STREQ(sha256.issuer, "SHA256");
    EXPECT_EQ(sha256.algorithm, kAlgorithmSha256);
    EXPECT_EQ(sha256.period, 60);
    EXPECT_EQ(sha256.digits, 8);
    EXPECT_STREQ(accounts.accounts[1].code, "89005924");
    EXPECT_EQ(accounts.accounts[2].isTotp, 0);

    // Event-based codes follow the counter: RFC 4226, counters 0 and 1.
    char code[kAccountCodeSize] = {};
    // Each successful call moves the key's counter on, so the same call gives a different code
    // next time. These two must stay the first ones made for carol, whose counter starts at 0.
    ASSERT_EQ(CalculateTotpAfterTouch(m_handle, "carol", "Counter", code, sizeof code), kResultOk);
    EXPECT_STREQ(code, "755224");
    ASSERT_EQ(CalculateTotpAfterTouch(m_handle, "carol", "Counter", code, sizeof code), kResultOk);
    EXPECT_STREQ(code, "287082");

    ASSERT_EQ(DeleteTotpAccount(m_handle, "bob", "SHA1"), kResultOk);
    const TotpAccountList after = list();
    ASSERT_EQ(after.count, 2);
    // Deleting the middle account moves carol from index 2 to 1; the order of the others is kept.
    EXPECT_STREQ(after.accounts[1].name, "carol");
}

TEST_P(TotpStoreTest, Sha256CodesMatchTheRfc)
{
    ASSERT_EQ(AddTotpAccount(m_handle, "n", "I", kSha256Base32, kOtpTypeTotp, kAlgorithmSha256, 30, 8, 0),
              kResultOk);
    // 20 seconds into a 30-second step, so ten remain and the time is sent unchanged.
    SetUnixClock([] { return 2000000000; });
    char code[kAccountCodeSize] = {};
    ASSERT_EQ(CalculateTotp(m_handle, "n", "I", 30, code, sizeof code), kResultOk);
    EXPECT_STREQ(code, "90698825");
}

TEST_P(TotpStoreTest, AddRecordOfTwentyThreeBytesTravelsWithLc96)
{
    // Three-byte issuer, one-byte name, ten-byte secret (00 01 ... 09).
    ASSERT_EQ(
        AddTotpAccount(m_handle, "n", "Iss", "AAAQEAYEAUDAOCAJ", kOtpTypeTotp, kAlgorithmSha1, 30, 6, 0),
        kResultOk);
    const auto adds = wire::Apdus(recorder().sent(), 0x80, 0xC5, 0x05, 0x02);
    ASSERT_EQ(adds.size(), 1u);
    EXPECT_EQ(adds[0].payload[4], 96);
    // The size is exactly the header plus Lc, so no Le byte follows the data.
    EXPECT_EQ(adds[0].payload.size(), 5u + 96u);
    // Read from the model, because the length on the wire would not show whether the Base32 text
    // was decoded correctly.
    const auto stored = m_key->model().state().accounts;
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].secret.bytes(), (sim::Bytes{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
}

// A key has no clock: the code of a time-based touch account is asked for with the time (the
// key then waits for its button), and the time-less command is refused for it.
TEST_P(TotpStoreTest, TouchCodeOfATimeBasedAccountTravelsWithTheTime)
{
    m_key->model().putAccount(account("T", "touch", true, true));
    SetUnixClock([] { return 1234567890; });
    char code[kAccountCodeSize] = {};
    ASSERT_EQ(CalculateTotp(m_handle, "touch", "T", 30, code, sizeof code), kResultOk);
    EXPECT_STREQ(code, "89005924");
    // A buffer of its own, so that the code from the successful call cannot be mistaken for output
    // of the refused one.
    char refused[kAccountCodeSize] = {};
    EXPECT_EQ(CalculateTotpAfterTouch(m_handle, "touch", "T", refused, sizeof refused),
              StatusWordResult(0x6985));
    EXPECT_STREQ(refused, "");
}

TEST_P(TotpStoreTest, AddValidationRefusesBeforeAnyIo)
{
    const std::string name64(64, 'n');
    const std::string issuer64(64, 'i');
    const std::string name65(65, 'n');
    const std::string issuer65(65, 'i');
    const std::string secret40(64, 'A'); // 40 bytes
    // 104 characters of five bits each are 520 bits, or 65 bytes.
    const std::string secret65(104, 'A');
    struct Case
    {
        const char* what;
        const char* name;
        const char* issuer;
        const char* secret;
        int algorithm;
        unsigned period;
        unsigned digits;
        int touch;
    };
    // Each row but the last breaks one field and keeps the others valid, so a refusal points at
    // that field. In the last row each part is within its own limit, but 64 + 64 + 40 = 168 bytes
    // are too many together. The account accepted at the end has a 61-character secret, which is
    // 38 bytes, and so comes to 166.
    const Case cases[] = {
        {"11 digits", "n", "i", kSha1Base32, 1, 30, 11, 0},
        {"3 digits", "n", "i", kSha1Base32, 1, 30, 3, 0},
        {"algorithm 3", "n", "i", kSha1Base32, 3, 30, 6, 0},
        {"period over 16 bits", "n", "i", kSha1Base32, 1, 65536, 6, 0},
        {"touch 2", "n", "i", kSha1Base32, 1, 30, 6, 2},
        {"empty name", "", "i", kSha1Base32, 1, 30, 6, 0},
        {"null name", nullptr, "i", kSha1Base32, 1, 30, 6, 0},
        {"65-byte name", name65.c_str(), "i", kSha1Base32, 1, 30, 6, 0},
        {"65-byte issuer", "n", issuer65.c_str(), kSha1Base32, 1, 30, 6, 0},
        {"secret of 65 bytes", "n", "i", secret65.c_str(), 1, 30, 6, 0},
        {"secret decoding to nothing", "n", "i", "abc", 1, 30, 6, 0},
        {"empty secret", "n", "i", "", 1, 30, 6, 0},
        {"too long for one command", name64.c_str(), issuer64.c_str(), secret40.c_str(), 1, 30, 6, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(AddTotpAccount(m_handle, c.name, c.issuer, c.secret, kOtpTypeTotp, c.algorithm, c.period,
                                 c.digits, c.touch),
                  kResultInvalidArgument)
            << c.what;
    }
    // Taken before the accepted add, which does send reports. Summing both counters lets one check
    // serve both interface kinds, and plugKey cleared the recorder after its own traffic.
    const wire::ReportCounts counts = recorder().counts();
    EXPECT_EQ(counts.outputReports + counts.featureSent, 0);
    // The longest account that fits one command is accepted.
    EXPECT_EQ(AddTotpAccount(m_handle, name64.c_str(), issuer64.c_str(), std::string(61, 'A').c_str(),
                             kOtpTypeTotp, 1, 30, 6, 0),
              kResultOk);
}

// The key pulled and put back under the same path with no enumeration in between (a USB reset
// after suspend does the same): the stale handle says the key went, its path reads absent, and
// a fresh enumeration and OpenDevice reach the key again.
TEST_P(TotpStoreTest, AKeyReplugUnderItsPathIsReachedAgain)
{
    m_key->model().putAccount(account("Issuer", "alice"));
    // Copied while the handle is still good, since the path is needed after the key has gone.
    const std::string path = FindRecordByHandle(m_handle)->path;
    m_sim->replug(m_key);
    TotpAccountList list{};
    EXPECT_EQ(ListTotpAccounts(m_handle, &list, nullptr), kResultDeviceGone);
    // Starts at 1 so that the 0 expected below must have been written by the call.
    int present = 1;
    ASSERT_EQ(IsDevicePresent(path.c_str(), &present), kResultOk);
    EXPECT_EQ(present, 0) << "the monitor must see the key leave";

    const DeviceHandle fresh = reopen();
    ASSERT_NE(fresh, kNoDevice);
    EXPECT_NE(fresh, m_handle);
    ASSERT_EQ(IsDevicePresent(path.c_str(), &present), kResultOk);
    EXPECT_EQ(present, 1);
    ASSERT_EQ(ListTotpAccounts(fresh, &list, nullptr), kResultOk);
    ASSERT_EQ(list.count, 1);
    EXPECT_STREQ(list.accounts[0].name, "alice");
    // Leaves the fixture holding the live handle rather than the stale one.
    m_handle = fresh;
}

KW_BOTH_KINDS(TotpStoreTest);

class TouchTimeoutTest : public SimKeyTest
{
protected:
    // plugKey takes this configuration during SetUp, so the timeout has to come from here, not
    // from the test body. The test waits it out in full, hence the short 200 ms.
    sim::KeyConfig config() const override
    {
        sim::KeyConfig c;
        c.userTimeoutMs = 200;
        return c;
    }
};

TEST_P(TouchTimeoutTest, ButtonNeverPressed)
{
    m_key->model().putAccount(account("T", "touch", true, true));
    // The user never acts, so the wait for the button can end only by the key's timeout.
    user().setPolicy({false, 0});
    char code[kAccountCodeSize] = {};
    EXPECT_EQ(CalculateTotp(m_handle, "touch", "T", 30, code, sizeof code), kResultUserActionTimedOut);
    // The buffer must still be empty, so a caller has no code to show after a timeout.
    EXPECT_STREQ(code, "");
}

KW_BOTH_KINDS(TouchTimeoutTest);

} // namespace
