// The account store as a host uses it, on both interfaces: encrypted add and delete,
// listings in parts, codes (checked against oathtool), touch and counter accounts.
#include "oathtool.h"
#include "sim_fixture.h"

namespace simtest {
namespace {

// Drives the simulated key's account store with raw requests and compares the replies with the
// accounts sent and with codes computed by oathtool. Free functions build the bytes of add, delete
// and name requests; the fixture sends them over the interface chosen by the test parameter and
// hands back status words, raw replies or parsed records. Accounts arrive by encrypted write, or
// straight into the key's model where a test needs many. A listing is a conversation: one request
// starts it, and further ones fetch the next part while the top bit of a reply's first byte is
// set.
constexpr std::uint64_t kTime = 1700000000;
constexpr std::uint8_t kSha1 = 0xC1;
constexpr std::uint8_t kSha256 = 0xC2;

// The tests fill this by position, so reordering the fields would silently change their meaning.
// With just three texts given, the account is time-based with SHA-1, a period of 30 and 6 digits,
// and needs no touch.
struct NewAccount
{
    std::string issuer;
    std::string name;
    std::string secret;
    bool timeBased = true;
    std::uint8_t algorithm = kSha1;
    std::uint16_t period = 30;
    std::uint8_t digits = 6;
    bool touch = false;
};

// Six fixed bytes (type, algorithm, two for the period, digits, touch) come first, then issuer,
// name and secret, each behind a length byte. Issuer I, name n and secret s make 6 + 2 + 2 + 2 =
// 12 bytes. Nothing is checked here, so that records breaking the rules can reach the key; a text
// over 255 bytes would wrap its length byte.
Bytes addRecord(const NewAccount& fields)
{
    Bytes record{static_cast<std::uint8_t>(fields.timeBased ? 1 : 0), fields.algorithm};
    sim::appendU16(record, fields.period);
    record.push_back(fields.digits);
    record.push_back(fields.touch ? 1 : 0);
    record.push_back(static_cast<std::uint8_t>(fields.issuer.size()));
    sim::append(record, fromText(fields.issuer));
    record.push_back(static_cast<std::uint8_t>(fields.name.size()));
    sim::append(record, fromText(fields.name));
    record.push_back(static_cast<std::uint8_t>(fields.secret.size()));
    sim::append(record, fromText(fields.secret));
    return record;
}

// Has the layout of addRecord with the six fixed bytes zero and an empty secret. Example and alice
// give 6 + 8 + 6 + 1 = 21 bytes.
Bytes deleteRecord(const std::string& issuer, const std::string& name)
{
    Bytes record(6, 0);
    record.push_back(static_cast<std::uint8_t>(issuer.size()));
    sim::append(record, fromText(issuer));
    record.push_back(static_cast<std::uint8_t>(name.size()));
    sim::append(record, fromText(name));
    record.push_back(0);
    return record;
}

// The time takes eight bytes even for an operation that has no use for it, so the issuer's length
// byte stays at offset 9.
Bytes nameData(std::uint8_t operation, std::uint64_t time, const std::string& issuer, const std::string& name)
{
    Bytes data{operation};
    sim::append(data, bigEndian64(time));
    data.push_back(static_cast<std::uint8_t>(issuer.size()));
    sim::append(data, fromText(issuer));
    data.push_back(static_cast<std::uint8_t>(name.size()));
    sim::append(data, fromText(name));
    return data;
}

// An empty code means that the record carried none, as for touch and counter accounts in a
// listing.
struct Listed
{
    std::uint8_t type = 0;
    std::uint8_t algorithm = 0;
    std::uint16_t period = 0;
    std::uint8_t digits = 0;
    std::uint8_t touch = 0;
    std::string issuer;
    std::string name;
    std::string code;
};

// Reads records the way the host's parser does: a code only for time-based accounts
// without touch. Fails the test on a record that runs past the data.
std::vector<Listed> parseRecords(const Bytes& data, bool alwaysCode)
{
    std::vector<Listed> records;
    std::size_t offset = 0;
    auto text = [&](std::string& out) {
        // The first test must come first, since it makes sure the length byte exists before it is
        // read. With offset 6, a length of 5 and 11 bytes of data, 6 + 1 + 5 = 12 is past the end
        // and the record is rejected.
        if (offset >= data.size() || offset + 1 + data[offset] > data.size()) {
            ADD_FAILURE() << "record runs past the data";
            // Moving to the end makes later calls for this record fail too, instead of reading
            // from a wrong place, and ends the outer loop.
            offset = data.size();
            return;
        }
        out.assign(data.begin() + static_cast<std::ptrdiff_t>(offset + 1),
                   data.begin() + static_cast<std::ptrdiff_t>(offset + 1 + data[offset]));
        offset += 1 + data[offset];
    };
    while (offset + 6 <= data.size()) {
        Listed record;
        record.type = data[offset];
        record.algorithm = data[offset + 1];
        record.period = sim::readU16(data.data() + offset + 2);
        record.digits = data[offset + 4];
        record.touch = data[offset + 5];
        offset += 6;
        text(record.issuer);
        text(record.name);
        // alwaysCode is for replies to a calculation, which carry a code even for a touch account.
        // Expecting a code where none was sent would take the next record's type byte for a length
        // and shift everything after it.
        if (alwaysCode || (record.type == 1 && record.touch != 1)) {
            text(record.code);
        }
        records.push_back(record);
    }
    // One to five bytes left over are too few for another record and end the loop, so they are
    // caught here.
    EXPECT_EQ(offset, data.size());
    return records;
}

class AccountStore : public SimKeyTest, public ::testing::WithParamInterface<Interface>
{
protected:
    // Opened on first use and then kept, so the parts of a listing are asked for over the same
    // link. A test that replaces the key must do so before the first call, or reset m_link, to get
    // a new link.
    ApduLink& host()
    {
        if (!m_link) {
            m_link = link(GetParam());
        }
        return *m_link;
    }

