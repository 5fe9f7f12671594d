// Runs oathtool and reads the code it prints.
#include "oathtool.h"

#include <array>
#include <cstdio>

namespace simtest {

namespace {

// Builds an oathtool command line with the secret as hex, runs it through a pipe and returns the
// printed code without its line end. The TOTP and HOTP entry points differ only in the options
// they pass. When the pipe cannot be opened the result is an empty string, so a caller has to
// check the length before it compares codes.
std::string hexOf(const sim::Bytes& bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (std::uint8_t b : bytes) {
        text += digits[b >> 4];
        text += digits[b & 0x0F];
    }
    return text;
}

std::string run(const std::string& command)
{
    std::string output;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return output;
    }
    std::array<char, 128> buffer{};
    while (std::fgets(buffer.data(), buffer.size(), pipe) != nullptr) {
        output += buffer.data();
    }
    ::pclose(pipe);
    // fgets keeps the newline it reads, so "123456\n" has to be cut to "123456" before it can
    // equal a code.
    while (!output.empty() && (output.back() == '\n' || output.back() == '\r')) {
        output.pop_back();
    }
    return output;
}

} // namespace

std::string oathtoolTotp(bool sha256, const sim::Bytes& secret, int digits, int period,
                         std::uint64_t unixTime)
{
    return run(std::string("oathtool --totp=") + (sha256 ? "sha256" : "sha1") +
               " --digits=" + std::to_string(digits) + " --time-step-size=" + std::to_string(period) +
               "s --now=@" + std::to_string(unixTime) + " " + hexOf(secret));
}

std::string oathtoolHotp(const sim::Bytes& secret, int digits, std::uint64_t counter)
{
    return run("oathtool --hotp --digits=" + std::to_string(digits) +
               " --counter=" + std::to_string(counter) + " " + hexOf(secret));
}

} // namespace simtest
