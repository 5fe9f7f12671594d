// The key-information and interfaces pages, the keyboard held for PIN boxes, and the names
// every page and dialog gives its controls.
#include "device/result_codes.h"
#include "held_answer.h"
#include "keypages/change_pin_dialog.h"
#include "keypages/fingerprint_name_dialog.h"
#include "keypages/fingerprints_page.h"
#include "keypages/hotp_slot_dialog.h"
#include "keypages/hotp_slot_page.h"
#include "keypages/interfaces_page.h"
#include "keypages/key_info_page.h"
#include "keypages/key_wait_dialog.h"
#include "keypages/picture_toggle.h"
#include "keypages/pin_entry_guard.h"
#include "keypages/pin_page.h"
#include "keypages/set_pin_dialog.h"
#include "keypages/verify_method_dialog.h"
#include "keypages/verify_pin_dialog.h"
#include "manage_fixture.h"
#include "platform/keyboard_grab.h"
#include "ui/art/art.h"

#include <QAbstractScrollArea>
#include <QAccessible>
#include <QWindow>

namespace {

// Drives the key pages and dialogs as real widgets over the fixture's session, key service and
// device double, and checks what they show and what they ask of the key. Controls are found by
// object name and clicked. Whatever will answer a modal dialog, a step queued in m_driver or
// SetNextAnswer, has to be in place before the action that opens it. Changes to the key finish
// asynchronously, so the tests wait on a condition before they read messages or call counts. The
// later tests swap in a recording keyboard grab and walk the child widgets of many windows for
// their names.
class KeyPagesTest : public ManageFixture
{
};

TEST_F(KeyPagesTest, KeyInformationShowsTheKeyOrAsksForOne)
{
    PlugKey({.modelId = 0x86010000});
    // Set before the page is built, so the check after show() proves that neither building nor
    // showing the page with a key present clears the code.
    m_autoType.Set("123456");
    KeyInfoPage page(m_session, m_autoType, nullptr);
    page.show();
    // Looks the label up on each call, so the same helper reads the current text both before and
    // after the key's information is cleared.
    const auto text = [&page](const char* name) { return ChildOf<QLabel>(&page, name)->text(); };
    EXPECT_TRUE(page.Present());
    EXPECT_EQ(text("modelLabel"), "R7M7-Bio");
    EXPECT_EQ(page.Picture(), ArtId::KeyBio);
    EXPECT_TRUE(text("firmwareLabel").startsWith("Firmware: "));
    EXPECT_EQ(text("serialLabel"), "SN: R7M7S0012345");
    EXPECT_FALSE(ChildOf(&page, "noKeyLabel")->isVisible());
    EXPECT_EQ(m_autoType.CodeToType(), "123456") << "showing the key leaves the hotkey alone";

    // Clearing the session's information stands for the key leaving. ShowPresence is then called
    // directly, so the test does not depend on any notification reaching the page.
    m_session.ClearInfo();
    page.ShowPresence();
    for (const char* name : {"modelLabel", "firmwareLabel", "serialLabel", "keyPicture"}) {
        EXPECT_FALSE(ChildOf(&page, name)->isVisible()) << name;
    }
    EXPECT_TRUE(ChildOf(&page, "noKeyLabel")->isVisible());
    EXPECT_EQ(text("noKeyLabel"), "Please insert your FIDO device.");
    EXPECT_TRUE(m_autoType.CodeToType().isEmpty()) << "without a key the hotkey types nothing";
}

class InterfacesPageTest : public ManageFixture
{
protected:
    // The key is plugged before the page is built, so the page starts from that key's state. With
    // the default options both toggles start on, so one click on a toggle means off.
    void OpenPage(const ManageKeyOptions& options = {})
    {
        PlugKey(options);
        m_page = std::make_unique<InterfacesPage>(m_session, m_keys, m_device, nullptr);
        m_page->show();
    }

    void TearDown() override
    {
        // The page was built on the fixture's session, key service and device, so it goes before
        // the base class tears those down.
        m_page.reset();
        ManageFixture::TearDown();
    }

    void Toggle(const char* name) { ClickOn(m_page.get(), name); }