    // Returns the status word instead of asserting success, so tests can also expect a refusal.
    std::uint16_t add(const NewAccount& fields)
    {
        return statusWordOf(encryptedWrite(host(), 0x05, 0x02, accountStoreIv(), addRecord(fields)));
    }

    // Uses the same command as add; the key has only the record's content to tell a deletion by.
    std::uint16_t remove(const std::string& issuer, const std::string& name)
    {
        return statusWordOf(encryptedWrite(host(), 0x05, 0x02, accountStoreIv(), deleteRecord(issuer, name)));
    }

    // The whole listing, following the more-follows flag; the sizes of the parts in records.
    std::vector<Listed> listAll(std::uint64_t time, std::vector<std::size_t>* partSizes = nullptr,
                                std::uint16_t* status = nullptr)
    {
        // The first request holds the operation byte and the time. Requests for further parts
        // differ in the last header byte, 0x01 instead of 0x00, and hold the time alone.
        Bytes data{0x03};
        sim::append(data, bigEndian64(time));
        Bytes reply = host().exchange(apdu(0x80, 0xC5, 0x05, 0x00, data));
        std::vector<Listed> all;
        for (;;) {
            if (status != nullptr) {
                *status = statusWordOf(reply);
            }
            // Ends the listing with the records gathered so far. An empty result can therefore
            // also mean an error, which is why tests of an empty store look at status as well.
            if (statusWordOf(reply) != 0x9000) {
                return all;
            }
            Bytes part = dataOf(reply);
            // The flag shares a byte with the first record's type, which is 0 or 1. A first byte
            // of 0x81 means a time-based account with more parts to come; the bit has to be read
            // before it is cleared, and cleared before parsing, or the type would be read as 0x81.
            const bool more = !part.empty() && (part[0] & 0x80);
            if (!part.empty()) {
                part[0] &= 0x7F;
            }
            const std::vector<Listed> records = parseRecords(part, false);
            if (partSizes != nullptr) {
                partSizes->push_back(records.size());
            }
            all.insert(all.end(), records.begin(), records.end());
            if (!more) {
                return all;
            }
            reply = host().exchange(apdu(0x80, 0xC5, 0x05, 0x01, bigEndian64(time)));
        }
    }

    // The reply is a complete record with its code, to be parsed with alwaysCode set.
    Bytes calculate(const std::string& issuer, const std::string& name, std::uint64_t time)
    {
        return host().exchange(apdu(0x80, 0xC5, 0x05, 0x00, nameData(0x01, time, issuer, name)));
    }

