// The daemon's state file and options: everything survives a round trip, the file is
// private and replaced whole, the public dump holds no secrets, bad input is refused.
#include "sim/daemon_options.h"
#include "sim/state_file.h"
#include "test_host.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

namespace simtest {
namespace {

// Saves a filled-in key, loads it and compares the two, then gives the loader and the option
// parser input they must refuse. TempDir gives a test its own directory and removes it with its
// files at the end. Options take effect in two steps: parseDaemonOptions collects them, then
// configFromJson turns the overrides into a KeyConfig and applyStateOptions changes a KeyState. A
// refusal is an empty or false result with the reason in the error string.
class TempDir
{
public:
    TempDir()
    {
        char pattern[] = "/tmp/simstate-XXXXXX";
        // mkdtemp writes the final name over the X characters, so the pattern has to be a writable
        // array and not a pointer to a literal.
        m_path = ::mkdtemp(pattern);
    }
    ~TempDir()
    {
        // rmdir removes only an empty directory, so the files go first. Tests may put plain files
        // here but no directories, which unlink does not remove.
        for (const std::string& name : entries()) {
            ::unlink((m_path + "/" + name).c_str());
        }
        ::rmdir(m_path.c_str());
    }
    std::string file(const std::string& name) const { return m_path + "/" + name; }
    std::vector<std::string> entries() const
    {
        std::vector<std::string> names;
        if (DIR* dir = ::opendir(m_path.c_str())) {
            while (const dirent* entry = ::readdir(dir)) {
                const std::string name = entry->d_name;
                // readdir also returns the directory itself and its parent, which would break the
                // exact comparison of entries in the tests.
                if (name != "." && name != "..") {
                    names.push_back(name);
                }
            }
            ::closedir(dir);
        }
        return names;
    }

private:
    std::string m_path;
};

// The temporary stream is closed at the end of the statement, so the text is in the file when the
// caller goes on. Earlier content is cut off, which lets one file name serve many cases.
void write(const std::string& path, const std::string& text)
{
    std::ofstream(path) << text;
}

// Sets the fields to recognisable values, so that one lost in saving or loading shows up. Several
// tests depend on the exact values here.
sim::StoredKey sampleKey()
{
    sim::StoredKey key;
    key.config.productId = 0x0202;
    key.config.interfaces = sim::KeyInterfaces::FeatureOnly;
    key.config.firmware = {5, 0, 12};
    key.config.serialNumber = "SERIAL-77";
    key.config.fingerprintSensor = true;
    key.config.userTimeoutMs = 1234;
    key.state.pinHash = sim::pinHash(reinterpret_cast<const std::uint8_t*>("1234"), 4);
    key.state.pinRetries = 6;
    key.state.interfaceBits = 2;
    key.state.hotp.secret = sim::SecretBytes(fromText("hotp-secret"));
    key.state.hotp.digits = 8;
    key.state.hotp.counter = 17;
    sim::OtpAccount account;
    account.name = "alice";
    // The public dump is searched for this text, so a change here has to be made there too.
    account.issuer = "Example [A]";
    account.timeBased = false;
    account.algorithm = sim::HashAlgorithm::Sha256;
    account.period = 1;
    account.digits = 7;
    account.touchRequired = true;
    account.counter = 99;
    // In hex this begins with 6163636f756e74, the bytes of "account", which the test of the public
    // dump looks for.
    account.secret = sim::SecretBytes(fromText("account-secret-bytes"));
    key.state.accounts.push_back(account);
    key.state.fingerprints = {{3, "thumb"}};
    return key;
}

TEST(StateFile, EverythingSurvivesARoundTrip)
{
    TempDir dir;
    const sim::StoredKey saved = sampleKey();
    std::string error;
    ASSERT_TRUE(sim::saveStateFile(dir.file("state.json"), saved, error)) << error;
    const std::optional<sim::StoredKey> loaded = sim::loadStateFile(dir.file("state.json"), error);
    ASSERT_TRUE(loaded.has_value()) << error;
    // Configuration and state are compared through their JSON forms, which covers many fields at
    // once. The public form leaves out the PIN hash and the secrets, so those are compared one by
    // one below.
    EXPECT_EQ(sim::configToJson(loaded->config), sim::configToJson(saved.config));
    EXPECT_EQ(sim::publicStateJson(loaded->state), sim::publicStateJson(saved.state));
    EXPECT_EQ(loaded->state.pinHash, saved.state.pinHash);
    EXPECT_EQ(loaded->state.hotp.secret, saved.state.hotp.secret);
    EXPECT_EQ(loaded->state.hotp.counter, 17u);
    ASSERT_EQ(loaded->state.accounts.size(), 1u);
    EXPECT_EQ(loaded->state.accounts[0].secret, saved.state.accounts[0].secret);
    EXPECT_EQ(loaded->state.accounts[0].counter, 99u);
    EXPECT_EQ(loaded->state.fingerprints[0].name, "thumb");
}

TEST(StateFile, TheFileIsPrivateAndReplacedWhole)
{
    TempDir dir;
    const std::string path = dir.file("state.json");
    // Starts from an existing file that everyone may read: saving must keep neither its text nor
    // its mode 0644.
    write(path, "old content");
    ::chmod(path.c_str(), 0644);
    std::string error;
    ASSERT_TRUE(sim::saveStateFile(path, sampleKey(), error)) << error;
    struct stat info
    {
    };
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    // The mask drops the file type and leaves the permission bits; 0600 lets the owner alone read
    // and write.
    EXPECT_EQ(info.st_mode & 0777, 0600);
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"state.json"}) << "no temporary file left behind";
    EXPECT_TRUE(sim::loadStateFile(path, error).has_value());

