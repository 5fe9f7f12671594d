// JSON form of the key's configuration and state, and its atomic file write.
#include "sim/state_file.h"

#include <fcntl.h>
#include <openssl/crypto.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace sim {

namespace {

using nlohmann::json;

// Converts a key's configuration and state to JSON and back, and moves that text between memory
// and disk. Saving joins configToJson() and secretStateJson() into one document, writes it to a
// temporary file and renames that into place. Loading reads the whole file, parses it and gives a
// key only when both configFromJson() and stateFromJson() accept their part. secretStateJson()
// extends publicStateJson(), so a field added to the public form reaches the file as well. The
// text buffers of both directions are wiped after use.
constexpr int kFormatVersion = 1;

// Writes two lowercase digits per byte, high half first: 0x3F gives digits[3] and digits[15], so
// "3f".
std::string toHex(const Bytes& bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (std::uint8_t byte : bytes) {
        text += digits[byte >> 4];
        text += digits[byte & 0x0F];
    }
    return text;
}

// Reads what toHex() writes, and capital digits too. An odd length or any other character gives
// nothing, while an empty text gives an empty byte list, so callers that need content must check
// the size.
std::optional<Bytes> fromHex(const std::string& text)
{
    if (text.size() % 2 != 0) {
        return std::nullopt;
    }
    Bytes bytes;
    for (std::size_t i = 0; i < text.size(); i += 2) {
        // Each digit shifts the earlier one up by four bits: for "3f" the value goes from 0 to 3,
        // then to 0x30 | 15 = 0x3F.
        unsigned value = 0;
        for (std::size_t j = i; j < i + 2; ++j) {
            const char c = text[j];
            value <<= 4;
            if (c >= '0' && c <= '9') {
                value |= static_cast<unsigned>(c - '0');
            } else if (c >= 'a' && c <= 'f') {
                value |= static_cast<unsigned>(c - 'a' + 10);
            } else if (c >= 'A' && c <= 'F') {
                value |= static_cast<unsigned>(c - 'A' + 10);
            } else {
                return std::nullopt;
            }
        }
        bytes.push_back(static_cast<std::uint8_t>(value));
    }
    return bytes;
}

// configFromJson() compares against these same texts, so a name changed here must change there, or
// saved files are refused.
const char* interfacesName(KeyInterfaces interfaces)
{
    switch (interfaces) {
    case KeyInterfaces::FeatureOnly:
        return "feature";
    case KeyInterfaces::CtaphidOnly:
        return "ctaphid";
    case KeyInterfaces::Both:
        break;
    }
    return "both";
}

// Knows two names only; stateFromJson() has the matching test, and a further algorithm needs both
// changed.
const char* algorithmName(HashAlgorithm algorithm)
{
    return algorithm == HashAlgorithm::Sha1 ? "SHA1" : "SHA256";
}

// Leaves the secret out, because the public state uses this form too; secretStateJson() adds it
// afterwards.
json accountJson(const OtpAccount& account)
{
    return json{{"name", account.name},
                {"issuer", account.issuer},
                {"timeBased", account.timeBased},
                {"algorithm", algorithmName(account.algorithm)},
                {"period", account.period},
                {"digits", account.digits},
                {"touchRequired", account.touchRequired},
                {"counter", account.counter}};
}

json fingerprintsJson(const std::vector<Fingerprint>& fingerprints)
{
    // Starts as an array so that a key without fingerprints shows [] and not null.
    json list = json::array();
    for (const Fingerprint& fingerprint : fingerprints) {
        list.push_back({{"id", fingerprint.id}, {"name", fingerprint.name}});
    }
    return list;
}

json secretStateJson(const KeyState& state)
{
    json out = publicStateJson(state);
    // No PIN is written as null, which stateFromJson() treats like a missing field.
    out["pinHash"] = state.pinHash.empty() ? json(nullptr) : json(toHex(state.pinHash.bytes()));
    if (state.hotp.configured()) {
        out["hotp"] = {{"secret", toHex(state.hotp.secret.bytes())},
                       {"digits", state.hotp.digits},
                       {"counter", state.hotp.counter}};
    }
    // publicStateJson() adds one entry per account in list order, so index i means the same
    // account on both sides. Filtering or sorting there would attach secrets to the wrong
    // accounts.
    for (std::size_t i = 0; i < state.accounts.size(); ++i) {
        out["accounts"][i]["secret"] = toHex(state.accounts[i].secret.bytes());
    }
    return out;
}

// Null, numbers and other non-strings give nothing, so a caller can pass json() for a missing
// field and have it refused.
std::optional<SecretBytes> secretFrom(const json& value)
{
    if (!value.is_string()) {
        return std::nullopt;
    }
    std::optional<Bytes> bytes = fromHex(value.get<std::string>());
    if (!bytes) {
        return std::nullopt;
    }
    return SecretBytes(std::move(*bytes));
}

// Bad secrets are reported by an empty result, but a field of the wrong type or a missing "name"
// or "id" throws a json exception, which the caller has to catch.
std::optional<KeyState> stateFromJson(const json& in)
{
    KeyState state;
    if (in.contains("pinHash") && !in["pinHash"].is_null()) {
        std::optional<SecretBytes> hash = secretFrom(in["pinHash"]);
        // A stored hash must be 16 bytes, that is 32 hex digits. An empty string is refused as
        // well, since the absence of a PIN is expressed by null.
        if (!hash || hash->size() != 16) {
            return std::nullopt;
        }
        state.pinHash = std::move(*hash);
    }
    state.pinRetries = in.value("pinRetries", kMaxPinRetries);
    state.uvRetries = in.value("uvRetries", kMaxUvRetries);
    state.interfaceBits = in.value("interfaceBits", std::uint8_t{0});
    state.enterAfterHotp = in.value("enterAfterHotp", true);
    state.numericKeypad = in.value("numericKeypad", false);
    // Without this object the default hotp stays in place, which matches secretStateJson() writing
    // it only when configured.
    if (in.contains("hotp") && !in["hotp"].is_null()) {
        const json& hotp = in["hotp"];
        std::optional<SecretBytes> secret = secretFrom(hotp.value("secret", json()));
        if (!secret) {
            return std::nullopt;
        }
        state.hotp.secret = std::move(*secret);
        state.hotp.digits = hotp.value("digits", std::uint8_t{6});
        state.hotp.counter = hotp.value("counter", std::uint64_t{0});
    }
    for (const json& item : in.value("accounts", json::array())) {
        OtpAccount account;
        account.name = item.at("name").get<std::string>();
        account.issuer = item.value("issuer", std::string());
        account.timeBased = item.value("timeBased", true);
        // Only the exact text "SHA256" selects that algorithm; a missing field or any other text
        // gives Sha1.
        account.algorithm = item.value("algorithm", std::string("SHA1")) == "SHA256" ? HashAlgorithm::Sha256
                                                                                     : HashAlgorithm::Sha1;
        account.period = item.value("period", std::uint16_t{30});
        account.digits = item.value("digits", std::uint8_t{6});
        account.touchRequired = item.value("touchRequired", false);
        account.counter = item.value("counter", std::uint64_t{0});
        std::optional<SecretBytes> secret = secretFrom(item.value("secret", json()));
        // An account needs a secret of at least one byte; a single bad account rejects the whole
        // state instead of being skipped.
        if (!secret || secret->empty()) {
            return std::nullopt;
        }
        account.secret = std::move(*secret);
        state.accounts.push_back(std::move(account));
    }
    for (const json& item : in.value("fingerprints", json::array())) {
        state.fingerprints.push_back({item.at("id").get<std::uint16_t>(), item.value("name", std::string())});
    }
    return state;
}

// The bytes must be overwritten before clear(), which sets the size to 0 but need not touch the
// memory. OPENSSL_cleanse is used because a compiler may drop a plain memset whose result is not
// read.
void wipeText(std::string& text)
{
    if (!text.empty()) {
        OPENSSL_cleanse(text.data(), text.size());
    }
    text.clear();
}

} // namespace

