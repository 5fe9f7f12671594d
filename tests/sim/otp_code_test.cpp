// The key's codes against oathtool, a program written elsewhere: time-based codes for a
// table of secrets, algorithms, digit counts, periods and times, and counter-based ones.
#include "oathtool.h"
#include "sim/otp_code.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using sim::Bytes;
using sim::HashAlgorithm;

// Compares sim::otpCode with what oathtool prints for the same inputs. Each expected code is
// fetched first and its length asserted, because a failed run yields an empty string that would
// otherwise look like a wrong code. Time-based tests turn the time into a step with sim::timeStep
// before they call otpCode, while the counter-based test passes its counter directly.
std::string oathTotp(HashAlgorithm algorithm, const Bytes& secret, int digits, int period, std::uint64_t time)
{
    return simtest::oathtoolTotp(algorithm == HashAlgorithm::Sha256, secret, digits, period, time);
}

std::string oathHotp(const Bytes& secret, int digits, std::uint64_t counter)
{
    return simtest::oathtoolHotp(secret, digits, counter);
}

// Takes the length from std::string, so the terminating null does not become part of the secret.
Bytes textBytes(const char* text)
{
    return Bytes(text, text + std::string(text).size());
}

struct TotpCase
{
    const char* secret;
    HashAlgorithm algorithm;
    int digits;
    int period;
    std::uint64_t time;
};

TEST(OtpCode, TimeBasedCodesEqualOathtool)
{
    // 59 with period 30 and 29 with period 15 are both the last second of step 1, where rounding
    // up would give step 2. 20000000000 does not fit in 32 bits, and time 0 gives step 0.
    const TotpCase cases[] = {
        {"12345678901234567890", HashAlgorithm::Sha1, 6, 30, 59},
        {"12345678901234567890", HashAlgorithm::Sha1, 8, 30, 1111111109},
        {"12345678901234567890123456789012", HashAlgorithm::Sha256, 8, 30, 1234567890},
        {"12345678901234567890123456789012", HashAlgorithm::Sha256, 8, 60, 2000000000},
        {"a", HashAlgorithm::Sha1, 7, 60, 1700000000},
        {"a secret of exactly sixty-four bytes for the longest accepted!!", HashAlgorithm::Sha256, 6, 30,
         20000000000ULL},
        {"touch-demo-secret-01", HashAlgorithm::Sha1, 6, 15, 29},
        {"time step zero", HashAlgorithm::Sha256, 7, 30, 0},
    };
    for (const TotpCase& c : cases) {
        const Bytes secret = textBytes(c.secret);
        const std::string expected = oathTotp(c.algorithm, secret, c.digits, c.period, c.time);
        ASSERT_EQ(expected.size(), static_cast<std::size_t>(c.digits)) << "oathtool did not answer";
        EXPECT_EQ(sim::otpCode(c.algorithm, secret, sim::timeStep(c.time, c.period), c.digits), expected)
            << c.secret << " at " << c.time;
    }
}

TEST(OtpCode, CounterBasedCodesEqualOathtool)
{
    const Bytes secret = textBytes("counter-demo-secret!");
    // 4294967296 is 2^32: a counter cut to 32 bits would give the code of counter 0 there. 255 is
    // the last value that fits in one byte.
    for (std::uint64_t counter : {0ULL, 1ULL, 9ULL, 255ULL, 65536ULL, 4294967296ULL}) {
        const std::string expected = oathHotp(secret, 6, counter);
        ASSERT_EQ(expected.size(), 6u);
        EXPECT_EQ(sim::otpCode(HashAlgorithm::Sha1, secret, counter, 6), expected) << counter;
    }
}

TEST(OtpCode, ShortAndLongCodesAreTheSameTruncationAsEightDigits)
{
    // Codes are the truncated value modulo 10^digits: 4 digits are the tail of the 8-digit
    // code, and 10 digits end in it (the 31-bit value has at most 10 digits, led by 0-2).
    const Bytes secret = textBytes("12345678901234567890");
    for (std::uint64_t time : {59ULL, 1111111109ULL, 1234567890ULL, 2000000000ULL}) {
        const std::string eight = oathTotp(HashAlgorithm::Sha1, secret, 8, 30, time);
        ASSERT_EQ(eight.size(), 8u);
        const std::uint64_t step = sim::timeStep(time, 30);
        EXPECT_EQ(sim::otpCode(HashAlgorithm::Sha1, secret, step, 4), eight.substr(4));
        const std::string ten = sim::otpCode(HashAlgorithm::Sha1, secret, step, 10);
        ASSERT_EQ(ten.size(), 10u);
        EXPECT_EQ(ten.substr(2), eight);
        // The largest 31-bit value is 2147483647, so its first two digits are 21. Comparing as
        // text is enough because both sides have two digits.
        EXPECT_LE(ten.substr(0, 2), "21");
    }
}

} // namespace