    std::unique_ptr<InterfacesPage> m_page;
};

TEST_F(InterfacesPageTest, BothOffIsRefusedWithoutADeviceCall)
{
    OpenPage();
    Toggle("fidoToggle");
    Toggle("otpToggle");
    // The refusal is a modal message opened inside OnFinish, so its answer is queued first. The
    // zero call count below shows that the choice was turned down before anything was sent to the
    // device.
    MessageDialogBase::SetNextAnswer(QDialog::Accepted);
    m_page->OnFinish();
    EXPECT_EQ(TakeAnsweredMessages(), QStringList{"Set Device: Can't all be disabled!"});
    EXPECT_EQ(m_device->setInterfacesCalls, 0);
    EXPECT_FALSE(m_session.Reconfiguring());
}

// The switch is written while the monitor is held off, until its message is closed.
TEST_F(InterfacesPageTest, ASwitchIsWrittenWhileTheMonitorHoldsOff)
{
    OpenPage();
    Toggle("otpToggle");
    QString message;
    bool reconfiguringDuringMessage = false;
    // Runs while the result message is open. The flag is sampled before ReadMessage handles the
    // dialog, because the hold-off is expected to last only until the message is closed.
    m_driver.Then([&](QWidget* dialog) {
        reconfiguringDuringMessage = m_session.Reconfiguring();
        ReadMessage(message)(dialog);
    });
    m_page->OnFinish();
    // OnFinish may return before the switch is over, so the results are read only once the page
    // reports that it is no longer running.
    ASSERT_TRUE(WaitUntil([this] { return !m_page->SwitchRunning(); }));
    EXPECT_EQ(message, "Set Device: Set device successfully!");
    EXPECT_TRUE(reconfiguringDuringMessage);
    EXPECT_FALSE(m_session.Reconfiguring());
    // Both interfaces began on and only OTP was clicked off, so one bit, 0x02, remains set at the
    // key.
    EXPECT_EQ(m_key->InterfaceBits(), 0x02);
}

TEST_F(InterfacesPageTest, AFailedSwitchSaysSo)
{
    OpenPage();
    m_device->setInterfaces = [] { return -1; };
    Toggle("fidoToggle");
    MessageDialogBase::SetNextAnswer(QDialog::Accepted);
    m_page->OnFinish();
    ASSERT_TRUE(WaitUntil([this] { return !m_page->SwitchRunning(); }));
    EXPECT_EQ(TakeAnsweredMessages(), QStringList{"Set Device: Set device failed!"});
}

// Pending choices go when the page is shown again or the key's state is shown again; a
// repaint keeps them.
TEST_F(InterfacesPageTest, PendingChoicesAreDiscardedWhenThePageIsShownAgain)
{
    OpenPage();
    Toggle("fidoToggle");
    EXPECT_FALSE(m_page->FidoChoice());
    // repaint() paints synchronously, so the check after it already sees the effect of a paint,
    // without running the event loop.
    m_page->repaint();
    EXPECT_FALSE(m_page->FidoChoice()) << "a repaint keeps the click";
    m_page->hide();
    m_page->show();
    EXPECT_TRUE(m_page->FidoChoice());
    Toggle("otpToggle");
    // The second way to drop a choice: the page stays visible and is told directly, where the FIDO
    // click above was dropped by hide and show.
    m_page->DiscardPendingChoices();
    EXPECT_TRUE(m_page->OtpChoice());
    EXPECT_EQ(ChildOf(m_page.get(), "fidoToggle")->accessibleName(), "FIDO");
    EXPECT_EQ(ChildOf(m_page.get(), "otpToggle")->accessibleName(), "OATH OTP");
}

// A change a page asks of the key, held by the key until the test lets it answer.
enum class HeldChange
{
    Pin,
    Interfaces,
    HotpSecret,
};

struct HeldCase
{
    // Used as the suffix of the generated test's name, so it must be unique within the suite and
    // hold only letters, digits or underscores.
    const char* name;
    HeldChange change;
    const char* message; // shown once the key has answered
};

class HeldChangeTest : public ManageFixture, public ::testing::WithParamInterface<HeldCase>
{
};

// While the key works on a change the window keeps running, the button that asked for it
// stays disabled, and asking again does nothing; the answer then shows its usual message.
TEST_P(HeldChangeTest, TheWindowRunsWhileTheKeyWorks)
{
    const HeldCase& c = GetParam();
    PlugKey({.pin = "1234"});
    HeldAnswer held;
    std::unique_ptr<QWidget> page;
    // Declared after the page so that it is destroyed first. The page is its parent, and a parent
    // destroyed earlier would delete the dialog that this pointer still owns.
    std::unique_ptr<HotpSlotDialog> dialog;
    QAbstractButton* button = nullptr;
    // Each case below fills in the same set: the page, the button, a direct call to the button's
    // handler and a counter of device calls. The steps after the switch can then treat the three
    // changes alike.
    std::function<void()> askAgain;
    std::function<int()> calls;
    switch (c.change) {
    case HeldChange::Pin: {
        m_device->changePin = held.Script(kResultOk);
        auto* pinPage = new PinPage(m_session, m_keys, m_device, nullptr);
        page.reset(pinPage);
        // Queued now, but run only when the button click further down opens the change dialog. The
        // device's answer is scripted, so the current PIN typed here need not match the key's
        // "1234".
        m_driver.Then([](QWidget* change) {
            for (const char* box : {"currentPinEdit", "newPinEdit", "confirmPinEdit"}) {
                BoxOf(change, box)->setText("5678");
            }
            ClickOn(change, "submitButton");
        });
        button = ChildOf<QAbstractButton>(pinPage, "pinButton");
        askAgain = [pinPage] { pinPage->OnPinButton(); };
        calls = [this] { return m_device->changePinCalls.load(); };
        break;
    }
    case HeldChange::Interfaces: {
        m_device->setInterfaces = held.Script(kResultOk);
        auto* interfacesPage = new InterfacesPage(m_session, m_keys, m_device, nullptr);
        page.reset(interfacesPage);
        ClickOn(interfacesPage, "otpToggle");
        button = ChildOf<QAbstractButton>(interfacesPage, "finishButton");
        askAgain = [interfacesPage] { interfacesPage->OnFinish(); };
        calls = [this] { return m_device->setInterfacesCalls.load(); };
        break;
    }
    case HeldChange::HotpSecret:
        m_device->writeHotp = held.Script(kResultOk);
        page = std::make_unique<HotpSlotPage>(m_session, m_keys, m_device, nullptr);
        page->show();
        dialog = std::make_unique<HotpSlotDialog>(m_session, m_keys, m_device, page.get());
        m_driver.Then([](QWidget*) {}); // the dialog stays open
        dialog->show();
        BoxOf(dialog.get(), "secretEdit")->setText("JBFHX9CSUMMI2IFV");
        button = ChildOf<QAbstractButton>(dialog.get(), "writeButton");
        askAgain = [&dialog] { dialog->OnWrite(); };
        calls = [this] { return m_device->writeHotpCalls.load(); };
        break;
    }
    ASSERT_NE(button, nullptr);
    page->show();
    int ticks = 0;
    // A timer fires only while the event loop runs, so its ticks measure whether the window is
    // still being served.
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&ticks] { ++ticks; });
    tick.start(5);
    MessageDialogBase::SetNextAnswer(QDialog::Accepted);
    button->click();

    ASSERT_TRUE(WaitUntil([&] { return held.Reached(); }));
    // Ticks from before the key was reached prove nothing, so counting starts here. If 3 had
    // passed by then, the wait ends at 8, about 25 ms later at 5 ms a tick.
    const int ticksWhenReached = ticks;
    EXPECT_TRUE(WaitUntil([&] { return ticks >= ticksWhenReached + 5; }));
    // Without this check the ticks could have come after the answer, and a window that froze
    // during the call would still pass.
    EXPECT_FALSE(held.Answered()) << "the timer stood still until the key had answered";
    EXPECT_FALSE(button->isEnabled());
    const int dialogsSeen = m_driver.DialogsSeen();
    // Calls the handler directly, since a click on a disabled button would do nothing. This tests
    // the handler's own refusal to start a second change.
    askAgain();
    EXPECT_EQ(m_driver.DialogsSeen(), dialogsSeen) << "asking again opened a dialog";

    held.Release();
    // The button coming back marks the end of the change, after which the message has been
    // answered. The call count of 1 then covers both the click and the repeated request.
    ASSERT_TRUE(WaitUntil([&] { return button->isEnabled(); }));
    EXPECT_EQ(TakeAnsweredMessages(), QStringList{QString::fromLatin1(c.message)});
    EXPECT_EQ(calls(), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Changes, HeldChangeTest,
    ::testing::Values(
        HeldCase{"PinChange", HeldChange::Pin, "Change PIN: Change PIN successfully!"},
        HeldCase{"InterfaceSwitch", HeldChange::Interfaces, "Set Device: Set device successfully!"},
        HeldCase{"HotpWrite", HeldChange::HotpSecret, "Write secret key: Write secret key successfully!"}),
    [](const ::testing::TestParamInfo<HeldCase>& info) { return std::string(info.param.name); });