    // Sends a time of zero. The reply is not a record but the number of digits followed by the
    // code's characters.
    Bytes calculateAfterTouch(const std::string& issuer, const std::string& name)
    {
        return host().exchange(apdu(0x80, 0xC5, 0x05, 0x00, nameData(0x02, 0, issuer, name)));
    }

    std::unique_ptr<ApduLink> m_link;
};

TEST_P(AccountStore, AnEmptyStoreAnswersNothingStored)
{
    std::uint16_t status = 0;
    EXPECT_TRUE(listAll(kTime, nullptr, &status).empty());
    EXPECT_EQ(status, 0x6A83);
}

TEST_P(AccountStore, AddedAccountsAreListedWithTheCodesOathtoolComputes)
{
    // Covers both algorithms, 6, 7 and 8 digits, an empty issuer, a one-byte secret, and the two
    // kinds of account listed without a code. Comparing by index below also requires the listing
    // to keep the order of adding.
    const std::vector<NewAccount> newAccounts = {
        {"Example", "alice", "12345678901234567890"},
        {"Cloud", "admin", "12345678901234567890123456789012", true, kSha256, 60, 8},
        {"Seven", "s", "seven-digit-secret", true, kSha1, 30, 7},
        {"", "no issuer", "x"},
        {"Bank", "touch", "touch-secret-0001", true, kSha1, 30, 6, true},
        {"VPN", "counter", "counter-secret-01", false, kSha1, 1, 6},
    };
    for (const NewAccount& fields : newAccounts) {
        ASSERT_EQ(add(fields), 0x9000) << fields.name;
    }
    const std::vector<Listed> listed = listAll(kTime);
    ASSERT_EQ(listed.size(), newAccounts.size());
    for (std::size_t i = 0; i < newAccounts.size(); ++i) {
        const NewAccount& fields = newAccounts[i];
        const Listed& record = listed[i];
        EXPECT_EQ(record.issuer, fields.issuer);
        EXPECT_EQ(record.name, fields.name);
        EXPECT_EQ(record.type, fields.timeBased ? 1 : 0);
        EXPECT_EQ(record.algorithm, fields.algorithm);
        EXPECT_EQ(record.period, fields.period);
        EXPECT_EQ(record.digits, fields.digits);
        EXPECT_EQ(record.touch, fields.touch ? 1 : 0);
        if (fields.timeBased && !fields.touch) {
            EXPECT_EQ(record.code, oathtoolTotp(fields.algorithm == kSha256, fromText(fields.secret),
                                                fields.digits, fields.period, kTime))
                << fields.name;
        } else {
            EXPECT_TRUE(record.code.empty()) << fields.name;
        }
    }
}

TEST_P(AccountStore, ListingsComeInPartsOfAtMostSixRecords)
{
    // Written straight to the model, since the listing is under test here and not the encrypted
    // write. 14 accounts fill two parts of 6 and leave 2 for the last.
    for (int i = 0; i < 14; ++i) {
        key().model().putAccount(
            makeAccount("Issuer", "user " + std::to_string(i), "secret " + std::to_string(i)));
    }
    std::vector<std::size_t> parts;
    const std::vector<Listed> listed = listAll(kTime, &parts);
    EXPECT_EQ(parts, (std::vector<std::size_t>{6, 6, 2}));
    ASSERT_EQ(listed.size(), 14u);
    for (int i = 0; i < 14; ++i) {
        EXPECT_EQ(listed[static_cast<std::size_t>(i)].name, "user " + std::to_string(i));
        EXPECT_EQ(listed[static_cast<std::size_t>(i)].code,
                  oathtoolTotp(false, fromText("secret " + std::to_string(i)), 6, 30, kTime));
    }
    // The listing is over: a further part is refused.
    EXPECT_EQ(statusWordOf(host().exchange(apdu(0x80, 0xC5, 0x05, 0x01, bigEndian64(kTime)))), 0x6985);
}

TEST_P(AccountStore, CalculationUsesTheTimeOfTheRequest)
{
    ASSERT_EQ(add({"Cloud", "admin", "12345678901234567890123456789012", true, kSha256, 60, 8}), 0x9000);
    // 60 seconds is this account's whole period, so the second time falls in the next step:
    // 1700000000 / 60 is step 28333333, and a minute later it is 28333334. A key that ignored the
    // requested time would repeat its first code.
    for (std::uint64_t time : {kTime, kTime + 60, std::uint64_t{2000000000}}) {
        const Bytes reply = calculate("Cloud", "admin", time);
        ASSERT_EQ(statusWordOf(reply), 0x9000);
        const std::vector<Listed> records = parseRecords(dataOf(reply), true);
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].name, "admin");
        EXPECT_EQ(records[0].digits, 8);
        EXPECT_EQ(records[0].code,
                  oathtoolTotp(true, fromText("12345678901234567890123456789012"), 8, 60, time));
    }
    // An unknown account in a store that holds others gives 0x6A82, unlike the 0x6A83 of an empty
    // store.
    EXPECT_EQ(statusWordOf(calculate("Cloud", "nobody", kTime)), 0x6A82);
}

