// The main window's hotkey on a native Wayland session: the controller driving the portal
// backends against the test portal, from the settings file to the keysyms the desktop gets.
#include "app/hotkey_controller.h"
#include "app/hotkey_settings_dialog.h"
#include "platform/settings_file.h"
#include "fake_portal.h"
#include "platform/hotkey_portal.h"
#include "platform/portal_token_file.h"
#include "platform/typing_portal.h"
#include "support/wait_until.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>

#include <optional>
#include <string>

namespace {

constexpr int kReturn = 0xff0d;

// The keysyms of characters pressed and released in turn, as the desktop must receive them.
std::vector<std::pair<int, unsigned>> strokes(const std::string& text, bool withReturn)
{
    // "1" with Return gives four entries: (49, 1), (49, 0), (0xff0d, 1), (0xff0d, 0).
    std::vector<std::pair<int, unsigned>> strokes;
    auto stroke = [&](int keysym) {
        strokes.emplace_back(keysym, 1u);
        strokes.emplace_back(keysym, 0u);
    };
    for (char character : text) {
        stroke(static_cast<unsigned char>(character)); // digits are their own Latin-1 keysyms
    }
    if (withReturn) {
        stroke(kReturn);
    }
    return strokes;
}

// Holds everything between the settings file and the desktop. A test first writes the settings and
// code it needs, then calls startPortal() and startApplication(), and then waits for ready() or
// for a status text.
class PortalControllerTest : public testing::Test
{
protected:
    void startPortal(const QStringList& arguments = {})
    {
        m_portal.emplace(m_bus, arguments);
        ASSERT_TRUE(m_portal->isReady());
    }

    // The application starting: the controller on the portal backends, settings loaded.
    void startApplication()
    {
        // The previous controller and its backends must be gone before new ones are made on the
        // same connection and token file; a test may call this twice to play a restart.
        m_controller.reset();
        HotkeyDevices devices{std::make_unique<PortalGlobalHotkey>(m_connection),
                              std::make_unique<PortalTyper>(m_connection, PortalTokenFile(tokenPath())),
                              {}};
        // The code is read from m_code each time it is asked for, and the future is already
        // finished, so no waiting for it is involved.
        m_controller.emplace(
            std::move(devices), m_settings, [this] { return QtFuture::makeReadyFuture(m_code); }, nullptr);
        m_controller->LoadHotkeySettings();
    }

    QString tokenPath() const { return m_folder.filePath(QStringLiteral("keywarden-typing.token")); }
    QString status() { return m_controller->SettingDialog().findChild<QLabel*>("desktopStatus")->text(); }
    bool ready()
    {
        // An empty status text means that neither the hotkey nor the typing has anything left to
        // report.
        return WaitUntil([this] { return m_controller->StatusText().isEmpty(); });
    }
    // The user presses and releases the bound trigger.
    void pressHotkey()
    {
        m_portal->press(QStringLiteral("type-code"));
        m_portal->release(QStringLiteral("type-code"));
    }