    // Saving does not create the missing parent directory; it fails and says why.
    EXPECT_FALSE(sim::saveStateFile(dir.file("missing-dir/state.json"), sampleKey(), error));
    EXPECT_FALSE(error.empty());
}

TEST(StateFile, ThePublicDumpHoldsNoSecret)
{
    const sim::StoredKey key = sampleKey();
    const std::string dump = sim::publicStateJson(key.state).dump();
    // Rules out a field with this name as well as the secret texts, since both sample secrets
    // contain the word.
    EXPECT_EQ(dump.find("secret"), std::string::npos);
    EXPECT_EQ(dump.find("pinHash"), std::string::npos);
    EXPECT_EQ(dump.find("6163636f756e74"), std::string::npos); // hex of "account"
    // An empty dump would pass the searches above, so these two require real content: that a PIN
    // is set, without its hash, and the issuer.
    EXPECT_NE(dump.find("\"pinSet\":true"), std::string::npos);
    EXPECT_NE(dump.find("Example [A]"), std::string::npos);
}

TEST(StateFile, UnreadableFilesAreReportedAndAMissingOneIsNot)
{
    TempDir dir;
    std::string error;
    EXPECT_FALSE(sim::loadStateFile(dir.file("none.json"), error).has_value());
    // No result and no error together mean that the file does not exist yet. A caller tells this
    // from a damaged file by the error string alone.
    EXPECT_TRUE(error.empty());

    // Apart from the first, each text is well-formed JSON with one wrong or absent field. "0011"
    // is two bytes where a PIN hash has 16, and the serial number has 33 characters.
    const std::pair<const char*, const char*> cases[] = {
        {"not JSON", "{"},
        {"secret not hex", R"({"state":{"accounts":[{"name":"a","secret":"zz"}]}})"},
        {"account without secret", R"({"state":{"accounts":[{"name":"a"}]}})"},
        {"short PIN hash", R"({"state":{"pinHash":"0011"}})"},
        {"unknown interfaces", R"({"key":{"interfaces":"three"}})"},
        {"firmware text", R"({"key":{"firmware":"1.2"}})"},
        {"serial too long", R"({"key":{"serialNumber":"123456789012345678901234567890123"}})"},
    };
    for (const auto& [what, text] : cases) {
        write(dir.file("bad.json"), text);
        // Cleared so that a message from the case before cannot satisfy the check below.
        error.clear();
        EXPECT_FALSE(sim::loadStateFile(dir.file("bad.json"), error).has_value()) << what;
        EXPECT_FALSE(error.empty()) << what;
    }
}

