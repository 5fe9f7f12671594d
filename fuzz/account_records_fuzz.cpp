// Account listings and code replies as a key may send them.
#include "device/account_records.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static TotpAccount accounts[kMaxTotpAccounts];
    ParseAccountStream(data, size, accounts, kMaxTotpAccounts);
    char code[kAccountCodeSize];
    ParseCodeReply(data, size, code, sizeof code);
    ParseTouchCodeReply(data, size, code, sizeof code);
    return 0;
}