    // The order of the members matters: the settings need the folder and the connection needs the
    // bus. Destruction runs backwards, so the controller goes while portal, bus and folder still
    // exist.
    QTemporaryDir m_folder;
    SettingsFile m_settings{m_folder.filePath(QStringLiteral("VLTOTP.ini"))};
    PrivateSessionBus m_bus;
    QDBusConnection m_connection = m_bus.connect(QStringLiteral("portal-controller-test"));
    std::optional<FakePortal> m_portal;
    std::optional<HotkeyController> m_controller;
    std::string m_code = "123456";
};

// A code and the Enter setting, from which strokes() works out the expected keysyms.
struct TypingCase
{
    const char* name;
    std::string code;
    bool autoEnter;
};

class PortalTyping : public PortalControllerTest, public testing::WithParamInterface<TypingCase>
{
};

// Follows one press from the settings file to the desktop, with the press and the release sent
// apart so that the time between them can be checked.
TEST_P(PortalTyping, ThePressTypesTheCodeAsKeysymsAfterTheRelease)
{
    // Letters are stored as numbers: 9 is Z, as the trigger checked below shows. This has to be
    // written before startApplication() loads the file.
    m_settings.Write(9, GetParam().autoEnter);
    m_code = GetParam().code;
    startPortal();
    startApplication();
    ASSERT_TRUE(ready()) << m_controller->StatusText().toStdString();
    EXPECT_EQ(m_portal->bindings().at(0).second, QStringLiteral("CTRL+ALT+z"));

    m_portal->press(QStringLiteral("type-code"));
    // That nothing happens cannot be polled for, so a fixed time is given for a wrong keysym to
    // turn up.
    QTest::qWait(100);
    EXPECT_TRUE(m_portal->keysyms().empty()) << "nothing is typed while Ctrl and Alt are held";
    m_portal->release(QStringLiteral("type-code"));
    const auto expected = strokes(GetParam().code, GetParam().autoEnter);
    // The whole list is compared, order included: "000000" needs 12 entries, and 14 with Return.
    EXPECT_TRUE(WaitUntil([&] { return m_portal->keysyms() == expected; }));
}

// The zeros would expose a code treated as a number or repeated digits merged into one; the
// ten-digit row covers each digit once.
INSTANTIATE_TEST_SUITE_P(Codes, PortalTyping,
                         testing::Values(TypingCase{"Zeros", "000000", false},
                                         TypingCase{"ZerosWithEnter", "000000", true},
                                         TypingCase{"LeadingZeroWithEnter", "0123456789", true},
                                         TypingCase{"WithoutEnter", "987654", false}),
                         [](const testing::TestParamInfo<TypingCase>& info) { return info.param.name; });

TEST_F(PortalControllerTest, PermissionIsAskedAtStartNotOnThePress)
{
    startPortal();
    startApplication();
    ASSERT_TRUE(ready());
    const QStringList calls = m_portal->calls();
    EXPECT_TRUE(calls.contains(QStringLiteral("Start"))) << calls.join(',').toStdString();
    pressHotkey();
    // Waits for the typing first, so that the count below is taken after the press has had its
    // effect.
    ASSERT_TRUE(WaitUntil([this] { return !m_portal->keysyms().empty(); }));
    EXPECT_EQ(m_portal->calls().count(QStringLiteral("Start")), 1) << "a press asks nothing";
}

// An empty code must not even lead to a lone Return.
TEST_F(PortalControllerTest, NoCodeTypesNothing)
{
    m_code.clear();
    startPortal();
    startApplication();
    ASSERT_TRUE(ready());
    pressHotkey();
    QTest::qWait(200);
    EXPECT_TRUE(m_portal->keysyms().empty());
}

// The test desktop reports Super+K whatever it is asked for, which keeps apart the letter the user
// chose and the trigger the desktop granted.
TEST_F(PortalControllerTest, ALetterChangeRebindsAndKeepsTheLetterAsPreference)
{
    startPortal({QStringLiteral("--desktop-trigger"), QStringLiteral("Super+K")});
    startApplication();
    ASSERT_TRUE(ready());
    m_controller->ApplyHotkeySettings(5, true);
    // The list keeps the binding made at the start, so the new letter's is the second, at index 1.
    ASSERT_TRUE(WaitUntil([this] { return m_portal->bindings().size() == 2; }));
    EXPECT_EQ(m_portal->bindings().at(1).second, QStringLiteral("CTRL+ALT+q"));
    EXPECT_EQ(m_settings.Load().hotKey, 5) << "the file keeps the user's letter, not the desktop's";

    auto* trigger = m_controller->SettingDialog().findChild<QLabel*>("desktopTrigger");
    ASSERT_NE(trigger, nullptr);
    EXPECT_TRUE(WaitUntil([&] { return trigger->text().contains(QStringLiteral("Super+K")); }))
        << trigger->text().toStdString();
    // isHidden() tells whether the label itself was hidden; isVisible() would be false anyway
    // while the dialog is not open.
    EXPECT_FALSE(trigger->isHidden());
}

// Only typing is refused here, the shortcut is still bound, so a press does reach the application
// and has to be explained.
TEST_F(PortalControllerTest, RefusedTypingKeepsTheApplicationWorkingAndSaysWhy)
{
    startPortal({QStringLiteral("--refuse-typing")});
    startApplication();
    // ready() would not do here, because the status keeps the refusal.
    ASSERT_TRUE(WaitUntil([this] { return status().contains(QStringLiteral("did not allow")); }))
        << status().toStdString();

    pressHotkey();
    EXPECT_TRUE(WaitUntil([this] {
        return status().contains(QStringLiteral("last press of the hotkey typed nothing"));
    })) << status().toStdString();
    EXPECT_TRUE(m_portal->keysyms().empty());

    // The settings still work, and choosing a letter asks once more.
    m_controller->ApplyHotkeySettings(0, false);
    // One Start from the application's start and one from the new letter make two.
    EXPECT_TRUE(WaitUntil([this] { return m_portal->calls().count(QStringLiteral("Start")) == 2; }));
    EXPECT_EQ(m_settings.Load().hotKey, 0);
}

TEST_F(PortalControllerTest, ATypingSessionTheDesktopEndsIsReported)
{
    startPortal();
    startApplication();
    ASSERT_TRUE(ready());
    // Ended from the desktop's side after everything was ready, so the status has to go from empty
    // to an explanation.
    m_portal->endTypingSession();
    EXPECT_TRUE(WaitUntil([this] { return status().contains(QStringLiteral("ended the typing session")); }))
        << status().toStdString();
}

// Plays two starts against one portal, so that the token saved by the first can be compared with
// what the second offers.
TEST_F(PortalControllerTest, TheRestoreTokenIsKeptPrivateAndOfferedOnTheNextStart)
{
    startPortal();
    startApplication();
    ASSERT_TRUE(ready());
    // ready() says nothing about the file, so its appearance is waited for separately.
    ASSERT_TRUE(WaitUntil([this] { return QFile::exists(tokenPath()); }));
    const QString token = PortalTokenFile(tokenPath()).read();
    EXPECT_FALSE(token.isEmpty());
    // Qt reports the owner's rights under both the Owner and the User flags, so both are masked
    // out and nothing may remain: mode 0600 passes, 0640 leaves ReadGroup and fails.
    EXPECT_EQ(QFile::permissions(tokenPath()) &
                  ~(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser),
              QFileDevice::Permissions())
        << "readable by its owner only";
    // One empty entry means devices were selected once without a token; an empty list would mean
    // they were never selected.
    EXPECT_EQ(m_portal->restoreTokens(), QStringList{QString()}) << "nothing to restore on the first start";

    startApplication(); // the next start
    ASSERT_TRUE(WaitUntil([this] { return m_portal->restoreTokens().size() == 2; }));
    // The new backends are given only the path of the token file, so a match shows that the token
    // was read back from it.
    EXPECT_EQ(m_portal->restoreTokens().at(1), token);
    // The desktop's new token replaces the used one.
    EXPECT_TRUE(WaitUntil([&] {
        // An empty read does not count as a new token; the polling goes on.
        const QString next = PortalTokenFile(tokenPath()).read();
        return !next.isEmpty() && next != token;
    }));
}

TEST_F(PortalControllerTest, WithoutAHotkeyNothingIsAsked)
{
    // -1 stands for no hotkey. The portal must then see no call at all, so the user gets no
    // permission question for a feature that is off.
    m_settings.Write(-1, true);
    startPortal();
    startApplication();
    QTest::qWait(200);
    EXPECT_TRUE(m_portal->calls().isEmpty()) << m_portal->calls().join(',').toStdString();
}

} // namespace
