// otpauth:// URIs.
#include "device/otpauth_uri.h"

#include "crypto/wiped_buffers.h"
#include "device/account_input.h"
#include "device/totp_store.h"

#include <cctype>
#include <cstdint>

namespace {

constexpr std::string_view kScheme = "otpauth://";
constexpr std::string_view kSecretKey = "secret=";
// A refused value is named in the message, but a garbage one is not repeated at length.
constexpr std::size_t kMaxNamedValueLength = 16;

// Gives 0 to 15, or -1 for a character that is no hex digit: 'F' is lowered to 'f' and gives 5 +
// 10 = 15.
int hexValue(char c)
{
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    // tolower is undefined for negative values, which a plain char above 0x7F may have, hence the
    // cast.
    const char lower = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower >= 'a' && lower <= 'f' ? lower - 'a' + 10 : -1;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b)
{
    // Comparing sizes first rules out a match on a mere prefix, and keeps the loop inside both
    // texts.
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    return true;
}

// Well-formed UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool isUtf8(std::string_view text)
{
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<std::uint8_t>(text[i]);
        std::size_t length = 0;
        std::uint32_t point = 0;
        // The lowest code point that needs a sequence of this length; anything below it is an
        // overlong form. C0 AF decodes to 0x2F, under 0x80, and is refused, while C3 A9 gives 0xE9
        // and passes.
        std::uint32_t smallest = 0;
        if (lead < 0x80) {
            ++i;
            continue;
        }
        if ((lead & 0xE0) == 0xC0) {
            length = 2, point = lead & 0x1F, smallest = 0x80;
        } else if ((lead & 0xF0) == 0xE0) {
            length = 3, point = lead & 0x0F, smallest = 0x800;
        } else if ((lead & 0xF8) == 0xF0) {
            length = 4, point = lead & 0x07, smallest = 0x10000;
        } else {
            // Continuation bytes without a lead, and bytes from 0xF8 up, end here.
            return false;
        }
        // Tested before the continuation bytes are read, so a sequence cut off by the end of the
        // text is refused and not read past.
        if (text.size() - i < length) {
            return false;
        }
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<std::uint8_t>(text[i + k]);
            if ((next & 0xC0) != 0x80) {
                return false;
            }
            point = (point << 6) | (next & 0x3F);
        }
        if (point < smallest || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF)) {
            return false;
        }
        i += length;
    }
    return true;
}

// A decimal number of at most nine digits; none for anything else.
std::optional<unsigned> decimal(std::string_view text)
{
    // Nine digits reach 999999999 at most, which fits 32 bits, so the sum below cannot overflow.
    // Leading zeros are accepted: "06" is 6.
    if (text.empty() || text.size() > 9) {
        return std::nullopt;
    }
    unsigned value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    return value;
}

std::string named(std::string_view value)
{
    // Text beyond 16 bytes is replaced by three dots, and the quotes make an empty value visible
    // in the message.
    std::string text(value.substr(0, kMaxNamedValueLength));
    if (value.size() > kMaxNamedValueLength) {
        text += "...";
    }
    return "\"" + text + "\"";
}

bool splitLabel(std::string_view encoded, OtpAuthAccount& account, std::string& error)
{
    std::string label;
    // Escapes are decoded before the colon is looked for, so %3A separates issuer and name just as
    // a literal colon does.
    if (!PercentDecode(encoded, label)) {
        error = "the URI's label has a malformed escape";
        return false;
    }
    if (!isUtf8(label)) {
        error = "the URI's label is not UTF-8 text";
        return false;
    }
    // Only the first colon splits; later ones stay in the name. "Example:%20alice" gives the
    // issuer "Example" and the name "alice".
    const std::size_t colon = label.find(':');
    if (colon == std::string::npos) {
        account.name = label;
        return true;
    }
    account.issuer = label.substr(0, colon);
    // Spaces after the colon are dropped, and a label with nothing else after it gives an empty
    // name.
    const std::size_t nameStart = label.find_first_not_of(' ', colon + 1);
    account.name = nameStart == std::string::npos ? std::string() : label.substr(nameStart);
    return true;
}

