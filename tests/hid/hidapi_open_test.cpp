// Opening a hidraw node through hidapi: a refusal keeps its reason, so that the window and the
// tool can tell a missing permission from a key that is busy or gone.
#include "hid/hid_backends.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

namespace {

int g_refusal = 0;
std::string g_checkedPath;

int refuseWithChosenErrno(const char* path)
{
    g_checkedPath = path;
    return g_refusal;
}

struct RefusalCase
{
    int error;
    int expected;
};

class HidapiOpenRefusal : public ::testing::TestWithParam<RefusalCase>
{
};

TEST_P(HidapiOpenRefusal, ReportsTheReasonAndOpensNothing)
{
    g_refusal = GetParam().error;
    g_checkedPath.clear();
    auto backend = hid::CreateHidapiBackend(refuseWithChosenErrno);
    std::unique_ptr<hid::Connection> connection;
    EXPECT_EQ(backend->open("/dev/hidraw-test-node", true, connection), GetParam().expected);
    EXPECT_EQ(connection, nullptr);
    EXPECT_EQ(g_checkedPath, "/dev/hidraw-test-node");
}

INSTANTIATE_TEST_SUITE_P(Errors, HidapiOpenRefusal,
                         ::testing::Values(RefusalCase{EACCES, hid::kErrAccessDenied},
                                           RefusalCase{EPERM, hid::kErrAccessDenied},
                                           RefusalCase{ENOENT, hid::kErrFileNotFound},
                                           RefusalCase{ENODEV, hid::kErrFileNotFound},
                                           RefusalCase{EBUSY, hid::kErrSharingViolation},
                                           RefusalCase{EIO, hid::kErrGeneralFailure}));

} // namespace
