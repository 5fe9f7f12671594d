// The progress dialog with a scripted key: the prompts of each mode, its own close after the
// operation, the close mark's cancel, and answers that come after their dialog ended.
#include "device/device_access.h"
#include "device/result_codes.h"
#include "keypages/close_mark.h"
#include "keypages/key_page.h"
#include "keypages/key_wait_dialog.h"
#include "manage_fixture.h"
#include "ui/art/art.h"

#include <QKeyEvent>
#include <QtTest/qtestspontaneevent.h>

#include <array>
#include <atomic>
#include <latch>

namespace {

class KeyWaitDialogTest : public ManageFixture
{
protected:
    void TearDown() override
    {
        m_owner.reset();
        ManageFixture::TearDown();
    }

    std::unique_ptr<KeyWaitDialog> Dialog(KeyWaitMode mode, const QString& text = QString())
    {
        return std::make_unique<KeyWaitDialog>(mode, 1, text, *m_owner);
    }

    // Runs the dialog to its end, recording every prompt it showed.
    QStringList RunRecording(KeyWaitDialog& dialog)
    {
        QStringList prompts;
        QObject::connect(&dialog, &KeyWaitDialog::promptChanged,
                         [&prompts](const QString& p) { prompts << p; });
        m_driver.ThenIfShown<KeyWaitDialog>([](QWidget*) {}); // it closes by itself
        dialog.exec();
        return prompts;
    }

