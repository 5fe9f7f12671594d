// keywarden-cli run as a program against the r7m7-sim daemon over the virtual HID socket, on
// both interface kinds; codes are compared with oathtool's.
#include "process_runner.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <thread>

namespace {

// The paths of the three programs are compiled in as macros.
const std::string kCli = KW_CLI_PATH;
const std::string kSim = KW_SIM_PATH;
const std::string kOathtool = KW_OATHTOOL_PATH;

// Strips white space at the end only; leading space stays and would make a comparison fail. The
// cast matters because std::isspace is undefined for negative char values.
std::string trimmed(std::string text)
{
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) {
        text.pop_back();
    }
    return text;
}

std::string lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// Runs the reference tool and returns its output without the final newline. A failed run is
// recorded as a test failure, but the function still returns whatever was printed.
std::string oathtool(const std::vector<std::string>& args)
{
    std::vector<std::string> argv = {kOathtool};
    argv.insert(argv.end(), args.begin(), args.end());
    const ProcessResult result = RunProcess(argv);
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    return trimmed(result.out);
}

// The codes oathtool gives for the steps the key may have been asked for between t0 and t1:
// the current step, or the next one within five seconds of a step's end.
std::set<std::string> totpCodes(const std::string& secret, const std::string& algorithm, int digits,
                                int period, std::time_t t0, std::time_t t1)
{
    std::set<std::string> codes;
    // Both ends are included, so a call that begins and ends in the same second still yields one
    // code. Seconds that fall in the same step give the same code, and the set merges them.
    for (std::time_t t = t0; t <= t1; ++t) {
        // With a period of 30, t = 84 has 6 seconds left and is asked as it stands, while t = 85
        // has 5 left and becomes 115, which lies in the next step (90 to 119).
        const std::time_t asked = period - t % period <= 5 ? t + period : t;
        // The -b option makes oathtool read the secret as base32, and --now pins its clock to the
        // chosen second, so the result does not depend on when oathtool itself runs.
        codes.insert(
            oathtool({algorithm == "SHA256" ? "--totp=sha256" : "--totp", "-b", "-d", std::to_string(digits),
                      "-s", std::to_string(period) + "s", "--now=@" + std::to_string(asked), secret}));
    }
    return codes;
}

// Owns one simulator daemon with its socket in a private temporary directory. The start method
// must run before ctl or socket is of use, since it fills in the socket path; the destructor
// undoes what start set up, also when a test ends early.
class SimulatedKey
{
public:
    void start(const std::vector<std::string>& options)
    {
        // mkdtemp replaces the six X characters in place, so the template has to be a writable
        // array and not a pointer to a literal.
        char dir[] = "/tmp/kwcli-XXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        m_dir = dir;
        m_socket = m_dir + "/key.sock";
        std::vector<std::string> argv = {kSim, "--socket", m_socket};
        argv.insert(argv.end(), options.begin(), options.end());
        m_pid = StartDaemon(argv);
        // The daemon creates its socket some time after it was launched. The loop waits 500 times
        // 10 ms, about five seconds, and ends as soon as the path exists.
        for (int i = 0; i < 500 && !std::filesystem::exists(m_socket); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ASSERT_TRUE(std::filesystem::exists(m_socket)) << "r7m7-sim did not start";
    }

    ~SimulatedKey()
    {
        // The daemon is stopped first, because its socket lies in the directory that is removed
        // next.
        StopDaemon(m_pid);
        if (!m_dir.empty()) {
            std::filesystem::remove_all(m_dir);
        }
    }

    // Sends a control command to the running simulator by starting the same program in its ctl
    // mode. The text is split at white space, so "uptime 60000" becomes two arguments, and an
    // argument that itself contains a space cannot be passed.
    ProcessResult ctl(const std::string& command) const
    {
        std::vector<std::string> argv = {kSim, "ctl", m_socket};
        std::istringstream words(command);
        for (std::string word; words >> word;) {
            argv.push_back(word);
        }
        return RunProcess(argv);
    }

    const std::string& socket() const { return m_socket; }

private:
    std::string m_dir;
    std::string m_socket;
    pid_t m_pid = -1;
};

// The tool on one interface kind of a simulated key.
class CliTest : public ::testing::TestWithParam<int>
{
protected:
    // Starts the key; kind 2 keys get only their CTAPHID interface, so the tool picks it.
    void startKey(std::vector<std::string> options = {})
    {
        // These options go after the test's own. Nobody is there to press the simulated button, so
        // commands that ask for it must be able to finish unattended.
        options.push_back("--autopress");
        options.push_back("on");
        if (GetParam() == 2) {
            options.push_back("--interfaces");
            options.push_back("ctaphid");
        }
        m_key.start(options);
        // Reading the kind back shows that the tool really uses the interface under test. A
        // missing field reads as 0, which equals neither kind and so fails.
        const nlohmann::json info = json({"info", "--json"});
        ASSERT_EQ(info.value("interfaceKind", 0), GetParam());
    }

