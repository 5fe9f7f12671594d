// The key-information and interfaces pages, and the keyboard held for PIN boxes.
#include "keypages/change_pin_dialog.h"
#include "keypages/interfaces_page.h"
#include "keypages/key_info_page.h"
#include "keypages/picture_toggle.h"
#include "keypages/pin_entry_guard.h"
#include "keypages/set_pin_dialog.h"
#include "manage_fixture.h"
#include "platform/keyboard_grab.h"
#include "ui/art/art.h"

#include <QAccessible>
#include <QWindow>

namespace {

class KeyPagesTest : public ManageFixture
{
};

TEST_F(KeyPagesTest, KeyInformationShowsTheKeyOrAsksForOne)
{
    PlugKey({.modelId = 0x86010000});
    autoType.Set("123456");
    KeyInfoPage page(session, autoType, nullptr);
    page.Create();
    page.show();
    const auto text = [&page](int id) { return static_cast<QLabel*>(page.GetDlgItem(id))->text(); };
    EXPECT_TRUE(page.Present());
    EXPECT_EQ(text(KeyInfoPage::kModelId), "R7M7-Bio");
    EXPECT_EQ(page.Picture(), ArtId::KeyBio);
    EXPECT_TRUE(text(KeyInfoPage::kFirmwareId).startsWith("Firmware: "));
    EXPECT_EQ(text(KeyInfoPage::kSerialId), "SN: R7M7S0012345");
    EXPECT_FALSE(page.GetDlgItem(KeyInfoPage::kNoKeyId)->isVisible());
    EXPECT_EQ(autoType.CodeToType(), "123456") << "showing the key leaves the hotkey alone";

    session.ClearInfo();
    page.ShowPresence();
    for (int id :
         {KeyInfoPage::kModelId, KeyInfoPage::kFirmwareId, KeyInfoPage::kSerialId, KeyInfoPage::kPictureId}) {
        EXPECT_FALSE(page.GetDlgItem(id)->isVisible()) << id;
    }
    EXPECT_TRUE(page.GetDlgItem(KeyInfoPage::kNoKeyId)->isVisible());
    EXPECT_EQ(text(KeyInfoPage::kNoKeyId), "Please insert your FIDO device.");
    EXPECT_TRUE(autoType.CodeToType().isEmpty()) << "without a key the hotkey types nothing";
}

class InterfacesPageTest : public ManageFixture
{
protected:
    void OpenPage(const ManageKeyOptions& options = {})
    {
        PlugKey(options);
        page = std::make_unique<InterfacesPage>(session, device, nullptr);
        page->Create();
        page->show();
    }

    void TearDown() override
    {
        page.reset();
        ManageFixture::TearDown();
    }

    void Toggle(int id) { static_cast<QAbstractButton*>(page->GetDlgItem(id))->click(); }

