// Accounts given as otpauth:// URIs, as authenticator QR codes carry them.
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
};

// Reads otpauth://TYPE/LABEL?PARAMETERS: the label "Issuer:Name" or "Name", percent-decoded;
// the issuer parameter wins over the label's. Values are returned as text for the add
// command's own checks. An error text is set when the URI is not of this form. No copy of
// the URI is left behind.
std::optional<OtpAuthAccount> ParseOtpAuthUri(std::string_view uri, std::string& error);

// Decodes %XX escapes into out; false when an escape is malformed.
bool PercentDecode(std::string_view text, std::string& out);
