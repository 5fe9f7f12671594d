// otpauth:// URIs.
#include "otpauth_uri.h"

#include "account_input.h"

#include <cctype>

namespace {

constexpr std::string_view kScheme = "otpauth://";

int hexValue(char c)
{
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    // The cast to unsigned char is needed because tolower is undefined for negative char values
    // other than EOF.
    const char lower = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower >= 'a' && lower <= 'f' ? lower - 'a' + 10 : -1;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b)
{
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

} // namespace

// Returns false on a cut-off or non-hex escape, with out holding what was decoded so far. A '+' is
// kept as it is, not turned into a space.
bool PercentDecode(std::string_view text, std::string& out)
{
    out.clear();
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        // Both digits must exist: "%4" has size 2 and fails on 2 >= 2, while "%41" passes and
        // gives 4 * 16 + 1 = 65, 'A'.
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
    // substr shortens to what is there, so a URI shorter than the scheme just compares unequal;
    // past this check, cutting off the scheme cannot go out of range.
    if (!equalsIgnoringCase(uri.substr(0, kScheme.size()), kScheme)) {
        error = "not an otpauth:// URI";
        return std::nullopt;
    }
    const std::string_view rest = uri.substr(kScheme.size());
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
    std::string label;
    // In "totp/Site:%20bob?secret=..." slash is 4 and question is 16, so 11 characters are
    // decoded. Without a '?' npos serves as the count and takes the rest.
    if (!PercentDecode(
            rest.substr(slash + 1, question == std::string_view::npos ? question : question - slash - 1),
            label)) {
        error = "the URI's label has a malformed escape";
        return std::nullopt;
    }
    // Searched after decoding, so an escaped colon (%3A) separates too. "Site: bob" gives issuer
    // "Site" and, with leading spaces skipped, name "bob".
    const std::size_t colon = label.find(':');
    if (colon == std::string::npos) {
        account.name = label;
    } else {
        account.issuer = label.substr(0, colon);
        const std::size_t nameStart = label.find_first_not_of(' ', colon + 1);
        account.name = nameStart == std::string::npos ? std::string() : label.substr(nameStart);
    }

    std::string_view query =
        question == std::string_view::npos ? std::string_view() : rest.substr(question + 1);
    while (!query.empty()) {
        const std::size_t end = query.find('&');
        const std::string_view pair = query.substr(0, end);
        // Moves past this pair before any work on it, so the loop ends even for empty pairs such
        // as those in "a=1&&b=2".
        query = end == std::string_view::npos ? std::string_view() : query.substr(end + 1);
        const std::size_t equals = pair.find('=');
        // Without '=' the whole pair is the key and its value is empty. Keys are compared without
        // decoding.
        const std::string_view key = pair.substr(0, equals);
        std::string value;
        if (!PercentDecode(equals == std::string_view::npos ? std::string_view() : pair.substr(equals + 1),
                           value)) {
            // The failed value may be part of a secret, and an earlier pair may have stored one
            // already, so both are wiped. The message names only the key.
            WipeString(value);
            WipeString(account.secret);
            error = "the URI's " + std::string(key) + " parameter has a malformed escape";
            return std::nullopt;
        }
        if (equalsIgnoringCase(key, "secret")) {
            // With a repeated secret the last one wins, and the earlier one is wiped before it is
            // replaced.
            WipeString(account.secret);
            account.secret = std::move(value);
        } else if (equalsIgnoringCase(key, "issuer")) {
            // Overrides an issuer taken from the label, even when this value is empty.
            account.issuer = std::move(value);
        } else if (equalsIgnoringCase(key, "algorithm")) {
            account.algorithm = std::move(value);
        } else if (equalsIgnoringCase(key, "digits")) {
            account.digits = std::move(value);
        } else if (equalsIgnoringCase(key, "period")) {
            account.period = std::move(value);
        }
    }
    // Covers both a missing parameter and "secret=" with nothing after it.
    if (account.secret.empty()) {
        error = "the URI has no secret";
        return std::nullopt;
    }
    return account;
}
