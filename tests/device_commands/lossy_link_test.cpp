// A link that drops or holds back some of the key's reports (a flaky hub, a key under load):
// every listing ends within its time limits and is either whole or an error, never a shorter
// list, and the key is usable again as soon as the link is sound.
#include "sim_key_fixture.h"

#include <chrono>
#include <set>
#include <string>

namespace {

constexpr int kAccounts = 20;
constexpr int kListings = 10;

class LossyLinkTest : public SimKeyTest
{
protected:
    sim::KeyState state() const override { return NumberedAccounts(kAccounts); }

    // The listing's result; on success every account must be there.
    int listWhole()
    {
        TotpAccountList list{};
        int count = -1;
        const int result = ListTotpAccounts(m_handle, &list, &count);
        if (result == kResultOk) {
            EXPECT_EQ(count, kAccounts) << "a listing that succeeds holds every account";
            std::set<std::string> names;
            for (int i = 0; i < list.count; ++i) {
                names.insert(list.accounts[i].name);
            }
            EXPECT_EQ(names.size(), static_cast<std::size_t>(kAccounts)) << "no account twice";
        }
        return result;
    }
};

TEST_P(LossyLinkTest, ListingsAreWholeOrErrorsAndEndInTime)
{
    sim::LinkFaults& faults = m_sim->hub().faults();
    faults.setSeed(20261215u + static_cast<unsigned>(kind()));
    faults.add({sim::FaultKind::Drop, 0.03});
    faults.add({sim::FaultKind::Hold, 0.03, 0, 0, 2500});
    int failed = 0;
    for (int i = 0; i < kListings; ++i) {
        const auto started = std::chrono::steady_clock::now();
        const int result = listWhole();
        const auto took = std::chrono::steady_clock::now() - started;
        EXPECT_LT(took, std::chrono::seconds(15)) << "listing " << i << " ended with " << result;
        EXPECT_NE(result, kResultDeviceGone);
        failed += result != kResultOk ? 1 : 0;
    }
    RecordProperty("failedListings", failed);

    faults.off();
    int result = listWhole();
    if (result != kResultOk) {
        result = listWhole(); // a report held back before the link healed may cost one more
    }
    EXPECT_EQ(result, kResultOk);
}

KW_BOTH_KINDS(LossyLinkTest);

} // namespace
