// Account URIs as a QR code, a paste or a command line may carry them.
#include "device/otpauth_uri.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::string error;
    const std::optional<OtpAuthAccount> account = ParseOtpAuthUri(text, error);
    // Either an account with a secret, or a reason.
    if (account ? account->secret.empty() : error.empty()) {
        std::abort();
    }
    if (account) {
        OtpAuthSettings settings;
        if (!ReadOtpAuthSettings(*account, settings, error) && error.empty()) {
            std::abort();
        }
    }
    const std::optional<std::string> secret = FindSecretParameter(text);
    if (secret && secret->empty()) {
        std::abort();
    }
    return 0;
}