TEST_P(AccountStore, EachEventCodeAdvancesTheCounter)
{
    ASSERT_EQ(add({"VPN", "counter", "counter-secret-01", false, kSha1, 1, 8}), 0x9000);
    for (std::uint64_t counter = 0; counter < 3; ++counter) {
        const Bytes reply = calculateAfterTouch("VPN", "counter");
        ASSERT_EQ(statusWordOf(reply), 0x9000);
        const Bytes data = dataOf(reply);
        // One byte for the number of digits and eight for the code.
        ASSERT_EQ(data.size(), 9u);
        EXPECT_EQ(data[0], 8);
        EXPECT_EQ(std::string(data.begin() + 1, data.end()),
                  oathtoolHotp(fromText("counter-secret-01"), 8, counter));
    }
    // A listing shows no event code and does not step the counter.
    listAll(kTime);
    // Counters 0, 1 and 2 were used in the loop, so 3 is next; had the listing used one up, the
    // code would be that of 4.
    const Bytes next = dataOf(calculateAfterTouch("VPN", "counter"));
    EXPECT_EQ(std::string(next.begin() + 1, next.end()), oathtoolHotp(fromText("counter-secret-01"), 8, 3));
}

TEST_P(AccountStore, TouchAccountsAnswerOnlyAfterTheButton)
{
    ASSERT_EQ(add({"Bank", "touch", "touch-secret-0001", true, kSha1, 30, 6, true}), 0x9000);
    key().user().setPolicy({true, 30});
    const Bytes withTime = calculate("Bank", "touch", kTime);
    ASSERT_EQ(statusWordOf(withTime), 0x9000);
    // Parsed with alwaysCode, because this touch account does carry its code here although a
    // listing would leave it out. at(0) throws if no record was parsed.
    EXPECT_EQ(parseRecords(dataOf(withTime), true).at(0).code,
              oathtoolTotp(false, fromText("touch-secret-0001"), 6, 30, kTime));

    // The key has no clock of its own: a time-based code asked for without a time is refused.
    EXPECT_EQ(statusWordOf(calculateAfterTouch("Bank", "touch")), 0x6985);
}

TEST_P(AccountStore, AUserWhoNeverPressesGetsTheTimeOutStatus)
{
    sim::KeyConfig config;
    // A tenth of a second keeps the wait short. The key is plugged in with this setting before add
    // first opens the link.
    config.userTimeoutMs = 100;
    plug(config);
    userWaitsForInstructions();
    ASSERT_EQ(add({"Bank", "touch", "touch-secret-0001", true, kSha1, 30, 6, true}), 0x9000);
    EXPECT_EQ(statusWordOf(calculate("Bank", "touch", kTime)), 0x6FF9);
}

TEST_P(AccountStore, AddingAnExistingNameAndIssuerReplacesTheAccount)
{
    ASSERT_EQ(add({"Example", "alice", "first-secret"}), 0x9000);
    ASSERT_EQ(add({"Example", "alice", "second-secret", true, kSha1, 30, 8}), 0x9000);
    ASSERT_EQ(add({"Other", "alice", "third-secret"}), 0x9000);
    const std::vector<Listed> listed = listAll(kTime);
    // Issuer and name together identify an account: the second add replaces the first, while the
    // same name under another issuer stays separate. The replacement also keeps its place at the
    // front of the listing.
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[0].digits, 8);
    EXPECT_EQ(listed[0].code, oathtoolTotp(false, fromText("second-secret"), 8, 30, kTime));
}

