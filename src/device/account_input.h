// What a user types for a new account, tidied and checked before the key sees it, and the
// random seed offered instead of a typed one.
#pragma once

#include <cstddef>
#include <string>

// The 32 characters a Base32 secret may use (padding aside).
inline constexpr char kBase32Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";

// Removes every space and tab and upper-cases ASCII letters, in place, so groups typed in
// lower case read as one upper-case secret.
void NormaliseSecret(std::string& secret);

enum class SecretCheck
{
    Ok,
    Empty,     // nothing typed
    NotBase32, // a character outside kBase32Alphabet once trailing "=" are gone
};

// Checks a normalised secret and drops its trailing "=" in place (the key receives the secret
// without padding; decoding is left to the device layer). An empty secret is reported before
// any padding is dropped, so a secret of only "=" passes here and the key's add refuses it.
SecretCheck CheckSecret(std::string& secret);

// What one account takes on the key: an issuer and a name of at most kAccountTextLimit bytes
// each (UTF-8), a secret of at most kSecretByteLimit bytes once decoded, and the three together
// at most kAccountRecordLimit bytes, all that the one sealed command adding an account carries
// besides its settings (AddTotpAccount refuses more).
inline constexpr std::size_t kAccountTextLimit = 64;
inline constexpr std::size_t kSecretByteLimit = 64;
inline constexpr std::size_t kAccountRecordLimit = 166;

// Bytes a Base32 secret of this many characters (padding dropped) decodes to.
inline constexpr std::size_t Base32DecodedSize(std::size_t characters)
{
    return characters * 5 / 8;
}

enum class AccountRoom
{
    Fits,
    IssuerTooLong,
    NameTooLong,
    SecretTooLong,
    RecordTooLong, // each fits, but not the three together
};

struct AccountRoomCheck
{
    AccountRoom room = AccountRoom::Fits;
    std::size_t size = 0;  // the bytes the part refused takes
    std::size_t limit = 0; // the most it may take
};

// Whether an account of these sizes fits the key; the first part that does not is named.
AccountRoomCheck CheckAccountRoom(std::size_t issuerBytes, std::size_t nameBytes,
                                  std::size_t secretCharacters);

// Length of a random secret: 32 Base32 characters are 20 bytes.
inline constexpr std::size_t kRandomSecretLength = 32;

// Writes kRandomSecretLength characters drawn uniformly from kBase32Alphabet with the system's
// cryptographic random source, then a NUL, into text (capacity bytes). Returns 0, 0x1001 when
// capacity is too small, or the random source's failure.
int GenerateRandomSecret(char* text, std::size_t capacity);