    // The page the dialogs belong to: its key service runs their operations.
    std::unique_ptr<KeyPage> m_owner = std::make_unique<KeyPage>(m_session, &m_keys, m_device, nullptr);
};

TEST_F(KeyWaitDialogTest, EachModeOpensWithItsCaptionAndPrompt)
{
    struct Case
    {
        KeyWaitMode mode;
        const char* caption;
        const char* prompt;
    };
    for (const Case& c :
         {Case{KeyWaitMode::Verify, "Verify Fingerprint", "Please touch the fingerprint sensor!"},
          Case{KeyWaitMode::Enroll, "Add fingerprint", "Please touch the fingerprint sensor!"},
          Case{KeyWaitMode::Reset, "Reset", "Please press the button!"},
          Case{KeyWaitMode::SetPin, "Set PIN", "Please touch the fingerprint sensor!"}}) {
        auto dialog = Dialog(c.mode);
        EXPECT_EQ(dialog->Caption(), c.caption);
        EXPECT_EQ(dialog->Prompt(), c.prompt);
        EXPECT_EQ(dialog->Image(), ArtId::TouchKeyPicture);
        EXPECT_EQ(dialog->Result(), -1);
    }
}

struct VerifyCase
{
    const char* name;
    int result;
    int retries;
    const char* prompt;
    int image;
    int outcome;
};

class VerifyPromptTest : public KeyWaitDialogTest, public ::testing::WithParamInterface<VerifyCase>
{
};

TEST_P(VerifyPromptTest, ShowsTheAnswerThenCloses)
{
    const VerifyCase& c = GetParam();
    m_device->verify = [&c](std::uint8_t* token, int* retries) {
        std::fill(token, token + kPinTokenSize, std::uint8_t{0x5A});
        *retries = c.retries;
        return c.result;
    };
    auto dialog = Dialog(KeyWaitMode::Verify);
    const QStringList prompts = RunRecording(*dialog);
    EXPECT_EQ(prompts, QStringList{QString::fromLatin1(c.prompt)});
    EXPECT_EQ(dialog->Image(), c.image);
    EXPECT_EQ(dialog->Result(), c.outcome);
    const std::uint8_t expected = c.outcome == 0 ? 0x5A : 0;
    for (std::uint8_t byte : dialog->Token()) {
        EXPECT_EQ(byte, expected);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Answers, VerifyPromptTest,
    ::testing::Values(
        VerifyCase{"Recognised", 0, 0, "Fingerprint Verified!", ArtId::FingerprintDone, 0},
        VerifyCase{"NotRecognised", kResultFingerNotRecognised, 2,
                   "Fingerprint is incorrect.\nYou have 2 times left.", ArtId::FingerprintFailed, 1},
        VerifyCase{"TimedOut", kResultUserActionTimedOut, 0, "Time out!", ArtId::FingerprintFailed, -1},
        VerifyCase{"Failed", kResultProtocolError, 0, "Operation failed!", ArtId::FingerprintFailed, 1}),
    [](const ::testing::TestParamInfo<VerifyCase>& info) { return std::string(info.param.name); });

// The legacy family reports its status byte: four samples, then the enrolment's end.
TEST_F(KeyWaitDialogTest, EnrolmentPromptsFollowTheSamplesOfALegacyKey)
{
    // The poller stops after the fourth sample; the enrolment then returns.
    // 0xE0: busy; 0x80: a sample taken; 0x04: waiting for the finger again.
    const std::vector<std::uint8_t> progress = {0xE0, 0x80, 0x04, 0x80, 0x04, 0x80, 0x04, 0x80};
    std::atomic<std::size_t> next{0};
    std::atomic<bool> done{false};
    m_device->enrollProgress = [&] {
        const std::size_t at = next++;
        if (at + 1 >= progress.size()) {
            done = true;
        }
        return progress[std::min(at, progress.size() - 1)];
    };
    m_device->enroll = [&done] {
        // Bounded, so that a poller that stops early fails the test instead of hanging it.
        for (int i = 0; i < 1000 && !done.load(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return 0;
    };
    auto dialog = Dialog(KeyWaitMode::Enroll, "thumb");
    const QStringList prompts = RunRecording(*dialog);
    EXPECT_EQ(prompts,
              (QStringList{"Great,touch the sensor 3 more times!", "Please touch the fingerprint sensor!",
                           "Great,touch the sensor 2 more times!", "Please touch the fingerprint sensor!",
                           "Great,touch the sensor 1 more time!", "Please touch the fingerprint sensor!",
                           "Please touch the fingerprint sensor!", "All Set!"}));
    EXPECT_EQ(dialog->Result(), 0);
}

TEST_F(KeyWaitDialogTest, AnEnrolmentTimeOutLeavesNoOutcome)
{
    m_device->enroll = [] { return kResultUserActionTimedOut; };
    auto dialog = Dialog(KeyWaitMode::Enroll, "thumb");
    const QStringList prompts = RunRecording(*dialog);
    EXPECT_EQ(prompts.last(), "Time out!");
    EXPECT_EQ(dialog->Result(), -1);
}

TEST_F(KeyWaitDialogTest, ResetClosesAsSoonAsTheKeyAnswers)
{
    m_device->reset = [] { return kResultResetNotAllowed; };
    auto dialog = Dialog(KeyWaitMode::Reset);
    QElapsedTimer timer;
    timer.start();
    const QStringList prompts = RunRecording(*dialog);
    EXPECT_LT(timer.elapsed(), KeyWaitDialog::kResultShownMs) << "no pause to show a result";
    EXPECT_TRUE(prompts.isEmpty());
    EXPECT_EQ(dialog->Result(), kResultResetNotAllowed);
}

TEST_F(KeyWaitDialogTest, EnterEscapeAndTheWindowManagerDoNotCloseIt)
{
    Gate gate;
    m_device->reset = [&gate] {
        gate.Wait();
        return 0;
    };
    auto dialog = Dialog(KeyWaitMode::Reset);
    bool stillOpen = false;
    m_driver.Then([&](QWidget* shown) {
        QTest::keyClick(shown, Qt::Key_Escape);
        QTest::keyClick(shown, Qt::Key_Return);
        // As the window system sends it (sendEvent would clear the spontaneous mark).
        QCloseEvent fromWindowManager;
        QSpontaneKeyEvent::setSpontaneous(&fromWindowManager);
        QCoreApplication::instance()->notify(shown, &fromWindowManager);
        stillOpen = shown->isVisible();
        gate.Open();
    });
    dialog->exec();
    EXPECT_TRUE(stillOpen);
    EXPECT_EQ(dialog->Result(), 0);
}

struct CloseMarkCase
{
    const char* name;
    KeyWaitMode mode;
    int cancelMode;
};

class CloseMarkTest : public KeyWaitDialogTest, public ::testing::WithParamInterface<CloseMarkCase>
{
};

// The close mark cancels the operation at the key it runs on and ends the dialog at once,
// even while the key never answers; the key's late answer is then discarded.
TEST_P(CloseMarkTest, EndsTheDialogAtOnceAndDiscardsTheLateAnswer)
{
    const CloseMarkCase& c = GetParam();
    Gate gate;
    std::atomic<bool> returned{false};
    m_device->enroll = [&] {
        gate.Wait();
        returned = true;
        return 0;
    };
    m_device->verify = [&](std::uint8_t* token, int*) {
        gate.Wait();
        std::fill(token, token + kPinTokenSize, std::uint8_t{0x5A});
        returned = true;
        return 0;
    };
    auto dialog = Dialog(c.mode, "thumb");
    bool closedAtOnce = false;
    m_driver.Then([&](QWidget* shown) {
        auto* mark = ChildOf<CloseMark>(shown, "closeMark");
        ASSERT_NE(mark, nullptr);
        EXPECT_EQ(mark->accessibleName(), "Close");
        // The operation has reached the key before it is cancelled.
        ASSERT_TRUE(WaitUntil([&] { return gate.Waiting() == 1; }));
        QTest::mouseClick(mark, Qt::LeftButton);
        closedAtOnce = !shown->isVisible();
    });
    EXPECT_EQ(dialog->exec(), QDialog::Rejected);
    EXPECT_TRUE(closedAtOnce) << "the dialog waited for the key";
    ASSERT_TRUE(WaitUntil([&] { return m_device->cancelCalls == 1; }));
    EXPECT_EQ(m_device->lastCancelMode, c.cancelMode);
    gate.Open();
    ASSERT_TRUE(WaitUntil([&] { return returned.load(); }));
    // The answer comes through the service after the call returned.
    QFuture<void> after = m_keys.Ask<void>([](DeviceHandle) {});
    ASSERT_TRUE(WaitUntil([&] { return after.isFinished(); }));
    QTest::qWait(20);
    EXPECT_EQ(dialog->Result(), -1);
    EXPECT_EQ(dialog->Token(), UserToken{});
    EXPECT_EQ(dialog->Prompt(), "Please touch the fingerprint sensor!");
}

INSTANTIATE_TEST_SUITE_P(Modes, CloseMarkTest,
                         ::testing::Values(CloseMarkCase{"Enroll", KeyWaitMode::Enroll, kCancelEnrollment},
                                           CloseMarkCase{"Verify", KeyWaitMode::Verify, kCancelVerification}),
                         [](const ::testing::TestParamInfo<CloseMarkCase>& info) {
                             return std::string(info.param.name);
                         });

// An operation whose dialog has gone reaches neither the dialog nor the outcome: the dialog is
// destroyed while the key still holds the reset, then the key answers.
TEST_F(KeyWaitDialogTest, AnAnswerThatOutlivesItsDialogNeverTouchesIt)
{
    Gate gate;
    std::atomic<bool> returned{false};
    m_device->reset = [&] {
        gate.Wait();
        returned = true;
        return 0;
    };
    auto dialog = Dialog(KeyWaitMode::Reset);
    m_driver.Then([&gate](QWidget* shown) {
        ASSERT_TRUE(WaitUntil([&gate] { return gate.Waiting() == 1; }));
        shown->close();
    });
    dialog->exec();
    EXPECT_EQ(dialog->Result(), -1);
    dialog.reset();
    gate.Open();
    ASSERT_TRUE(WaitUntil([&] { return returned.load(); }));
    QTest::qWait(50); // any answer it might have sent comes up now
}

// A reset or a new PIN goes on at the key after its dialog was closed: the key's answer, which
// comes once the dialog has gone, reaches the owner's late answer. An operation whose dialog
// ended before its turn never reached the key and has none.
TEST_F(KeyWaitDialogTest, AnOperationClosedAtTheKeyAnswersItsOwnerLate)
{
    for (const KeyWaitMode mode : {KeyWaitMode::Reset, KeyWaitMode::SetPin}) {
        SCOPED_TRACE(mode == KeyWaitMode::Reset ? "reset" : "set PIN");
        Gate gate;
        m_device->reset = [&gate] {
            gate.Wait();
            return kResultOk;
        };
        m_device->setPin = [&gate] {
            gate.Wait();
            return kResultOk;
        };
        std::vector<int> late;
        auto dialog = Dialog(mode, "24680");
        dialog->SetLateAnswer([&late](int result) { late.push_back(result); });
        m_driver.Then([&gate](QWidget* shown) {
            ASSERT_TRUE(WaitUntil([&gate] { return gate.Waiting() == 1; }));
            ClickOn(shown, "closeMark");
        });
        EXPECT_EQ(dialog->exec(), QDialog::Rejected);
        EXPECT_TRUE(dialog->EndedWhileAtKey());
        EXPECT_EQ(dialog->Result(), -1);
        dialog.reset();
        gate.Open();
        ASSERT_TRUE(WaitUntil([&late] { return !late.empty(); }));
        EXPECT_EQ(late, std::vector<int>{kResultOk});
    }

    // Queued behind another request when it is closed.
    std::latch started{1};
    Gate ahead;
    QFuture<void> before = m_keys.Ask<void>([&](DeviceHandle) {
        started.count_down();
        ahead.Wait();
    });
    started.wait();
    std::vector<int> late;
    auto dialog = Dialog(KeyWaitMode::Reset);
    dialog->SetLateAnswer([&late](int result) { late.push_back(result); });
    m_driver.Then([](QWidget* shown) { ClickOn(shown, "closeMark"); });
    dialog->exec();
    EXPECT_FALSE(dialog->EndedWhileAtKey());
    ahead.Open();
    QFuture<void> after = m_keys.Ask<void>([](DeviceHandle) {});
    ASSERT_TRUE(WaitUntil([&] { return before.isFinished() && after.isFinished(); }));
    QTest::qWait(20); // an answer it might have sent comes up now
    EXPECT_TRUE(late.empty());
}

// A dialog closed while its operation still queued behind another request: the operation
// never reaches the key, so nothing waits there for a finger nobody is asked for.
TEST_F(KeyWaitDialogTest, AnOperationWhoseDialogEndedBeforeItsTurnNeverRuns)
{
    std::atomic<int> verifies{0};
    m_device->verify = [&](std::uint8_t*, int*) {
        ++verifies;
        return 0;
    };
    std::latch started{1};
    Gate gate;
    QFuture<void> before = m_keys.Ask<void>([&](DeviceHandle) {
        started.count_down();
        gate.Wait();
    });
    started.wait();
    auto dialog = Dialog(KeyWaitMode::Verify);
    m_driver.Then([](QWidget* shown) { ClickOn(shown, "closeMark"); });
    EXPECT_EQ(dialog->exec(), QDialog::Rejected);
    gate.Open();
    QFuture<void> after = m_keys.Ask<void>([](DeviceHandle) {});
    ASSERT_TRUE(WaitUntil([&] { return before.isFinished() && after.isFinished(); }));
    EXPECT_EQ(verifies, 0);
    EXPECT_EQ(m_device->cancelCalls, 0) << "nothing ran that needed cancelling";
    EXPECT_EQ(dialog->Result(), -1);
}

// The outcome's pause ends with the close mark; the key then leaves and another arrives whose
// enrolment must run to its end: nothing of the first dialog reaches it.
TEST_F(KeyWaitDialogTest, ClosingDuringTheOutcomeLeavesTheNextKeysEnrolmentAlone)
{
    m_device->forwardFingers = true;
    PlugKey({.fingerprintSensor = true, .bioMode = true});
    auto first = Dialog(KeyWaitMode::Enroll);
    QObject::connect(
        first.get(), &KeyWaitDialog::promptChanged, first.get(), [&first](const QString& prompt) {
            if (prompt == "All Set!") {
                QTimer::singleShot(0, first.get(), [&first] { ClickOn(first.get(), "closeMark"); });
            }
        });
    m_driver.ThenIfShown<KeyWaitDialog>([](QWidget*) {});
    EXPECT_EQ(first->exec(), QDialog::Rejected);
    ASSERT_EQ(first->Result(), 0);
    ASSERT_EQ(m_key->Fingerprints().size(), 1u);

    CloseDevice(m_session.CurrentDevice());
    m_session.SetCurrentDevice(kNoDevice);
    m_session.ClearInfo();
    // The next key's user takes a moment per touch, so its enrolment is still running when
    // anything the first dialog left behind would land.
    PlugKey({.fingerprintSensor = true, .bioMode = true, .userDelayMs = KeyWaitDialog::kResultShownMs / 4});
    auto second = Dialog(KeyWaitMode::Enroll);
    const QStringList prompts = RunRecording(*second);
    EXPECT_EQ(second->Result(), 0) << prompts.join(" | ").toStdString();
    EXPECT_EQ(prompts.last(), "All Set!");
    EXPECT_EQ(m_key->Fingerprints().size(), 1u);
}

// As above on one key: the outcome's pause ends with the close mark, and the same key's next
// enrolment runs to its end.
TEST_F(KeyWaitDialogTest, ClosingDuringTheOutcomeLeavesTheSameKeysNextEnrolmentAlone)
{
    m_device->forwardFingers = true;
    // The user takes a moment per touch, so the next enrolment is still running when anything
    // the first dialog left behind would land.
    PlugKey({.pin = "1234",
             .fingerprintSensor = true,
             .bioMode = true,
             .userDelayMs = KeyWaitDialog::kResultShownMs / 4});
    // With a PIN, each enrolment after the first needs the PIN's token.
    std::array<std::uint8_t, kPinTokenSize> token{};
    ASSERT_EQ(::GetPinToken(m_session.CurrentDevice(), "1234", token.data()), kResultOk);
    auto first = Dialog(KeyWaitMode::Enroll);
    first->SetToken(token.data());
    QObject::connect(
        first.get(), &KeyWaitDialog::promptChanged, first.get(), [&first](const QString& prompt) {
            if (prompt == "All Set!") {
                QTimer::singleShot(0, first.get(), [&first] { ClickOn(first.get(), "closeMark"); });
            }
        });
    m_driver.ThenIfShown<KeyWaitDialog>([](QWidget*) {});
    EXPECT_EQ(first->exec(), QDialog::Rejected);
    ASSERT_EQ(first->Result(), 0);
    ASSERT_EQ(m_key->Fingerprints().size(), 1u);

    auto second = Dialog(KeyWaitMode::Enroll);
    second->SetToken(token.data());
    const QStringList prompts = RunRecording(*second);
    EXPECT_EQ(second->Result(), 0) << prompts.join(" | ").toStdString();
    EXPECT_EQ(prompts.last(), "All Set!");
    EXPECT_EQ(m_key->Fingerprints().size(), 2u);
    EXPECT_EQ(m_device->cancelCalls, 0) << "nothing ran that needed cancelling";
}

} // namespace