// A grab that records what it was asked.
class RecordingGrab : public KeyboardGrab
{
public:
    bool Grab(QWindow* window) override
    {
        // Counts the attempt even when the window is null and the grab is refused, so grabs and
        // releases balance only if refused attempts are released too.
        ++grabs;
        held = window != nullptr;
        return held;
    }
    void Release() override
    {
        ++releases;
        held = false;
    }

    int grabs = 0;
    int releases = 0;
    bool held = false;
};

TEST_F(KeyPagesTest, TheKeyboardIsHeldOnlyWhileAPinBoxHasTheFocus)
{
    RecordingGrab grab;
    // The guard is given a pointer to a local object, so the default is put back to null before
    // this function returns, and only after the inner block has destroyed the dialog.
    PinEntryGuard::SetDefaultGrab(&grab);
    // Both flags start at the opposite of what is expected, so the test fails if the dialog step
    // never runs.
    bool heldInBox = false;
    bool heldOnButton = true;
    m_driver.Then([&](QWidget* dialog) {
        // Focus moves by events only in the active window.
        dialog->activateWindow();
        WaitUntil([&] { return dialog->isActiveWindow(); }, 2000);
        QLineEdit* box = BoxOf(dialog, "newPinEdit");
        box->setFocus();
        WaitUntil([&] { return grab.held; }, 2000);
        heldInBox = grab.held;
        ChildOf(dialog, "submitButton")->setFocus();
        heldOnButton = grab.held;
        // Focus goes back to the PIN box so that the dialog is left from there. The final checks
        // then cover the release made by closing, not the one made by moving to a button.
        box->setFocus();
        ClickOn(dialog, "backButton");
    });
    {
        SetPinDialog dialog(nullptr);
        dialog.exec();
    }
    PinEntryGuard::SetDefaultGrab(nullptr);
    EXPECT_TRUE(heldInBox);
    EXPECT_FALSE(heldOnButton);
    EXPECT_FALSE(grab.held) << "released when the dialog ends";
    EXPECT_EQ(grab.grabs, grab.releases);
}

