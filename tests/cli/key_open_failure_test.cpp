// A key that is listed but refuses to open: the tool says why, with the fix for a missing
// permission, and ends with a status a script can tell apart.
#include "cli/exit_codes.h"
#include "cli/key_session.h"
#include "device/device_setup.h"
#include "device/result_codes.h"
#include "device_access/fake_hid.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

// Makes a fake key fail to open with a chosen error code and checks what KeySession reports: the
// exit status, the text on the error stream and the missing handle. Each row at the end of the
// file pairs one error code with the status and the message fragments it must lead to.
struct OpenFailureCase
{
    int openError;
    int exitStatus;
    std::vector<std::string> told;
};

class KeyOpenFailure : public ::testing::TestWithParam<OpenFailureCase>
{
};

TEST_P(KeyOpenFailure, ExplainsAndEndsWithItsOwnStatus)
{
    auto backend = std::make_shared<fakehid::FakeBackend>();
    backend->plug("/dev/hidraw7", 0x349E, 0x0010, -1)->setOpenError(GetParam().openError);
    // The test keeps its own pointer to the backend so that it can read the recorded opens
    // afterwards.
    SetHidBackend(backend);

    KeySession session;
    std::ostringstream err;
    EXPECT_EQ(session.openOnCurrentBackend(Arguments{}, err), GetParam().exitStatus);
    EXPECT_EQ(session.handle(), kNoDevice);
    for (const std::string& text : GetParam().told) {
        EXPECT_NE(err.str().find(text), std::string::npos) << "missing \"" << text << "\" in:\n" << err.str();
    }
    // One entry means that the failed open was not tried again. This is an assertion because front
    // on an empty list is undefined.
    ASSERT_EQ(backend->opens().size(), 1u);
    EXPECT_EQ(backend->opens().front().first, "/dev/hidraw7");
}

// Only the denied permission has a status of its own; the other three share kExitKeyFailed and
// differ in their text alone.
INSTANTIATE_TEST_SUITE_P(
    Errors, KeyOpenFailure,
    ::testing::Values(OpenFailureCase{kResultAccessDenied,
                                      kExitNoPermission,
                                      {"permission denied (/dev/hidraw7)", "udevadm control --reload-rules",
                                       "udevadm trigger", "plug it in again"}},
                      OpenFailureCase{kResultSharingViolation, kExitKeyFailed, {"another program holds it"}},
                      OpenFailureCase{kResultFileNotFound, kExitKeyFailed, {"went away"}},
                      OpenFailureCase{
                          kResultGeneralFailure, kExitKeyFailed, {"could not be opened", "error 31"}}));

} // namespace
