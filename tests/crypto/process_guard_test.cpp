#include "crypto/process_guard.h"

#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// In a child, so that the test runner itself stays dumpable for its own crash reports.
TEST(ProcessGuard, TheProcessIsNoLongerDumpable)
{
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const bool dumpableBefore = prctl(PR_GET_DUMPABLE, 0, 0, 0, 0) == 1;
        const bool guarded = MakeProcessUndumpable();
        const bool dumpableAfter = prctl(PR_GET_DUMPABLE, 0, 0, 0, 0) != 0;
        _exit(dumpableBefore && guarded && !dumpableAfter ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

} // namespace