TEST_P(AccountStore, AFullStoreRefusesANewAccountButStillReplaces)
{
    for (std::size_t i = 0; i < sim::kMaxAccounts; ++i) {
        ASSERT_TRUE(key().model().putAccount(makeAccount("Issuer", "user " + std::to_string(i), "s")));
    }
    // The limit applies to new accounts alone. user 7 is already stored, so replacing it below
    // needs no free place and leaves the count unchanged.
    EXPECT_EQ(add({"Issuer", "one too many", "secret"}), 0x6A84);
    EXPECT_EQ(add({"Issuer", "user 7", "new secret"}), 0x9000);
    EXPECT_EQ(listAll(kTime).size(), sim::kMaxAccounts);
}

TEST_P(AccountStore, DeletingRemovesExactlyThatAccount)
{
    ASSERT_EQ(add({"Example", "alice", "secret-a"}), 0x9000);
    ASSERT_EQ(add({"Example", "bob", "secret-b"}), 0x9000);
    EXPECT_EQ(remove("Example", "alice"), 0x9000);
    // Deleting again reports the account as unknown while bob is still stored; after bob is gone,
    // the listing reports an empty store instead.
    EXPECT_EQ(remove("Example", "alice"), 0x6A82);
    const std::vector<Listed> listed = listAll(kTime);
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].name, "bob");
    EXPECT_EQ(remove("Example", "bob"), 0x9000);
    std::uint16_t status = 0;
    listAll(kTime, nullptr, &status);
    EXPECT_EQ(status, 0x6A83);
}

TEST_P(AccountStore, RecordsOutsideTheRulesAreRefused)
{
    struct Case
    {
        const char* what;
        NewAccount fields;
    };
    // Each row breaks one rule and is otherwise valid, so a refusal can be traced to that rule.
    // The 65-byte texts are one byte over the limit.
    const Case cases[] = {
        {"3 digits", {"I", "n", "s", true, kSha1, 30, 3}},
        {"11 digits", {"I", "n", "s", true, kSha1, 30, 11}},
        {"unknown algorithm", {"I", "n", "s", true, 0xC3, 30, 6}},
        {"time-based with period 0", {"I", "n", "s", true, kSha1, 0, 6}},
        {"empty name", {"I", "", "s"}},
        {"name over 64 bytes", {"I", std::string(65, 'n'), "s"}},
        {"issuer over 64 bytes", {std::string(65, 'i'), "n", "s"}},
        {"secret over 64 bytes", {"I", "n", std::string(65, 's')}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(add(c.fields), 0x6A80) << c.what;
    }
    std::uint16_t status = 0;
    // The store must still be empty, so no refused record was kept, not even in part.
    listAll(kTime, nullptr, &status);
    EXPECT_EQ(status, 0x6A83);
}

TEST_P(AccountStore, AWriteUnderAnotherIvOrWithoutAFetchedKeyIsRefused)
{
    EXPECT_EQ(statusWordOf(encryptedWrite(host(), 0x05, 0x02, Bytes(16, 0), addRecord({"I", "n", "secret"}))),
              0x6A80);
    // A freshly powered key has no agreement key until the host fetches one.
    m_backend.replug(m_key);
    // Makes host() open a new link to the key after it was plugged in again.
    m_link.reset();
    // Filler that was never encrypted. The expected 0x6985 differs from the 0x6A80 given for bad
    // content, so the missing key has to be noticed before the content is judged.
    Bytes body(64 + 32, 0x42);
    EXPECT_EQ(statusWordOf(host().exchange(apdu(0x80, 0xC5, 0x05, 0x02, body))), 0x6985);
}

INSTANTIATE_TEST_SUITE_P(BothInterfaces, AccountStore,
                         ::testing::Values(Interface::FeatureReports, Interface::Ctaphid),
                         [](const ::testing::TestParamInfo<Interface>& info) {
                             // GoogleTest allows only letters, digits and underscores in these
                             // names; without this function the two runs would be numbered 0 and
                             // 1.
                             return info.param == Interface::Ctaphid ? "Ctaphid" : "FeatureReports";
                         });

} // namespace
} // namespace simtest
