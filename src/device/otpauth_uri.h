// Accounts given as otpauth:// URIs, as authenticator QR codes carry them: the one parser of
// them.
#pragma once

#include <optional>
#include <string>
#include <string_view>

struct OtpAuthAccount
{
    bool timeBased = true; // otpauth://totp/... ; hotp is event-based
    std::string issuer;
    std::string name;
    std::string secret; // Base32 text as the URI gives it; the caller wipes it
    std::string algorithm = "SHA1";
    std::string digits = "6";
    std::string period = "30";
    std::string counter = "0"; // event-based accounts only
};

// Reads otpauth://TYPE/LABEL?PARAMETERS[#FRAGMENT]: the label "Issuer:Name" or "Name",
// percent-decoded (RFC 3986) and UTF-8; a non-empty issuer parameter wins over the label's
// prefix. Values are returned as text for the caller's own checks. An error text (never
// holding the secret) is set when the URI is not of this form. No copy of the secret is left
// behind on failure.
std::optional<OtpAuthAccount> ParseOtpAuthUri(std::string_view uri, std::string& error);

// Whether text starts with the otpauth:// scheme (any case).
bool HasOtpAuthScheme(std::string_view text);

// Decodes %XX escapes into out; false when an escape is malformed.
bool PercentDecode(std::string_view text, std::string& out);

// A payload that is not an account URI but carries a "secret" query parameter (at the start,
// or after "?" or "&"): its percent-decoded value up to the next "&". None when there is no
// such parameter, or its value is empty or malformed, and for any otpauth:// text: an account
// URI is taken whole or refused, never read for its secret alone.
std::optional<std::string> FindSecretParameter(std::string_view payload);

// The settings of an account URI in the add command's representation.
struct OtpAuthSettings
{
    int otpType = 1;           // kOtpTypeTotp, or 0 for an event-based account
    int algorithm = 1;         // kAlgorithmSha1 or kAlgorithmSha256
    unsigned period = 30;      // 30 or 60; 1 for an event-based account
    unsigned digits = 6;       // 6 or 8
    bool counterReset = false; // an event-based URI whose counter is not 0: the key starts at 0
};

// Checks the URI's type, algorithm, digits and period against what the key's accounts
// handle (SHA1/SHA256, 6/8 digits, 30/60 seconds). False with an error naming the
// refused value; settings are then left as they were.
bool ReadOtpAuthSettings(const OtpAuthAccount& account, OtpAuthSettings& settings, std::string& error);
