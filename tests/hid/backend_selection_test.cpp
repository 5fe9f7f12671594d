// Choosing a backend by name, and the hidapi backend on a machine without keys.
#include "hid/hid_backends.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace {

// Sorts a backend by what it does, so the tests need no type checks. None stands for a null
// pointer, the result of a refused selector.
enum class Kind
{
    None,
    Hidapi,
    Socket,
};

// The backends tell themselves apart by how they fail to open a missing path: hidapi finds
// no such file, the socket backend reaches no server.
Kind kindOf(const std::shared_ptr<hid::Backend>& backend)
{
    if (!backend) {
        return Kind::None;
    }
    std::unique_ptr<hid::Connection> connection;
    // Any result other than kErrFileNotFound counts as Socket, so a hidapi backend that failed
    // differently here would be taken for the socket one.
    const int result = backend->open("/nonexistent/hidraw", true, connection);
    return result == hid::kErrFileNotFound ? Kind::Hidapi : Kind::Socket;
}

struct SelectorCase
{
    const char* selector;
    Kind kind;
};

class BackendSelectorTest : public ::testing::TestWithParam<SelectorCase>
{
};

TEST_P(BackendSelectorTest, SelectorNamesTheBackend)
{
    // Each selector goes through both entry points, first as an argument and then through
    // KEYWARDEN_HID, and both must agree.
    EXPECT_EQ(kindOf(hid::CreateBackendFromSelector(GetParam().selector)), GetParam().kind)
        << GetParam().selector;

    ::setenv("KEYWARDEN_HID", GetParam().selector, 1);
    // EXPECT rather than ASSERT lets a mismatch still reach unsetenv, so the variable does not
    // leak into later tests.
    EXPECT_EQ(kindOf(hid::CreateBackendFromEnvironment()), GetParam().kind) << GetParam().selector;
    ::unsetenv("KEYWARDEN_HID");
}

INSTANTIATE_TEST_SUITE_P(Selectors, BackendSelectorTest,
                         ::testing::Values(SelectorCase{"", Kind::Hidapi},
                                           SelectorCase{"hidapi", Kind::Hidapi},
                                           SelectorCase{"unix:/nonexistent/k.sock", Kind::Socket},
                                           SelectorCase{"unix:", Kind::None},
                                           SelectorCase{"HIDAPI", Kind::None},
                                           SelectorCase{"tcp:localhost", Kind::None}));

TEST(BackendSelectorEnvironment, UnsetMeansHidapi)
{
    ::unsetenv("KEYWARDEN_HID");
    EXPECT_EQ(kindOf(hid::CreateBackendFromEnvironment()), Kind::Hidapi);
}

TEST(HidapiBackend, ListsTheHidrawNodesOfThisMachineWithoutError)
{
    std::size_t nodes = 0;
    // The rfind from position 0 is a prefix test: "hidraw0" adds 1, "myhidraw" adds 0.
    for (const auto& entry : std::filesystem::directory_iterator("/dev")) {
        nodes += entry.path().filename().string().rfind("hidraw", 0) == 0 ? 1 : 0;
    }
    auto backend = hid::CreateHidapiBackend();
    const auto interfaces = backend->list();
    // Without nodes both sides are 0. The counts match only while no device comes or goes during
    // the test.
    EXPECT_EQ(interfaces.size(), nodes);
    EXPECT_EQ(backend->list().size(), nodes) << "a second look agrees";
    for (const auto& info : interfaces) {
        EXPECT_TRUE(backend->exists(info.path)) << info.path;
    }
    EXPECT_FALSE(backend->exists("/dev/hidraw-none"));
}

} // namespace