// Reads the query's parameters into account; false (secret wiped) on a malformed one.
bool readParameters(std::string_view query, OtpAuthAccount& account, std::string& error)
{
    while (!query.empty()) {
        const std::size_t end = query.find('&');
        const std::string_view pair = query.substr(0, end);
        // Each pass removes one pair with its '&', so the loop ends. An empty pair, as in
        // "a=1&&b=2", has an empty key, matches nothing below and is skipped like any unknown key.
        query = end == std::string_view::npos ? std::string_view() : query.substr(end + 1);
        const std::size_t equals = pair.find('=');
        // Without '=' the whole pair is the key and the value is empty.
        const std::string_view key = pair.substr(0, equals);
        std::string value;
        if (!PercentDecode(equals == std::string_view::npos ? std::string_view() : pair.substr(equals + 1),
                           value)) {
            // The value may hold the first part of a secret, decoded before the bad escape was
            // met.
            WipeString(value);
            error = "the URI's " + std::string(key.substr(0, kMaxNamedValueLength)) +
                    " parameter has a malformed escape";
            return false;
        }
        if (equalsIgnoringCase(key, "secret")) {
            // When the secret is given twice the last one counts, and the earlier one is wiped
            // before it is replaced.
            WipeString(account.secret);
            account.secret = std::move(value);
        } else if (equalsIgnoringCase(key, "issuer")) {
            if (!isUtf8(value)) {
                error = "the URI's issuer is not UTF-8 text";
                return false;
            }
            // An empty issuer parameter leaves the issuer from the label in place.
            if (!value.empty()) {
                account.issuer = std::move(value);
            }
        } else if (equalsIgnoringCase(key, "algorithm")) {
            // Unlike the issuer, an empty value here, or for the three keys below, does replace
            // the earlier text. ReadOtpAuthSettings then refuses it if the account's type uses
            // that setting.
            account.algorithm = std::move(value);
        } else if (equalsIgnoringCase(key, "digits")) {
            account.digits = std::move(value);
        } else if (equalsIgnoringCase(key, "period")) {
            account.period = std::move(value);
        } else if (equalsIgnoringCase(key, "counter")) {
            account.counter = std::move(value);
        }
    }
    return true;
}

} // namespace

bool HasOtpAuthScheme(std::string_view text)
{
    // For a text shorter than the scheme substr gives what there is, and the sizes then differ.
    return equalsIgnoringCase(text.substr(0, kScheme.size()), kScheme);
}

// Only %XX is decoded; a '+' stays a '+'. On false, out holds what was decoded up to the bad
// escape, so a caller handling a secret has to wipe it.
bool PercentDecode(std::string_view text, std::string& out)
{
    out.clear();
    // The output is never longer than the input, so appending does not reallocate. A reallocation
    // would leave a piece of a secret in freed memory, out of WipeString's reach.
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        // Two characters must follow the '%'. "%41" passes and gives 4 * 16 + 1 = 65, 'A'; "%4" is
        // refused.
        if (i + 2 >= text.size()) {
            return false;
        }
        const int high = hexValue(text[i + 1]);
        const int low = hexValue(text[i + 2]);
        if (high < 0 || low < 0) {
            return false;
        }
        out += static_cast<char>(high * 16 + low);
        i += 2;
    }
    return true;
}

