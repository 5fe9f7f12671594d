// Account order on ICU's case folding, with no Qt, so the tool and the page share it.
#include "device/account_order.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace {

constexpr UChar32 kReplacement = 0xFFFD;

// Walks the folded code points of the issuer, then of the name. Bytes that are not UTF-8
// read as U+FFFD, as the page's conversion reads them.
class FoldedKey
{
public:
    explicit FoldedKey(const TotpAccount& account) : m_account(account) {}

    // The next folded code point; false at the end of the key.
    bool next(UChar32& point)
    {
        while (m_part < 2) {
            const char* text = m_part == 0 ? m_account.issuer : m_account.name;
            const auto length = static_cast<std::int32_t>(strnlen(text, kAccountTextSize));
            if (m_offset < length) {
                UChar32 raw = 0;
                U8_NEXT(reinterpret_cast<const std::uint8_t*>(text), m_offset, length, raw);
                point = u_foldCase(raw < 0 ? kReplacement : raw, U_FOLD_CASE_DEFAULT);
                return true;
            }
            ++m_part;
            m_offset = 0;
        }
        return false;
    }

private:
    const TotpAccount& m_account;
    int m_part = 0;
    std::int32_t m_offset = 0;
};

} // namespace

bool AccountSortsBefore(const TotpAccount& a, const TotpAccount& b)
{
    FoldedKey left(a);
    FoldedKey right(b);
    for (;;) {
        UChar32 l = 0;
        UChar32 r = 0;
        const bool hasLeft = left.next(l);
        const bool hasRight = right.next(r);
        if (!hasLeft || !hasRight) {
            return !hasLeft && hasRight;
        }
        if (l != r) {
            return l < r;
        }
    }
}

void SortAccounts(TotpAccount* accounts, int count)
{
    std::stable_sort(accounts, accounts + std::max(count, 0), AccountSortsBefore);
}

void SortAccounts(std::vector<TotpAccount>& accounts)
{
    std::stable_sort(accounts.begin(), accounts.end(), AccountSortsBefore);
}