json configToJson(const KeyConfig& config)
{
    // Parts up to 255, the limit configFromJson() accepts, need at most 12 bytes: "255.255.255"
    // and its terminating zero.
    char firmware[16];
    std::snprintf(firmware, sizeof(firmware), "%u.%u.%u", config.firmware.major, config.firmware.minor,
                  config.firmware.patch);
    // The field names must equal those in configFromJson(). One renamed on a single side is not an
    // error there: the loaded key silently keeps the base value.
    return json{{"vendorId", config.vendorId},
                {"productId", config.productId},
                {"interfaces", interfacesName(config.interfaces)},
                {"modelId", config.modelId},
                {"firmware", firmware},
                {"serialNumber", config.serialNumber},
                {"nfc", config.nfc},
                {"fingerprintSensor", config.fingerprintSensor},
                {"bioMode", config.bioMode},
                {"totpSupported", config.totpSupported},
                {"otpCapable", config.otpCapable},
                {"numericKeypadSupported", config.numericKeypadSupported},
                {"identifierOnSecondCommand", config.identifierOnSecondCommand},
                {"tunnelErrorsWith6F00", config.tunnelErrorsWith6F00},
                {"fingerMismatchStatus", config.fingerMismatchStatus},
                {"userTimeoutMs", config.userTimeoutMs},
                {"resetWindowMs", config.resetWindowMs}};
}