// A list's own parts (its corner button, scroll bars): the list speaks for them.
bool isPartOfAList(const QWidget* control, const QWidget* window)
{
    // Starts at the parent, so a list is not counted as part of itself and still needs a name. It
    // stops before the window, so a window that is itself a scroll area does not exempt its
    // children.
    for (const QWidget* up = control->parentWidget(); up != nullptr && up != window;
         up = up->parentWidget()) {
        if (qobject_cast<const QAbstractScrollArea*>(up) != nullptr) {
            return true;
        }
    }
    return false;
}

// Every control of the pages and dialogs has a name a screen reader can say, and an object
// name tests find it by.
TEST_F(KeyPagesTest, EveryControlHasAnAccessibleName)
{
    PlugKey();
    // Goes after the windows: the progress dialog is its child.
    KeyPage waitOwner(m_session, &m_keys, m_device, nullptr);
    std::vector<std::unique_ptr<QWidget>> windows;
    windows.push_back(std::make_unique<KeyInfoPage>(m_session, m_autoType, nullptr));
    windows.push_back(std::make_unique<PinPage>(m_session, m_keys, m_device, nullptr));
    windows.push_back(std::make_unique<HotpSlotPage>(m_session, m_keys, m_device, nullptr));
    windows.push_back(std::make_unique<FingerprintsPage>(m_session, m_keys, m_device, nullptr));
    windows.push_back(std::make_unique<InterfacesPage>(m_session, m_keys, m_device, nullptr));
    windows.push_back(std::make_unique<SetPinDialog>(nullptr));
    windows.push_back(std::make_unique<ChangePinDialog>(nullptr));
    windows.push_back(std::make_unique<VerifyMethodDialog>(nullptr));
    windows.push_back(std::make_unique<VerifyPinDialog>(nullptr));
    windows.push_back(std::make_unique<FingerprintNameDialog>(1, 16, nullptr));
    windows.push_back(std::make_unique<HotpSlotDialog>(m_session, m_keys, m_device, nullptr));
    windows.push_back(std::make_unique<KeyWaitDialog>(KeyWaitMode::Verify, 0, QString(), waitOwner));
    for (auto& window : windows) {
        for (QWidget* control : window->findChildren<QWidget*>()) {
            // Buttons are checked even when they take no keyboard focus, because they can still be
            // clicked. Other widgets count as controls only if they can have the focus, which
            // leaves out plain labels and containers.
            if ((!control->focusPolicy() && qobject_cast<QAbstractButton*>(control) == nullptr) ||
                isPartOfAList(control, window.get())) {
                continue;
            }
            QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(control);
            ASSERT_NE(accessible, nullptr);
            EXPECT_FALSE(accessible->text(QAccessible::Name).isEmpty())
                << window->metaObject()->className() << " control " << control->objectName().toStdString()
                << " (" << control->metaObject()->className() << ")";
            // findChildren also returns nested widgets. Those need only the accessible name, while
            // an object name is required just of the window's direct children.
            if (control->parentWidget() == window.get()) {
                EXPECT_FALSE(control->objectName().isEmpty())
                    << window->metaObject()->className() << " control "
                    << accessible->text(QAccessible::Name).toStdString();
            }
        }
    }
}

} // namespace