TEST(DaemonOptions, KeySettingsBecomeConfigurationFields)
{
    std::string error;
    const std::optional<sim::DaemonOptions> options = sim::parseDaemonOptions({"--socket",
                                                                               "/tmp/s",
                                                                               "--product-id",
                                                                               "0201",
                                                                               "--interfaces",
                                                                               "feature",
                                                                               "--model-id",
                                                                               "86010000",
                                                                               "--firmware",
                                                                               "1.0.7",
                                                                               "--bio-mode",
                                                                               "on",
                                                                               "--user-timeout",
                                                                               "500",
                                                                               "--finger-mismatch-status",
                                                                               "3f",
                                                                               "--autopress",
                                                                               "off",
                                                                               "--interface-bits",
                                                                               "1",
                                                                               "--demo"},
                                                                              error);
    ASSERT_TRUE(options.has_value()) << error;
    EXPECT_TRUE(options->demo);
    EXPECT_EQ(options->autopress, false);
    // The parser keeps key settings as JSON overrides, in the same form as the state file's
    // configuration, and they are applied here to a default KeyConfig.
    const std::optional<sim::KeyConfig> config =
        sim::configFromJson(options->configOverrides, sim::KeyConfig{});
    ASSERT_TRUE(config.has_value());
    // Identifiers and the status are read as hex, so "0201" is 0x0201, or 513. The timeout is
    // decimal: "500" is 500 ms.
    EXPECT_EQ(config->productId, 0x0201);
    EXPECT_EQ(config->interfaces, sim::KeyInterfaces::FeatureOnly);
    EXPECT_EQ(config->modelId, 0x86010000u);
    EXPECT_EQ(config->firmware.patch, 7);
    EXPECT_TRUE(config->bioMode);
    EXPECT_EQ(config->userTimeoutMs, 500);
    EXPECT_EQ(config->fingerMismatchStatus, 0x3F);
    // The interface bits belong to the key's state and not to its configuration, so they arrive
    // through applyStateOptions.
    sim::KeyState state;
    ASSERT_TRUE(sim::applyStateOptions(*options, state, error));
    EXPECT_EQ(state.interfaceBits, 1);
}

TEST(DaemonOptions, BadOptionsAreRefused)
{
    // The first two cases lack the socket option or its value. The others give a socket, so only
    // the option after it can be the reason for the refusal. Read as hex like the product id,
    // 12345 needs more than 16 bits.
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"--socket"},
        {"--socket", "/tmp/s", "--nfc", "maybe"},
        {"--socket", "/tmp/s", "--vendor-id", "12345"},
        {"--socket", "/tmp/s", "--vendor-id", "xyz"},
        {"--socket", "/tmp/s", "--interface-bits", "3"},
        {"--socket", "/tmp/s", "--pin-retries", "9"},
        {"--socket", "/tmp/s", "--no-such-option", "1"},
    };
    for (const std::vector<std::string>& args : cases) {
        std::string error;
        EXPECT_FALSE(sim::parseDaemonOptions(args, error).has_value()) << testing::PrintToString(args);
        EXPECT_FALSE(error.empty());
    }
}

TEST(DaemonOptions, ThePinComesFromAFile)
{
    TempDir dir;
    // The newline at the end is not part of the PIN: the hash expected below covers the six digits
    // only.
    write(dir.file("pin"), "246810\n");
    write(dir.file("short"), "123\n");
    std::string error;
    std::optional<sim::DaemonOptions> options =
        sim::parseDaemonOptions({"--socket", "/tmp/s", "--pin-file", dir.file("pin")}, error);
    ASSERT_TRUE(options.has_value());
    sim::KeyState state;
    ASSERT_TRUE(sim::applyStateOptions(*options, state, error)) << error;
    // The stored PIN hash is the first 16 of the 32 bytes of the PIN's SHA-256.
    Bytes expected = sha256Of(fromText("246810"));
    expected.resize(16);
    EXPECT_EQ(state.pinHash.bytes(), expected);

    // The PIN file is read by applyStateOptions, so changing the path in the parsed options is
    // enough to try the three-digit PIN.
    options->pinFile = dir.file("short");
    EXPECT_FALSE(sim::applyStateOptions(*options, state, error));
    EXPECT_EQ(error.find("123"), std::string::npos) << "the PIN is not echoed";
}

} // namespace
} // namespace simtest
