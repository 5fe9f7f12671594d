// The progress dialog with a scripted key: the prompts of each mode, its own close after the
// operation, the close mark's bounded wait, and workers that outlive their dialog.
#include "device/result_codes.h"
#include "keypages/close_mark.h"
#include "keypages/key_wait_dialog.h"
#include "manage_fixture.h"
#include "ui/art/art.h"

#include <QKeyEvent>
#include <QtTest/qtestspontaneevent.h>

#include <atomic>

namespace {

// Holds a scripted operation until released.
class Gate
{
public:
    void Wait() const
    {
        while (!m_open.load()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    void Open() { m_open = true; }

private:
    std::atomic<bool> m_open{false};
};

class KeyWaitDialogTest : public ManageFixture
{
protected:
    std::unique_ptr<KeyWaitDialog> Dialog(KeyWaitMode mode, const QString& text = QString())
    {
        return std::make_unique<KeyWaitDialog>(mode, 1, text, m_session, m_device, nullptr);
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

// The close mark cancels the operation and waits for each worker at most 1.2 seconds, even
// for one that never returns; the worker's late answer is then discarded.
TEST_F(KeyWaitDialogTest, TheCloseMarkEndsTheDialogWithinItsBounds)
{
    Gate gate;
    std::atomic<bool> returned{false};
    m_device->enroll = [&] {
        gate.Wait();
        returned = true;
        return 0;
    };
    auto dialog = Dialog(KeyWaitMode::Enroll, "thumb");
    qint64 closedAfter = -1;
    m_driver.Then([&](QWidget* shown) {
        auto* mark = ChildOf<CloseMark>(shown, "closeMark");
        ASSERT_NE(mark, nullptr);
        EXPECT_EQ(mark->accessibleName(), "Close");
        QElapsedTimer timer;
        timer.start();
        QTest::mouseClick(mark, Qt::LeftButton);
        closedAfter = timer.elapsed();
    });
    EXPECT_EQ(dialog->exec(), QDialog::Rejected);
    EXPECT_EQ(m_device->cancelCalls, 1);
    EXPECT_GE(closedAfter, 0);
    EXPECT_LE(closedAfter, 3 * 1200 + 500);
    gate.Open();
    ASSERT_TRUE(WaitUntil([&] { return returned.load(); }));
    EXPECT_EQ(dialog->Result(), -1);
}

// A worker whose dialog has gone reaches neither the dialog nor the outcome: the dialog is
// destroyed while the key still holds the reset, then the key answers.
TEST_F(KeyWaitDialogTest, AWorkerThatOutlivesItsDialogNeverTouchesIt)
{
    Gate gate;
    std::atomic<bool> returned{false};
    m_device->reset = [&] {
        gate.Wait();
        returned = true;
        return 0;
    };
    auto dialog = Dialog(KeyWaitMode::Reset);
    m_driver.Then([](QWidget* shown) { shown->close(); });
    dialog->exec();
    EXPECT_EQ(dialog->Result(), -1);
    dialog.reset();
    gate.Open();
    ASSERT_TRUE(WaitUntil([&] { return returned.load(); }));
    QTest::qWait(50); // any post it might have made comes up now
}

TEST(KeyWaitSharedTest, NothingPassesOnceEnded)
{
    QObject receiver;
    auto shared = std::make_shared<KeyWaitShared>(&receiver);
    std::atomic<int> ran{0};
    ASSERT_TRUE(shared->Post([&ran] { ++ran; }));
    shared->SetResult(7);
    std::thread worker([shared, &ran] {
        for (int i = 0; i < 200; ++i) {
            shared->Post([&ran] { ++ran; });
            shared->SetResult(i);
        }
    });
    shared->End();
    worker.join();
    const int resultAtEnd = shared->Result();
    // Posts queued before End are dropped when they come up after it.
    QCoreApplication::processEvents();
    EXPECT_EQ(ran, 0);
    EXPECT_FALSE(shared->Post([&ran] { ++ran; }));
    shared->SetResult(99);
    EXPECT_EQ(shared->Result(), resultAtEnd);
}

} // namespace