    std::unique_ptr<InterfacesPage> page;
};

TEST_F(InterfacesPageTest, BothOffIsRefusedWithoutADeviceCall)
{
    OpenPage();
    Toggle(InterfacesPage::kFidoToggleId);
    Toggle(InterfacesPage::kOtpToggleId);
    QString message;
    driver.Then(ReadMessage(message));
    page->OnFinish();
    EXPECT_EQ(message, "Set Device: Can't all be disabled!");
    EXPECT_EQ(device->setInterfacesCalls, 0);
    EXPECT_FALSE(session.Reconfiguring());
}

// The switch is written while the monitor is held off, until its message is closed.
TEST_F(InterfacesPageTest, ASwitchIsWrittenWhileTheMonitorHoldsOff)
{
    OpenPage();
    Toggle(InterfacesPage::kOtpToggleId);
    QString message;
    bool reconfiguringDuringMessage = false;
    driver.Then([&](QWidget* dialog) {
        reconfiguringDuringMessage = session.Reconfiguring();
        ReadMessage(message)(dialog);
    });
    page->OnFinish();
    EXPECT_EQ(message, "Set Device: Set device successfully!");
    EXPECT_TRUE(reconfiguringDuringMessage);
    EXPECT_FALSE(session.Reconfiguring());
    EXPECT_EQ(key->InterfaceBits(), 0x02);
}

TEST_F(InterfacesPageTest, AFailedSwitchSaysSo)
{
    OpenPage();
    device->setInterfaces = [] { return -1; };
    Toggle(InterfacesPage::kFidoToggleId);
    QString message;
    driver.Then(ReadMessage(message));
    page->OnFinish();
    EXPECT_EQ(message, "Set Device: Set device failed!");
}

// Pending choices go when the page is shown again or the key's state is shown again; a
// repaint keeps them.
TEST_F(InterfacesPageTest, PendingChoicesAreDiscardedWhenThePageIsShownAgain)
{
    OpenPage();
    Toggle(InterfacesPage::kFidoToggleId);
    EXPECT_FALSE(page->FidoChoice());
    page->repaint();
    EXPECT_FALSE(page->FidoChoice()) << "a repaint keeps the click";
    page->hide();
    page->show();
    EXPECT_TRUE(page->FidoChoice());
    Toggle(InterfacesPage::kOtpToggleId);
    page->DiscardPendingChoices();
    EXPECT_TRUE(page->OtpChoice());
    EXPECT_EQ(page->GetDlgItem(InterfacesPage::kFidoToggleId)->accessibleName(), "FIDO");
    EXPECT_EQ(page->GetDlgItem(InterfacesPage::kOtpToggleId)->accessibleName(), "OATH OTP");
}

// A grab that records what it was asked.
class RecordingGrab : public KeyboardGrab
{
public:
    bool Grab(QWindow* window) override
    {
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
    PinEntryGuard::SetDefaultGrab(&grab);
    bool heldInBox = false;
    bool heldOnButton = true;
    driver.Then([&](QWidget* dialog) {
        // Focus moves by events only in the active window.
        dialog->activateWindow();
        WaitUntil([&] { return dialog->isActiveWindow(); }, 2000);
        QLineEdit* box = BoxOf(dialog, SetPinDialog::kNewPinId);
        box->setFocus();
        WaitUntil([&] { return grab.held; }, 2000);
        heldInBox = grab.held;
        static_cast<SkinnedDialog*>(dialog)->GetDlgItem(SetPinDialog::kSubmitId)->setFocus();
        heldOnButton = grab.held;
        box->setFocus();
        ClickOn(dialog, SetPinDialog::kBackId);
    });
    {
        SetPinDialog dialog(nullptr);
        dialog.DoModal();
    }
    PinEntryGuard::SetDefaultGrab(nullptr);
    EXPECT_TRUE(heldInBox);
    EXPECT_FALSE(heldOnButton);
    EXPECT_FALSE(grab.held) << "released when the dialog ends";
    EXPECT_EQ(grab.grabs, grab.releases);
}

// Every control of the pages and dialogs has a name a screen reader can say.
TEST_F(KeyPagesTest, EveryControlHasAnAccessibleName)
{
    PlugKey();
    std::vector<std::unique_ptr<SkinnedDialog>> windows;
    windows.push_back(std::make_unique<KeyInfoPage>(session, autoType, nullptr));
    windows.push_back(std::make_unique<InterfacesPage>(session, device, nullptr));
    windows.push_back(std::make_unique<SetPinDialog>(nullptr));
    windows.push_back(std::make_unique<ChangePinDialog>(nullptr));
    for (auto& window : windows) {
        window->Create();
        for (QWidget* control : window->findChildren<QWidget*>()) {
            if (!control->focusPolicy() && qobject_cast<QAbstractButton*>(control) == nullptr) {
                continue;
            }
            QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(control);
            ASSERT_NE(accessible, nullptr);
            EXPECT_FALSE(accessible->text(QAccessible::Name).isEmpty())
                << window->metaObject()->className() << " control " << SkinnedDialog::ControlId(control);
        }
    }
}

} // namespace