std::optional<OtpAuthAccount> ParseOtpAuthUri(std::string_view uri, std::string& error)
{
    if (!HasOtpAuthScheme(uri)) {
        error = "not an otpauth:// URI";
        return std::nullopt;
    }
    std::string_view rest = uri.substr(kScheme.size());
    // The fragment goes first, so that a '/' or '?' inside it is not taken for a separator.
    rest = rest.substr(0, rest.find('#'));
    const std::size_t slash = rest.find('/');
    if (slash == std::string_view::npos) {
        error = "the URI has no label";
        return std::nullopt;
    }
    OtpAuthAccount account;
    const std::string_view type = rest.substr(0, slash);
    if (!equalsIgnoringCase(type, "totp") && !equalsIgnoringCase(type, "hotp")) {
        error = "the URI's type is neither totp nor hotp";
        return std::nullopt;
    }
    account.timeBased = equalsIgnoringCase(type, "totp");

    const std::size_t question = rest.find('?', slash);
    // In "totp/Ex:al?secret=AB" the slash is at 4 and the question mark at 10, so the label is the
    // 10 - 4 - 1 = 5 characters "Ex:al". Without a question mark the label runs to the end.
    const std::string_view label =
        rest.substr(slash + 1, question == std::string_view::npos ? question : question - slash - 1);
    const std::string_view query =
        question == std::string_view::npos ? std::string_view() : rest.substr(question + 1);
    // A later parameter can fail after the secret has been stored, so the secret is wiped here for
    // both steps.
    if (!splitLabel(label, account, error) || !readParameters(query, account, error)) {
        WipeString(account.secret);
        return std::nullopt;
    }
    // A missing secret parameter and an empty one both end here.
    if (account.secret.empty()) {
        error = "the URI has no secret";
        return std::nullopt;
    }
    return account;
}

std::optional<std::string> FindSecretParameter(std::string_view payload)
{
    // Full URIs are left to ParseOtpAuthUri, which also reads the other parameters.
    if (HasOtpAuthScheme(payload)) {
        return std::nullopt;
    }
    for (std::size_t at = payload.find(kSecretKey); at != std::string_view::npos;
         at = payload.find(kSecretKey, at + 1)) {
        // The match must open the payload or follow '?' or '&'. In "mysecret=A&secret=B" the first
        // hit is preceded by 'y' and skipped, and the second gives "B". The key is matched in
        // lower case only.
        if (at != 0 && payload[at - 1] != '?' && payload[at - 1] != '&') {
            continue;
        }
        const std::string_view rest = payload.substr(at + kSecretKey.size());
        std::string secret;
        // The first genuine parameter decides: if it is empty or malformed, the search does not go
        // on to a later one.
        if (!PercentDecode(rest.substr(0, rest.find('&')), secret) || secret.empty()) {
            WipeString(secret);
            return std::nullopt;
        }
        return secret;
    }
    return std::nullopt;
}

bool ReadOtpAuthSettings(const OtpAuthAccount& account, OtpAuthSettings& settings, std::string& error)
{
    // Filled separately and copied out at the end, so settings keeps its old content when anything
    // is refused.
    OtpAuthSettings read;
    if (equalsIgnoringCase(account.algorithm, "SHA1")) {
        read.algorithm = kAlgorithmSha1;
    } else if (equalsIgnoringCase(account.algorithm, "SHA256")) {
        read.algorithm = kAlgorithmSha256;
    } else {
        error = "the algorithm " + named(account.algorithm) + " is not supported (SHA1 or SHA256)";
        return false;
    }
    const std::optional<unsigned> digits = decimal(account.digits);
    if (!digits || (*digits != 6 && *digits != 8)) {
        error = "codes of " + named(account.digits) + " digits are not supported (6 or 8)";
        return false;
    }
    read.digits = *digits;
    if (account.timeBased) {
        const std::optional<unsigned> period = decimal(account.period);
        if (!period || (*period != 30 && *period != 60)) {
            error = "a period of " + named(account.period) + " seconds is not supported (30 or 60)";
            return false;
        }
        read.otpType = kOtpTypeTotp;
        read.period = *period;
    } else {
        const std::string& counter = account.counter;
        // The counter is checked but not converted, so its number of digits is not limited.
        if (counter.empty() || counter.find_first_not_of("0123456789") != std::string::npos) {
            error = "the counter " + named(counter) + " is not a number";
            return false;
        }
        read.otpType = 0;
        read.period = 1;
        // Any digit other than 0 sets the flag: "000" leaves it false and "10" makes it true.
        read.counterReset = counter.find_first_not_of('0') != std::string::npos;
    }
    settings = read;
    return true;
}