    // Runs the tool against this fixture's key, with input as its standard input. It checks
    // nothing itself, so tests that expect a failure can look at the exit status and the messages.
    ProcessResult cli(const std::vector<std::string>& args, const std::string& input = "")
    {
        std::vector<std::string> argv = {kCli, "--hid", "unix:" + m_key.socket()};
        argv.insert(argv.end(), args.begin(), args.end());
        return RunProcess(argv, input);
    }

    // Runs a command that must succeed and prints JSON.
    nlohmann::json json(const std::vector<std::string>& args, const std::string& input = "")
    {
        const ProcessResult result = cli(args, input);
        EXPECT_EQ(result.exitStatus, 0) << result.err;
        // Parsing without exceptions turns malformed output into a discarded value, which the
        // caller's own checks then meet, instead of throwing here.
        return nlohmann::json::parse(result.out, nullptr, false);
    }

    // For commands whose output does not matter. The arguments must not be empty, as the failure
    // message names the command by args[0].
    void expectSuccess(const std::vector<std::string>& args, const std::string& input = "")
    {
        const ProcessResult result = cli(args, input);
        EXPECT_EQ(result.exitStatus, 0) << args[0] << ": " << result.err;
    }

    SimulatedKey m_key;
};

// Gives the two parameter values readable endings in the test names; GoogleTest accepts only
// letters, digits and underscores there.
std::string kindName(const ::testing::TestParamInfo<int>& info)
{
    return info.param == 1 ? "FeatureReports" : "Ctaphid";
}

// Uses the simulator's demo accounts to check the order, the code field and the plain text form of
// the listing.
TEST_P(CliTest, ListIsSortedByIssuerThenName)
{
    startKey({"--demo"});
    const nlohmann::json accounts = json({"list", "--json"});
    ASSERT_TRUE(accounts.is_array());
    ASSERT_GE(accounts.size(), 5u);
    for (std::size_t i = 1; i < accounts.size(); ++i) {
        // Issuer and name are joined and lower-cased before they are compared, so the order
        // expected is one that ignores case. Equal neighbours are allowed.
        const std::string before =
            lower(accounts[i - 1]["issuer"].get<std::string>() + accounts[i - 1]["name"].get<std::string>());
        const std::string after =
            lower(accounts[i]["issuer"].get<std::string>() + accounts[i]["name"].get<std::string>());
        EXPECT_LE(before, after);
    }
    for (const auto& account : accounts) {
        // Only a time-based account that needs no touch has its code in the listing. For any other
        // the field must still be present but empty, hence the expected length of 0.
        const bool carriesCode = account["type"] == "totp" && account["touch"] == false;
        EXPECT_EQ(account["code"].get<std::string>().size(),
                  carriesCode ? account["digits"].get<std::size_t>() : 0u)
            << account.dump();
    }
    const ProcessResult text = cli({"list"});
    EXPECT_EQ(text.exitStatus, 0);
    for (const auto& account : accounts) {
        EXPECT_NE(text.out.find(account["issuer"].get<std::string>()), std::string::npos);
    }
}

// Adds accounts from separate options with the secret on standard input, then compares the tool's
// code with the reference for the same secret and settings.
TEST_P(CliTest, TypedAccountGivesOathtoolsCodes)
{
    startKey();
    struct Case
    {
        std::vector<std::string> options;
        std::string secret; // as typed
        std::string base32; // as oathtool takes it
        std::string algorithm;
        int digits;
        int period;
    };
    // The first case passes no options, so it also checks the defaults of SHA1, 6 digits and 30
    // seconds, with a secret typed in lower case and in groups. The second sets all three options
    // and ends its secret with padding, which is left out for oathtool.
    const Case cases[] = {
        {{}, "jbsw y3dp ehpk 3pxp", "JBFHX9CSUMMI2IFV", "SHA1", 6, 30},
        {{"--algorithm", "SHA256", "--digits", "8", "--period", "60"},
         "GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ====",
         "GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ",
         "SHA256",
         8,
         60},
    };
    int index = 0;
    for (const Case& c : cases) {
        // A name of its own per case keeps the second account from replacing the first, as both
        // have the same issuer.
        const std::string name = "user" + std::to_string(index++);
        std::vector<std::string> add = {"add", "--issuer", "Typed", "--name", name};
        add.insert(add.end(), c.options.begin(), c.options.end());
        expectSuccess(add, c.secret + "\n");
        // The times before and after the call enclose the moment the tool read the clock. If a
        // step ends in between, the codes of both steps are accepted.
        const std::time_t t0 = std::time(nullptr);
        const nlohmann::json code = json({"code", "--issuer", "Typed", "--name", name, "--json"});
        const std::time_t t1 = std::time(nullptr);
        EXPECT_EQ(code["name"], name);
        EXPECT_EQ(totpCodes(c.base32, c.algorithm, c.digits, c.period, t0, t1)
                      .count(code["code"].get<std::string>()),
                  1u)
            << code.dump();
    }
}

TEST_P(CliTest, UriAccountGivesOathtoolsCodes)
{
    startKey();
    expectSuccess({"add", "--uri"},
                  "otpauth://totp/ACME%20Co:john%40example.com?secret=HXDMVJECJJWSRB3HWIZR4IFUGFTMXBOZ"
                  "&issuer=ACME%20Co&algorithm=SHA256&digits=8&period=60\n");
    const nlohmann::json accounts = json({"list", "--json"});
    ASSERT_EQ(accounts.size(), 1u);
    EXPECT_EQ(accounts[0]["issuer"], "ACME Co");
    EXPECT_EQ(accounts[0]["name"], "john@example.com");
    EXPECT_EQ(accounts[0]["algorithm"], "SHA256");
    EXPECT_EQ(accounts[0]["period"], 60);
    const std::time_t t0 = std::time(nullptr);
    const ProcessResult code = cli({"code", "--issuer", "ACME Co", "--name", "john@example.com"});
    const std::time_t t1 = std::time(nullptr);
    ASSERT_EQ(code.exitStatus, 0) << code.err;
    // Without --json the standard output must be the bare code and nothing but white space after
    // it, or the lookup in the set finds no match. The eight digits asked for in the address are
    // checked here too.
    EXPECT_EQ(totpCodes("HXDMVJECJJWSRB3HWIZR4IFUGFTMXBOZ", "SHA256", 8, 60, t0, t1).count(trimmed(code.out)),
              1u);
}

// Asks twice for the code of a counter-based account. The first must be the code for counter 0 and
// the second that for counter 1, so the count has to survive between two separate runs of the
// tool.
TEST_P(CliTest, EventBasedCodesFollowTheCounter)
{
    startKey();
    expectSuccess({"add", "--issuer", "Bank", "--name", "counter", "--hotp"}, "JBFHX9CSUMMI2IFV\n");
    for (int counter = 0; counter < 2; ++counter) {
        const ProcessResult code = cli({"code", "--issuer", "Bank", "--name", "counter"});
        ASSERT_EQ(code.exitStatus, 0) << code.err;
        // The prompt for the button goes to standard error, which leaves the standard output to
        // the code alone for scripts that read it.
        EXPECT_NE(code.err.find("button"), std::string::npos);
        EXPECT_EQ(trimmed(code.out),
                  oathtool({"--hotp", "-b", "-c", std::to_string(counter), "JBFHX9CSUMMI2IFV"}));
    }
}

// Deletes the first listed account and checks the result in two ways: the size shows that exactly
// one went, and the search shows that it was the one named.
TEST_P(CliTest, DeleteRemovesTheAccount)
{
    startKey({"--demo"});
    const nlohmann::json before = json({"list", "--json"});
    ASSERT_FALSE(before.empty());
    const std::string issuer = before[0]["issuer"];
    const std::string name = before[0]["name"];
    expectSuccess({"delete", "--issuer", issuer, "--name", name});
    const nlohmann::json after = json({"list", "--json"});
    EXPECT_EQ(after.size(), before.size() - 1);
    EXPECT_EQ(
        std::count_if(after.begin(), after.end(),
                      [&](const nlohmann::json& a) { return a["issuer"] == issuer && a["name"] == name; }),
        0);
    const ProcessResult code = cli({"code", "--issuer", issuer, "--name", name});
    EXPECT_EQ(code.exitStatus, 1);
    // Searching backwards from position 0 can only match at the very start, so this checks that
    // the message begins with "error: ".
    EXPECT_EQ(code.err.rfind("error: ", 0), 0u);
}

// Base32 carries 5 bits a character, so 32 characters make 160 bits, or 20 bytes. Two runs in a
// row must give different seeds.
TEST_P(CliTest, SeedIsBase32FromTheKey)
{
    startKey();
    const ProcessResult first = cli({"seed"});
    const ProcessResult second = cli({"seed"});
    ASSERT_EQ(first.exitStatus, 0) << first.err;
    EXPECT_EQ(trimmed(first.out).size(), 32u);
    EXPECT_EQ(trimmed(first.out).find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ234567"), std::string::npos);
    EXPECT_NE(first.out, second.out);
}

// The secret never travels on the command line: typed or piped, or read from a file only its
// owner can read.
TEST_P(CliTest, SecretComesFromInputOrAnOwnerOnlyFile)
{
    startKey();
    const std::string secret = "JBFHX9CSUMMI2IFV";
    const std::string dir =
        std::filesystem::temp_directory_path() / ("kwcli-secret-" + std::to_string(getpid()));
    // The process number in the directory name keeps test programs that run at the same time out
    // of each other's files.
    std::filesystem::create_directories(dir);
    const std::string file = dir + "/secret";
    std::ofstream(file) << secret << "\n";
    struct Case
    {
        // Names the case in failure messages, since the index alone would say little.
        const char* what;
        std::filesystem::perms perms;
        std::vector<std::string> extra;
        std::string input;
        int exitStatus;
    };
    using P = std::filesystem::perms;
    // The modes in the first three rows are 0600, 0640 and 0404: one bit for the group or for
    // others is enough for a refusal with status 2. The last two rows read standard input, so the
    // file's mode has no part in them.
    const Case cases[] = {
        {"a file of mode 0600", P::owner_read | P::owner_write, {"--secret-file", file}, "", 0},
        {"a file the group can read",
         P::owner_read | P::owner_write | P::group_read,
         {"--secret-file", file},
         "",
         2},
        {"a file everyone can read", P::owner_read | P::others_read, {"--secret-file", file}, "", 2},
        {"standard input by name", P::owner_read, {"--secret-file", "-"}, secret + "\n", 0},
        {"standard input", P::owner_read, {}, secret + "\n", 0},
    };
    int index = 0;
    for (const Case& c : cases) {
        // All cases share one file, so its mode is set anew before each run.
        std::filesystem::permissions(file, c.perms);
        const std::string name = "file" + std::to_string(index++);
        std::vector<std::string> args = {"add", "--issuer", "F", "--name", name};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        const ProcessResult result = cli(args, c.input);
        EXPECT_EQ(result.exitStatus, c.exitStatus) << c.what << ": " << result.err;
        // The secret must not show up in either output stream, whether the command was accepted or
        // refused.
        EXPECT_EQ(result.err.find(secret), std::string::npos) << c.what;
        EXPECT_EQ(result.out.find(secret), std::string::npos) << c.what;
        // A stored account must also be able to give a code; after a refusal there is no account
        // to ask for.
        if (c.exitStatus == 0) {
            const ProcessResult code = cli({"code", "--issuer", "F", "--name", name});
            EXPECT_EQ(code.exitStatus, 0) << c.what << ": " << code.err;
        }
    }
    std::filesystem::remove_all(dir);
}

// A key has no clock: the code of a time-based account that needs the button travels with the
// host's time, as the window asks for it.
TEST_P(CliTest, TouchCodeOfATimeBasedAccountIsTheCurrentOne)
{
    startKey();
    // Adds the account with --touch, so its code is given only after the button.
    expectSuccess({"add", "--issuer", "Touch", "--name", "bob", "--touch"}, "JBFHX9CSUMMI2IFV\n");
    const std::time_t t0 = std::time(nullptr);
    const ProcessResult code = cli({"code", "--issuer", "Touch", "--name", "bob"});
    const std::time_t t1 = std::time(nullptr);
    ASSERT_EQ(code.exitStatus, 0) << code.err;
    EXPECT_NE(code.err.find("button"), std::string::npos);
    // The tool asks for the next step's code in the last 5 seconds of a step.
    std::set<std::string> accepted = totpCodes("JBFHX9CSUMMI2IFV", "SHA1", 6, 30, t0, t1);
    // Shifting both times by one period of 30 seconds adds the codes of the following step. If the
    // call falls wholly at second 60, the first set holds the code for 60 to 89 and this one that
    // for 90 to 119.
    const std::set<std::string> next = totpCodes("JBFHX9CSUMMI2IFV", "SHA1", 6, 30, t0 + 30, t1 + 30);
    accepted.insert(next.begin(), next.end());
    EXPECT_EQ(accepted.count(trimmed(code.out)), 1u) << code.out;
}

// A key full to what a listing shows takes only a replacement, so that no account is ever
// stored where it can be neither seen nor deleted.
TEST_P(CliTest, AFullKeyTakesOnlyAReplacement)
{
    // The 50 accounts are written straight into a state file for the simulator, which spares 50
    // runs of the add command.
    nlohmann::json accounts = nlohmann::json::array();
    for (int i = 0; i < 50; ++i) {
        accounts.push_back(
            {{"name", "user" + std::to_string(i)}, {"issuer", "Full"}, {"secret", "3132333435"}});
    }
    const std::string dir =
        std::filesystem::temp_directory_path() / ("kwcli-full-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    const std::string state = dir + "/key.json";
    std::ofstream(state) << nlohmann::json{{"version", 1},
                                           {"key", nlohmann::json::object()},
                                           {"state", {{"accounts", accounts}}}}
                                .dump();
    std::filesystem::permissions(state,
                                 std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    startKey({"--state", state});
    // Shows that the simulator loaded the state file; without this the refusal below could not be
    // put down to a full key.
    ASSERT_EQ(json({"list", "--json"}).size(), 50u);

    // The pair "Full" and "user50" is new, as the stored names run from user0 to user49, so this
    // would be a 51st account.
    const ProcessResult refused = cli({"add", "--issuer", "Full", "--name", "user50"}, "JBSWY3DP\n");
    EXPECT_EQ(refused.exitStatus, 1);
    EXPECT_EQ(refused.err, "error: The key holds 50 accounts, the most this application can show.\n");
    // The issuer and name match a stored account, so the entry is replaced and the count stays at
    // 50.
    expectSuccess({"add", "--issuer", "Full", "--name", "user7"}, "JBSWY3DP\n");
    EXPECT_EQ(json({"list", "--json"}).size(), 50u);
    std::filesystem::remove_all(dir);
}

// The words for a missing account are the same whichever command met it.
TEST_P(CliTest, AMissingAccountIsNamedAlikeByEveryCommand)
{
    startKey();
    // Both commands name an account on an empty key and must fail with status 1 and the same
    // sentence.
    for (const std::vector<std::string>& command :
         {std::vector<std::string>{"code", "--issuer", "No", "--name", "such"},
          std::vector<std::string>{"delete", "--issuer", "No", "--name", "such"}}) {
        const ProcessResult result = cli(command);
        EXPECT_EQ(result.exitStatus, 1) << command[0];
        EXPECT_NE(result.err.find("no such account or fingerprint is stored on the key"), std::string::npos)
            << command[0] << ": " << result.err;
    }
}

// Checks the statuses scripts can tell apart: 2 for a command line or input that is refused, 3
// when no key is there. Status 1, seen in other tests, stands for a request that was well formed
// but failed.
TEST_P(CliTest, UsageErrorsAndMissingKey)
{
    startKey();
    struct Case
    {
        std::vector<std::string> args;
        int exitStatus;
        // The default is a valid secret, so a row that gives no input of its own must fail because
        // of its arguments and not for want of a secret.
        std::string input = "JBSWY3DP\n";
    };
    // Among the rows are a name together with --uri, an address or a secret given as an argument,
    // an address without a secret, both interfaces switched off at once, and no command at all.
    // The row with an empty input covers a secret that never arrives.
    const Case cases[] = {
        {{"add", "--name", "x"}, 2, "not base32!\n"},
        {{"add", "--name", "x", "--digits", "7"}, 2},
        {{"add", "--name", "x", "--period", "45"}, 2},
        {{"add", "--name", "x", "--algorithm", "MD5"}, 2},
        {{"add", "--name", ""}, 2},
        {{"add", "--name", "x"}, 2, ""},
        {{"add", "--uri", "--name", "y"}, 2, "otpauth://totp/x?secret=JBSWY3DP\n"},
        {{"add", "--uri"}, 2, "otpauth://totp/x\n"},
        {{"add", "--uri", "otpauth://totp/x?secret=JBSWY3DP"}, 2},
        {{"add", "--name", "x", "--secret", "JBSWY3DP"}, 2},
        {{"add"}, 2},
        {{"code", "--issuer", "x"}, 2},
        {{"list", "--bogus"}, 2},
        {{"fingerprints", "rename", "1"}, 2},
        {{"interfaces", "--fido", "off", "--otp", "off"}, 2},
        {{"frobnicate"}, 2},
        {{}, 2},
    };
    for (const Case& c : cases) {
        const ProcessResult result = cli(c.args, c.input);
        EXPECT_EQ(result.exitStatus, c.exitStatus) << (c.args.empty() ? "" : c.args[0]) << ": " << result.err;
        EXPECT_NE(result.err.find("error:"), std::string::npos);
    }
    // Started without the helper, which would put the valid socket address in front. An unknown
    // backend is a usage error, not a missing key.
    EXPECT_EQ(RunProcess({kCli, "--hid", "carrier-pigeon", "list"}).exitStatus, 2);
    // From here on the simulated key is gone, so this has to stay after the cases that need it.
    ASSERT_EQ(m_key.ctl("unplug").exitStatus, 0);
    const ProcessResult missing = cli({"list"});
    EXPECT_EQ(missing.exitStatus, 3);
    EXPECT_EQ(missing.err, "error: no key found\n");
}

// Sets a PIN and changes it along good and bad paths. The steps build on each other: the PIN is
// the first one until the one accepted change, and the second one from then on.
TEST_P(CliTest, PinSetChangeAndWrongPin)
{
    startKey();
    const std::string first = "246813";
    const std::string second = "97531";
    // Every result is kept so that the loop at the end can search all outputs for the two PINs.
    std::vector<ProcessResult> runs;
    runs.push_back(cli({"pin", "set"}, first + "\n"));
    EXPECT_EQ(runs.back().exitStatus, 0) << runs.back().err;
    EXPECT_TRUE(json({"info", "--json"})["pinSet"].get<bool>());
    // A key that has a PIN does not take another through set; it has to be changed.
    runs.push_back(cli({"pin", "set"}, second + "\n"));
    EXPECT_EQ(runs.back().exitStatus, 1);
    // The change command reads the current PIN from the first line and the new one from the
    // second. Here the current one is wrong, so the PIN stays as it was.
    runs.push_back(cli({"pin", "change"}, "000000\n" + second + "\n"));
    EXPECT_EQ(runs.back().exitStatus, 1);
    EXPECT_NE(runs.back().err.find("(0x00000031)"), std::string::npos) << runs.back().err;
    runs.push_back(cli({"pin", "change"}, first + "\n" + second + "\n"));
    EXPECT_EQ(runs.back().exitStatus, 0) << runs.back().err;
    runs.push_back(cli({"pin", "change"}, second + "\n" + "123\n"));
    EXPECT_EQ(runs.back().exitStatus, 2); // too short, refused before the key sees it
    runs.push_back(cli({"pin", "change"}, second + "\n"));
    EXPECT_EQ(runs.back().exitStatus, 2); // input ended early
    // 64 bytes leave no room for the padding's zero; three two-byte characters are too few.
    for (const std::string& refused : {std::string(64, '7'), std::string("\xC3\xA9\xC3\xA9\xC3\xA9")}) {
        runs.push_back(cli({"pin", "change"}, second + "\n" + refused + "\n"));
        EXPECT_EQ(runs.back().exitStatus, 2) << refused.size();
    }
    // The last run of the loop was the one with three characters, so this reads the message for a
    // PIN that is too short.
    EXPECT_NE(runs.back().err.find("at least 4 characters"), std::string::npos) << runs.back().err;
    // The long PIN is tried again because its message was not looked at in the loop: 64 bytes is
    // one more than the 63 allowed.
    runs.push_back(cli({"pin", "change"}, second + "\n" + std::string(64, '7') + "\n"));
    EXPECT_NE(runs.back().err.find("at most 63 bytes"), std::string::npos) << runs.back().err;
    for (const ProcessResult& run : runs) {
        for (const std::string& pin : {first, second}) {
            EXPECT_EQ(run.out.find(pin), std::string::npos);
            EXPECT_EQ(run.err.find(pin), std::string::npos);
        }
    }
}

// A key accepts a reset only shortly after power-up. The simulator's uptime is set by command, so
// both sides of that limit are tested without waiting.
TEST_P(CliTest, ResetWithinAndAfterThePowerUpWindow)
{
    startKey();
    // A PIN is set first so that the reset has something to clear; the last check sees that it is
    // gone.
    expectSuccess({"pin", "set"}, "246813\n");
    ASSERT_EQ(m_key.ctl("uptime 60000").exitStatus, 0);
    const ProcessResult late = cli({"reset"});
    EXPECT_EQ(late.exitStatus, 1);
    EXPECT_NE(late.err.find("(0x00001011)"), std::string::npos) << late.err;
    // Puts the key back to the moment of power-up, after which the same command must succeed.
    ASSERT_EQ(m_key.ctl("uptime 0").exitStatus, 0);
    const ProcessResult reset = cli({"reset"});
    EXPECT_EQ(reset.exitStatus, 0) << reset.err;
    EXPECT_NE(reset.err.find("button"), std::string::npos);
    EXPECT_FALSE(json({"info", "--json"})["pinSet"].get<bool>());
}

// Writes, uses and deletes the key's own HOTP slot, which is separate from the accounts in the
// listing.
TEST_P(CliTest, HotpSlotWriteAndDelete)
{
    startKey();
    const std::string secret = "JBFHX9CSUMMI2IFV";
    const ProcessResult write = cli({"hotp", "write", "--digits", "8"}, "jbsw y3dp ehpk 3pxp\n");
    ASSERT_EQ(write.exitStatus, 0) << write.err;
    // Looks for the start of the secret as it was typed, in lower case, since that is the form an
    // echo would have.
    EXPECT_EQ(write.out.find("jbsw"), std::string::npos);
    EXPECT_TRUE(json({"info", "--json"})["hotpConfigured"].get<bool>());
    // The key types the slot's code when its button is touched.
    EXPECT_EQ(trimmed(m_key.ctl("hotp").out), oathtool({"--hotp", "-b", "-d", "8", "-c", "0", secret}));
    // After the deletion the key must report the slot as empty and the simulator must have no code
    // to type.
    expectSuccess({"hotp", "delete"});
    EXPECT_FALSE(json({"info", "--json"})["hotpConfigured"].get<bool>());
    EXPECT_NE(m_key.ctl("hotp").exitStatus, 0);
    EXPECT_EQ(cli({"hotp", "write"}, "not base32!\n").exitStatus, 2);
    EXPECT_EQ(cli({"hotp", "write", "--digits", "7"}, secret + "\n").exitStatus, 2);
    // The keypad setting is accepted although the slot was deleted just before, so it does not
    // depend on a stored secret.
    expectSuccess({"hotp", "keypad", "on"});
    EXPECT_TRUE(json({"info", "--json"})["numericKeypad"].get<bool>());
}

TEST_P(CliTest, InterfacesSwitch)
{
    startKey();
    // The key restarts after an accepted switch: its information is read once it is back
    // under a new path.
    const auto infoAfterRestart = [this](const std::string& oldPath) {
        // Tries 100 times with 100 ms between, so about ten seconds plus the time the runs take.
        // On a timeout it records a failure and returns a null value.
        for (int attempt = 0; attempt < 100; ++attempt) {
            const ProcessResult result = cli({"info", "--json"});
            // While the key restarts, the tool may fail or may still find it under the old path.
            // Both count as not back yet and lead to another try.
            if (result.exitStatus == 0) {
                nlohmann::json info = nlohmann::json::parse(result.out, nullptr, false);
                if (info.is_object() && info["path"] != oldPath) {
                    return info;
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        ADD_FAILURE() << "the key did not come back under a new path";
        return nlohmann::json();
    };
    // The path has to be read before the switch, as it is what tells the restarted key from the
    // one before.
    const std::string firstPath = json({"info", "--json"})["path"];
    expectSuccess({"interfaces", "--otp", "off"});
    nlohmann::json info = infoAfterRestart(firstPath);
    EXPECT_TRUE(info["fidoEnabled"].get<bool>());
    EXPECT_FALSE(info["otpEnabled"].get<bool>());
    // OTP is already off, so switching FIDO off as well would leave the key with no interface. The
    // tool refuses this as a usage error.
    EXPECT_EQ(cli({"interfaces", "--fido", "off"}).exitStatus, 2);
    expectSuccess({"interfaces", "--otp", "on"});
    // Compares with the path from the first restart, not the original one, since the key has to
    // come back under yet another path.
    EXPECT_TRUE(infoAfterRestart(info["path"])["otpEnabled"].get<bool>());
}

// Enrol, list, rename, verify and delete in one family.
void fingerprintRoundTrip(const std::function<ProcessResult(const std::vector<std::string>&)>& run)
{
    // The caller's function supplies the standard input, so the same steps serve a family that
    // needs the PIN and one that does not.
    const ProcessResult added = run({"fingerprints", "add", "thumb"});
    ASSERT_EQ(added.exitStatus, 0) << added.err;
    EXPECT_NE(added.err.find("Touch the sensor"), std::string::npos);
    ProcessResult listed = run({"fingerprints", "list", "--json"});
    ASSERT_EQ(listed.exitStatus, 0) << listed.err;
    nlohmann::json list = nlohmann::json::parse(listed.out);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0]["name"], "thumb");
    // The later commands take the number the key gave the finger, not its name, so it is read from
    // the listing and passed on as text.
    const std::string id = std::to_string(list[0]["id"].get<int>());
    ASSERT_EQ(run({"fingerprints", "rename", id, "index"}).exitStatus, 0);
    // Renaming keeps the number and changes the name; the listing is fetched again because the
    // earlier one is only a copy of the state at that time.
    listed = run({"fingerprints", "list", "--json"});
    EXPECT_EQ(nlohmann::json::parse(listed.out)[0]["name"], "index");
    EXPECT_EQ(run({"fingerprints", "verify"}).exitStatus, 0);
    ASSERT_EQ(run({"fingerprints", "delete", id}).exitStatus, 0);
    listed = run({"fingerprints", "list", "--json"});
    EXPECT_TRUE(nlohmann::json::parse(listed.out).empty());
}

// Runs the round trip with the biometric mode off and no PIN.
TEST_P(CliTest, FingerprintsOfTheMakersFamily)
{
    startKey({"--fingerprint-sensor", "on", "--bio-mode", "off"});
    fingerprintRoundTrip([this](const std::vector<std::string>& args) { return cli(args); });
    // The name is 17 bytes long, which is too much for this family and is refused as a usage
    // error. With the biometric mode on, a name of 18 bytes is accepted.
    EXPECT_EQ(cli({"fingerprints", "add", "seventeen-bytes-x"}).exitStatus, 2);
}

// Runs the same steps with the biometric mode on and a PIN set beforehand, which is handed to each
// command on standard input.
TEST_P(CliTest, FingerprintsOfTheBiometricFamilyWithPin)
{
    startKey({"--fingerprint-sensor", "on", "--bio-mode", "on"});
    expectSuccess({"pin", "set"}, "246813\n");
    // Every command in this family proves the PIN first.
    fingerprintRoundTrip([this](const std::vector<std::string>& args) { return cli(args, "246813\n"); });
    // A wrong PIN is a well-formed request that fails, so the status is 1 and not 2.
    EXPECT_EQ(cli({"fingerprints", "list"}, "000000\n").exitStatus, 1);
}

// With the biometric mode on but no PIN set, the first finger can be enrolled with empty input.
TEST_P(CliTest, FirstBiometricFingerNeedsNoPin)
{
    startKey({"--fingerprint-sensor", "on", "--bio-mode", "on"});
    expectSuccess({"fingerprints", "add", "seventeen-bytes-ok"});
    // Without a PIN, an enrolled finger authorises the listing.
    const nlohmann::json list = json({"fingerprints", "list", "--json"});
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0]["name"], "seventeen-bytes-ok");
}

// Checks that the diagnostic report names the backend and the udev rule, and that it lists the
// interface the tool itself chose as usable.
TEST_P(CliTest, DoctorListsTheKeysInterfacesAsAcceptedAndOpening)
{
    startKey();
    const ProcessResult report = cli({"doctor"});
    EXPECT_EQ(report.exitStatus, 0) << report.err;
    EXPECT_NE(report.out.find("HID backend: unix:" + m_key.socket()), std::string::npos) << report.out;
    EXPECT_NE(report.out.find("udev rule:"), std::string::npos) << report.out;
    const nlohmann::json info = json({"info", "--json"});
    // The listed path ends with the backend's own path of the interface the tool chose.
    const std::string path = info["path"].get<std::string>();
    // The search for '#' starts at index 4 and so skips the first four characters. What follows
    // the mark is the backend's path; with no mark the sum wraps round to 0 and the whole path is
    // taken.
    const std::string backendPath = path.substr(path.find('#', 4) + 1);
    // The two spaces on either side make the path match as a full column, so a longer path that
    // merely contains it is not mistaken for it.
    const auto line = report.out.find("  " + backendPath + "  ");
    ASSERT_NE(line, std::string::npos) << report.out;
    // Cuts out the rest of that one line, so that the words "accepted, opens" on the line of
    // another interface do not count.
    const std::string rest = report.out.substr(line, report.out.find('\n', line) - line);
    EXPECT_NE(rest.find("accepted, opens"), std::string::npos) << rest;
    EXPECT_EQ(report.out.find("permission denied"), std::string::npos);
}

// Runs each CliTest case twice: with 1 for feature reports and with 2 for CTAPHID.
INSTANTIATE_TEST_SUITE_P(BothKinds, CliTest, ::testing::Values(1, 2), kindName);

// Every command listed in the overview has its own help.
TEST(CliHelpTest, EveryCommandHasHelp)
{
    const ProcessResult overview = RunProcess({kCli, "--help"});
    ASSERT_EQ(overview.exitStatus, 0);
    // Text before the heading is skipped. If the heading were absent, the position would be out of
    // range and substr would throw, which fails the test.
    std::istringstream lines(overview.out.substr(overview.out.find("Commands:")));
    std::string line;
    // Drops the heading itself; the commands follow it up to the first blank line.
    std::getline(lines, line);
    int commands = 0;
    while (std::getline(lines, line) && !line.empty()) {
        // "  fingerprints add NAME    summary": the command, its operands, two spaces, the summary.
        std::istringstream fields(line.substr(0, line.find("  ", 2)));
        std::vector<std::string> words;
        // Command words are lower case, maybe hyphenated; operands (NAME, ID, on|off) end them.
        const auto commandWord = [](const std::string& word) {
            return std::all_of(word.begin(), word.end(),
                               [](unsigned char c) { return std::islower(c) != 0 || c == '-'; });
        };
        // Stops at the first word that is not a command word: "fingerprints add NAME" gives
        // "fingerprints" and "add", and the help is asked for with these two.
        for (std::string word; fields >> word && commandWord(word);) {
            words.push_back(word);
        }
        ASSERT_FALSE(words.empty()) << line;
        std::vector<std::string> argv = {kCli};
        argv.insert(argv.end(), words.begin(), words.end());
        argv.push_back("--help");
        const ProcessResult help = RunProcess(argv);
        std::string joined = "usage: keywarden-cli";
        for (const std::string& word : words) {
            joined += " " + word;
        }
        EXPECT_EQ(help.exitStatus, 0) << line;
        // The help must begin with the usage line of this very command, so the general overview
        // would not pass in its place.
        EXPECT_EQ(help.out.rfind(joined, 0), 0u) << help.out;
        ++commands;
    }
    // Without this, an overview whose list could not be read would pass with nothing checked.
    EXPECT_GT(commands, 0);
}

// The whole output is compared, so anything besides the name, the version this test was built with
// and one newline fails. It needs no key.
TEST(CliVersionTest, PrintsTheVersionAndExitsZero)
{
    const ProcessResult result = RunProcess({kCli, "--version"});
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_EQ(result.out, std::string("keywarden-cli ") + KW_VERSION + "\n");
}

// The command must print the same text as the generated rule file, byte for byte.
TEST(CliUdevRuleTest, PrintsTheGeneratedRule)
{
    const ProcessResult result = RunProcess({kCli, "udev-rule"});
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    std::ifstream file(KW_UDEV_RULE_FILE);
    std::stringstream generated;
    generated << file.rdbuf();
    // A file that cannot be opened leaves this text empty. The check stops the test there, so that
    // an empty output cannot match an empty file.
    ASSERT_FALSE(generated.str().empty());
    EXPECT_EQ(result.out, generated.str());
}

} // namespace