// The parameter is a copy that serves as both the base and the result, so a refusal halfway leaves
// the caller's configuration untouched.
std::optional<KeyConfig> configFromJson(const json& in, KeyConfig config)
{
    try {
        config.vendorId = in.value("vendorId", config.vendorId);
        config.productId = in.value("productId", config.productId);
        // The default is the current setting's own name, so a missing field passes through the
        // same comparisons and keeps its value.
        const std::string interfaces = in.value("interfaces", std::string(interfacesName(config.interfaces)));
        if (interfaces == "both") {
            config.interfaces = KeyInterfaces::Both;
        } else if (interfaces == "feature") {
            config.interfaces = KeyInterfaces::FeatureOnly;
        } else if (interfaces == "ctaphid") {
            config.interfaces = KeyInterfaces::CtaphidOnly;
        } else {
            return std::nullopt;
        }
        config.modelId = in.value("modelId", config.modelId);
        if (in.contains("firmware")) {
            unsigned major = 0;
            unsigned minor = 0;
            unsigned patch = 0;
            char extra = 0;
            // The extra %c catches trailing text: "5.4.3" fills three values and passes, "5.4.3b"
            // fills four and "5.4" only two, so both are refused. "256.0.0" parses but fails the
            // range test, before the narrowing casts below could turn 256 into 0.
            if (std::sscanf(in["firmware"].get<std::string>().c_str(), "%u.%u.%u%c", &major, &minor, &patch,
                            &extra) != 3 ||
                major > 255 || minor > 255 || patch > 255) {
                return std::nullopt;
            }
            config.firmware = {static_cast<std::uint8_t>(major), static_cast<std::uint8_t>(minor),
                               static_cast<std::uint8_t>(patch)};
        }
        config.serialNumber = in.value("serialNumber", config.serialNumber);
        if (config.serialNumber.size() > 32) {
            return std::nullopt;
        }
        config.nfc = in.value("nfc", config.nfc);
        config.fingerprintSensor = in.value("fingerprintSensor", config.fingerprintSensor);
        config.bioMode = in.value("bioMode", config.bioMode);
        config.totpSupported = in.value("totpSupported", config.totpSupported);
        config.otpCapable = in.value("otpCapable", config.otpCapable);
        config.numericKeypadSupported = in.value("numericKeypadSupported", config.numericKeypadSupported);
        config.identifierOnSecondCommand =
            in.value("identifierOnSecondCommand", config.identifierOnSecondCommand);
        config.tunnelErrorsWith6F00 = in.value("tunnelErrorsWith6F00", config.tunnelErrorsWith6F00);
        config.fingerMismatchStatus = in.value("fingerMismatchStatus", config.fingerMismatchStatus);
        config.userTimeoutMs = in.value("userTimeoutMs", config.userTimeoutMs);
        config.resetWindowMs = in.value("resetWindowMs", config.resetWindowMs);
    } catch (const json::exception&) {
        return std::nullopt;
    }
    return config;
}

// Shows only whether a PIN exists, never its hash. Secrets belong in secretStateJson(), not here.
json publicStateJson(const KeyState& state)
{
    json accounts = json::array();
    for (const OtpAccount& account : state.accounts) {
        accounts.push_back(accountJson(account));
    }
    return json{{"pinSet", !state.pinHash.empty()},
                {"pinRetries", state.pinRetries},
                {"uvRetries", state.uvRetries},
                {"interfaceBits", state.interfaceBits},
                {"enterAfterHotp", state.enterAfterHotp},
                {"numericKeypad", state.numericKeypad},
                {"hotpConfigured", state.hotp.configured()},
                {"hotpDigits", state.hotp.digits},
                {"accounts", accounts},
                {"fingerprints", fingerprintsJson(state.fingerprints)}};
}

