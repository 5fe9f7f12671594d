// Every result code has words, the same for the window and the tool; the codes people meet
// get words of their own rather than a general refusal.
#include "device/result_codes.h"
#include "device/result_text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(ResultTextTest, CodesPeopleMeetHaveTheirOwnWords)
{
    struct Case
    {
        int result;
        const char* words;
    };
    const Case cases[] = {
        {kResultOk, "success"},
        {kResultDeviceGone, "the key was unplugged"},
        {kResultFileNotFound, "the key is not plugged in"},
        {StatusWordResult(0x6A84), "the key is full"},
        {StatusWordResult(0x6A82), "no such account or fingerprint is stored on the key"},
        {kResultNothingStored, "nothing of that kind is stored on the key"},
        {StatusWordResult(0x6985), "the key cannot do that for this account"},
        {kResultCancelled, "cancelled"},
        {kResultUserActionTimedOut, "the key waited for its button or a finger in vain"},
        {kCtap2PinInvalid, "wrong PIN"},
        {kCtap2PinAuthInvalid, "the key no longer accepts the PIN given earlier; enter it again"},
        {kResultSemaphoreTimeout, "the key did not answer in time"},
        {kResultResetNotAllowed, "the key allows a reset only in the first seconds after it is plugged in"},
        {StatusWordResult(0x6D00), "the key refused the request"},
        {0x27, "the key refused the request"},
        {static_cast<int>(kCryptoResultBase | 0x12), "a cryptographic operation failed"},
        {kResultFramingError, "the key's reports were garbled"},
        {0x7777, "the key could not be reached"},
    };
    for (const Case& c : cases) {
        ASSERT_NE(DescribeResult(c.result), nullptr) << std::hex << c.result;
        EXPECT_STREQ(DescribeResult(c.result), c.words) << std::hex << c.result;
    }
}

// The transport's own "gone" code changes no comparison the pages make on the low 16 bits,
// and stays clear of the CTAP2 status bytes and the operating system's errors.
TEST(ResultTextTest, DeviceGoneIsACodeOfItsOwn)
{
    EXPECT_GT(kResultDeviceGone, 0xFF);
    EXPECT_NE(ResultLowWord(kResultDeviceGone), 0x6FF8);
    EXPECT_NE(ResultLowWord(kResultDeviceGone), 0x6FF9);
    EXPECT_STRNE(DescribeResult(kResultDeviceGone), DescribeResult(kResultTransportError));
}

} // namespace
