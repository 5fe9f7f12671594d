// Tidying and checking a typed secret; the random seed.
#include "device/account_input.h"

#include "crypto/crypto_facade.h"
#include "crypto/wiped_buffers.h"
#include "device/result_codes.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

void NormaliseSecret(std::string& secret)
{
    std::erase_if(secret, [](char c) { return c == ' ' || c == '\t'; });
    // An explicit ASCII range keeps the result independent of the locale and leaves the bytes of
    // other UTF-8 characters alone for CheckSecret to refuse.
    for (char& c : secret) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
}

AccountRoomCheck CheckAccountRoom(std::size_t issuerBytes, std::size_t nameBytes,
                                  std::size_t secretCharacters)
{
    // Rounds down: 103 characters give 515 / 8 = 64 bytes and still fit, while 104 give 65 and do
    // not.
    const std::size_t secretBytes = Base32DecodedSize(secretCharacters);
    if (issuerBytes > kAccountTextLimit) {
        return {AccountRoom::IssuerTooLong, issuerBytes, kAccountTextLimit};
    }
    if (nameBytes > kAccountTextLimit) {
        return {AccountRoom::NameTooLong, nameBytes, kAccountTextLimit};
    }
    if (secretBytes > kSecretByteLimit) {
        return {AccountRoom::SecretTooLong, secretBytes, kSecretByteLimit};
    }
    // Parts that each pass can still fail together: 64 + 64 + 64 is 192, over the limit of 166.
    const std::size_t record = issuerBytes + nameBytes + secretBytes;
    if (record > kAccountRecordLimit) {
        return {AccountRoom::RecordTooLong, record, kAccountRecordLimit};
    }
    return {AccountRoom::Fits, record, kAccountRecordLimit};
}

SecretCheck CheckSecret(std::string& secret)
{
    if (secret.empty()) {
        return SecretCheck::Empty;
    }
    // Only the trailing run goes, so "MZXW6===" becomes "MZXW6", while an "=" in the middle stays
    // and fails the alphabet check.
    const std::size_t end = secret.find_last_not_of('=');
    secret.erase(end == std::string::npos ? 0 : end + 1);
    // strchr also matches the terminating NUL of the alphabet, so a NUL inside the secret has to
    // be excluded by hand.
    const bool allBase32 = std::all_of(secret.begin(), secret.end(), [](char c) {
        return c != '\0' && std::strchr(kBase32Alphabet, c) != nullptr;
    });
    return allBase32 ? SecretCheck::Ok : SecretCheck::NotBase32;
}

int GenerateRandomSecret(char* text, std::size_t capacity)
{
    if (text == nullptr || capacity < kRandomSecretLength + 1) {
        return kResultInvalidArgument;
    }
    std::uint8_t random[kRandomSecretLength];
    const int result = CryptoRandom(random, sizeof random);
    if (result == kCryptoOk) {
        // 32 divides 256, so the low five bits of a uniform byte are uniform over the alphabet.
        static_assert(sizeof kBase32Alphabet - 1 == 32);
        for (std::size_t i = 0; i < kRandomSecretLength; ++i) {
            text[i] = kBase32Alphabet[random[i] & 0x1F];
        }
        text[kRandomSecretLength] = '\0';
    }
    // Runs on failure too: these bytes determine the secret, and the buffer may be partly filled.
    WipeMemory(random, sizeof random);
    return result;
}