namespace {

// The file's whole text. Nothing and no error when there is no file; a symbolic link or
// anything but a regular file is refused: the key's secrets are never read from, or later
// written over, a file someone else planted.
std::optional<std::string> readPrivateFile(const std::string& path, std::string& error)
{
    // O_NONBLOCK keeps the open from hanging on a FIFO without a writer; the type test below then
    // refuses it.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        // A missing file leaves the error text empty, which is how callers tell it from a file
        // that could not be read.
        if (errno == ELOOP) {
            error = path + ": is a symbolic link";
        } else if (errno != ENOENT) {
            error = path + ": " + std::strerror(errno);
        }
        return std::nullopt;
    }
    struct stat info
    {
    };
    // Tests the opened descriptor and not the path, so the file checked is the file read, even if
    // the path is replaced meanwhile.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        error = path + ": not a regular file";
        ::close(fd);
        return std::nullopt;
    }
    // Sized up front, so that no reallocation leaves a copy of the secrets behind.
    std::string text;
    text.reserve(static_cast<std::size_t>(info.st_size) + 1);
    char chunk[4096];
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            if (n < 0) {
                error = path + ": " + std::strerror(errno);
            }
            break;
        }
        text.append(chunk, static_cast<std::size_t>(n));
    }
    OPENSSL_cleanse(chunk, sizeof chunk);
    ::close(fd);
    // Any error text counts as a failed read, so callers must pass the string in empty.
    if (!error.empty()) {
        wipeText(text);
        return std::nullopt;
    }
    return text;
}

} // namespace

// Has three outcomes: a key, nothing with an error text, or nothing with an empty text when no
// file exists.
std::optional<StoredKey> loadStateFile(const std::string& path, std::string& error)
{
    std::optional<std::string> read = readPrivateFile(path, error);
    if (!read) {
        return std::nullopt;
    }
    std::string& text = *read;
    std::optional<StoredKey> stored;
    try {
        const json document = json::parse(text);
        // A missing "key" or "state" is read as an empty object, so its fields take their
        // defaults.
        std::optional<KeyConfig> config = configFromJson(document.value("key", json::object()), KeyConfig{});
        std::optional<KeyState> state = stateFromJson(document.value("state", json::object()));
        if (config && state) {
            stored = StoredKey{std::move(*config), std::move(*state)};
        } else {
            error = path + ": malformed key or state";
        }
    } catch (const json::exception& e) {
        // Catches text that is not JSON as well as the exceptions stateFromJson() lets through;
        // configFromJson() handles its own.
        error = path + ": " + e.what();
    }
    wipeText(text);
    return stored;
}

bool saveStateFile(const std::string& path, const StoredKey& key, std::string& error)
{
    const json document{{"version", kFormatVersion},
                        {"key", configToJson(key.config)},
                        {"state", secretStateJson(key.state)}};
    std::string text = document.dump(2);
    text += '\n';

    struct stat existing
    {
    };
    // The rename would replace whatever stands at the path, so anything but a regular file is
    // refused first. A missing file makes lstat fail and passes.
    if (::lstat(path.c_str(), &existing) == 0 && !S_ISREG(existing.st_mode)) {
        error = path + (S_ISLNK(existing.st_mode) ? ": is a symbolic link" : ": not a regular file");
        wipeText(text);
        return false;
    }
    // The temporary file sits in the same directory because rename() cannot cross file systems.
    // mkstemp puts the final name into this string, which the rename and the cleanup use.
    std::string temporary = path + ".XXXXXX";
    const int fd = ::mkstemp(temporary.data()); // mkstemp creates the file with mode 0600
    if (fd < 0) {
        error = path + ": " + std::strerror(errno);
        wipeText(text);
        return false;
    }
    std::size_t written = 0;
    // A write may take only part of the text: if 4096 of 5000 bytes go out, the next round sends
    // the remaining 904.
    while (written < text.size()) {
        const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        written += static_cast<std::size_t>(n);
    }
    // Must be worked out before the wipe, which sets text.size() to 0.
    const bool complete = written == text.size();
    wipeText(text);
    // Syncing comes before the rename, so that a crash cannot leave the final name on contents
    // that never reached the disk.
    const bool synced = complete && ::fchmod(fd, S_IRUSR | S_IWUSR) == 0 && ::fsync(fd) == 0;
    ::close(fd);
    // Until the rename succeeds the previous state file stays as it was; a failure removes only
    // the temporary one.
    if (!synced || ::rename(temporary.c_str(), path.c_str()) != 0) {
        error = path + ": " + std::strerror(errno);
        ::unlink(temporary.c_str());
        return false;
    }
    return true;
}

} // namespace sim
