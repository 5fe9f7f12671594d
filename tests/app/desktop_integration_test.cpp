// The window on a desktop: a key it may not open, "Start at login", the command line, and
// the accounts page resting while the window is off screen.
#include "accounts/account_store_device.h"
#include "accounts/accounts_page.h"
#include "app/about_dialog.h"
#include "app/autostart_entry.h"
#include "app/main_window.h"
#include "app/startup_options.h"
#include "device/result_codes.h"
#include "keyservice/fake_monitor_device.h"
#include "support/hotkey_fake.h"
#include "support/typing_recorder.h"
#include "support/wait_until.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QProcess>
#include <QSettings>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

using namespace std::chrono_literals;

// Builds a main window on a fake device and with fake hotkey parts, with the configuration folder
// redirected to a temporary directory, so that "Start at login" never touches the entry of the
// user who runs the tests.
class DesktopWindow : public testing::Test
{
protected:
    DesktopWindow()
    {
        // Set before the window is built, so that whatever it looks up under the configuration
        // folder from its construction on lands in the temporary directory.
        qputenv("XDG_CONFIG_HOME", m_config.path().toUtf8());
        m_window = std::make_unique<MainWindow>(
            m_device, SystemAccountStore(), nullptr,
            HotkeyDevices{std::make_unique<FakeGlobalHotkey>(), std::make_unique<RecordingTyper>()});
    }

    ~DesktopWindow() override
    {
        // The window goes while the variable still points at the temporary directory; with the
        // variable cleared first, a late write could reach the real configuration.
        m_window.reset();
        qunsetenv("XDG_CONFIG_HOME");
    }

    QString AutostartPath() const { return m_config.filePath(QStringLiteral("autostart/keywarden.desktop")); }

    // Finds the menu by position, as the first one of the menu bar, so putting another menu in
    // front of it breaks the tests that use it.
    QMenu* ManageMenu() const { return m_window->findChild<QMenuBar*>()->actions().at(0)->menu(); }

    // The order matters: members are destroyed in reverse, so the window is gone before the device
    // it was given and before the directory is deleted.
    QTemporaryDir m_config;
    FakeMonitorDevice m_device;
    std::unique_ptr<MainWindow> m_window;
};

struct OpenProblemCase
{
    const char* name;
    int result;
    // Pieces of text that must each appear somewhere in the banner; the wording around them is
    // free to change.
    std::vector<QString> told;
};

// Adds the parameter to the window fixture, so each case starts with a new window and no key.
class KeyThatDoesNotOpen : public DesktopWindow, public testing::WithParamInterface<OpenProblemCase>
{
};

TEST_P(KeyThatDoesNotOpen, TheWindowSaysWhyUntilTheKeyOpens)
{
    QLabel* banner = m_window->OpenProblemBanner();
    m_window->show();
    EXPECT_FALSE(banner->isVisible());
    // The error is set before the path appears. In the other order the monitor could open the key
    // successfully in between, and no banner would come up.
    m_device.SetOpenError(GetParam().result);
    m_device.SetPaths({"hid#vid_349e&pid_0010#/dev/hidraw5"});
    ASSERT_TRUE(WaitUntil([&] { return banner->isVisible(); }, 5s)) << "no explanation shown";
    for (const QString& text : GetParam().told) {
        EXPECT_TRUE(banner->text().contains(text)) << qPrintable(banner->text());
    }
    EXPECT_FALSE(m_window->Session().KeyConnected());

    // Once the key opens, the explanation goes and the key is used.
    m_device.SetOpenError(0);
    // The path stays listed all along, so connecting now proves that a failed open is tried again
    // without the key being plugged in anew.
    ASSERT_TRUE(WaitUntil([&] { return m_window->Session().KeyConnected(); }, 5s));
    // Waited for separately, because the session can report the key before the window has handled
    // its arrival.
    EXPECT_TRUE(WaitUntil([&] { return !banner->isVisible(); }, 2s));
}

// One case for each kind of explanation: a refused permission comes with the commands that cure
// it, a busy key names the device node, and other results fall back to the bare number, as in
// "error 31". The node is the last part of the path the test sets, "/dev/hidraw5".
INSTANTIATE_TEST_SUITE_P(
    Results, KeyThatDoesNotOpen,
    testing::Values(
        OpenProblemCase{"PermissionDenied",
                        kResultAccessDenied,
                        {"permission denied (/dev/hidraw5)", "sudo udevadm control --reload-rules",
                         "sudo udevadm trigger", "plug it in again"}},
        OpenProblemCase{"Busy", kResultSharingViolation, {"another program holds it (/dev/hidraw5)"}},
        OpenProblemCase{"Other", kResultGeneralFailure, {"could not be opened", "error 31"}}),
    [](const testing::TestParamInfo<OpenProblemCase>& info) { return std::string(info.param.name); });

// Two actions in two menus show one state, whose source is the file on disk: a click on either
// must update both, and a change made outside is picked up when a menu opens.
TEST_F(DesktopWindow, StartAtLoginWritesAndRemovesTheEntryAndFollowsTheFile)
{
    QAction* trayItem = m_window->StartAtLoginTrayItem();
    QAction* manageItem = m_window->StartAtLoginManageItem();
    ASSERT_NE(trayItem, nullptr);
    ASSERT_NE(manageItem, nullptr);
    EXPECT_TRUE(m_window->Tray().Menu()->actions().contains(trayItem));
    EXPECT_TRUE(ManageMenu()->actions().contains(manageItem));
    EXPECT_FALSE(trayItem->isChecked());

    trayItem->trigger();
    ASSERT_TRUE(QFile::exists(AutostartPath()));
    EXPECT_TRUE(trayItem->isChecked());
    EXPECT_TRUE(manageItem->isChecked());
    // Read back as an INI file, where "Desktop Entry/Exec" means the key Exec in the group
    // [Desktop Entry].
    QSettings entry(AutostartPath(), QSettings::IniFormat);
    EXPECT_EQ(entry.value("Desktop Entry/Exec").toString(), "keywarden --minimized");
    EXPECT_EQ(entry.value("Desktop Entry/Type").toString(), "Application");

    // Removed by hand: both menus show it the next time they open.
    ASSERT_TRUE(QFile::remove(AutostartPath()));
    // Emitting the signal stands in for opening the menu, which would need a popup on screen. Each
    // menu is refreshed and checked in turn.
    emit m_window->Tray().Menu()->aboutToShow();
    EXPECT_FALSE(trayItem->isChecked());
    emit ManageMenu()->aboutToShow();
    EXPECT_FALSE(manageItem->isChecked());

    // The item was unchecked by the refresh above, so this trigger switches the entry on and the
    // next one switches it off. With a stale check mark the first would have meant "off".
    manageItem->trigger();
    EXPECT_TRUE(QFile::exists(AutostartPath()));
    manageItem->trigger();
    EXPECT_FALSE(QFile::exists(AutostartPath()));
    EXPECT_FALSE(trayItem->isChecked());
}

// Showing and hiding are checked at once, while minimising and restoring are waited for, since the
// window system may confirm a change of window state later.
TEST_F(DesktopWindow, TheRingTimerRestsWhileTheWindowIsHiddenOrMinimised)
{
    AccountsPage* page = m_window->accountsPage();
    EXPECT_FALSE(page->TileTimerRunning()) << "never shown yet";
    m_window->show();
    EXPECT_TRUE(page->TileTimerRunning());
    m_window->showMinimized();
    EXPECT_TRUE(WaitUntil([&] { return !page->TileTimerRunning(); }, 2s));
    m_window->showNormal();
    EXPECT_TRUE(WaitUntil([&] { return page->TileTimerRunning(); }, 2s));
    m_window->hide();
    EXPECT_FALSE(page->TileTimerRunning());
}

TEST_F(DesktopWindow, StartingInTheTrayWithoutATrayLeavesTheWindowMinimisedOnTheTaskbar)
{
    ASSERT_FALSE(QSystemTrayIcon::isSystemTrayAvailable()) << "this case needs a desktop without a tray";
    // Destroyed by hand first: a plain assignment would build the new window while the old one
    // still uses the same device.
    m_window.reset();
    m_window = std::make_unique<MainWindow>(
        m_device, SystemAccountStore(), nullptr,
        HotkeyDevices{std::make_unique<FakeGlobalHotkey>(), std::make_unique<RecordingTyper>()},
        StartMode::InTray);
    m_window->Start();
    // Qt counts a minimised window as visible, so both checks together tell "on the taskbar" from
    // "hidden", where without a tray the user could not get it back.
    EXPECT_TRUE(m_window->isVisible());
    EXPECT_TRUE(m_window->isMinimized());
}

// The "autostart" folder does not exist yet, so enabling has to create it along with the file. An
// external validator then judges the result.
TEST(AutostartEntry, WritesAValidDesktopEntry)
{
    QTemporaryDir dir;
    AutostartEntry entry(dir.filePath("autostart/keywarden.desktop"));
    ASSERT_TRUE(entry.SetEnabled(true));
    QProcess validate;
    validate.start(QStringLiteral(KW_DESKTOP_FILE_VALIDATE), {entry.Path()});
    // Also false when the validator could not be started, so a missing tool fails the test here.
    ASSERT_TRUE(validate.waitForFinished(10000));
    EXPECT_EQ(validate.exitCode(), 0) << validate.readAllStandardOutput().toStdString();
    // The read in the message above runs only if the exit code check fails; after a pass the
    // output is still there to be searched.
    EXPECT_FALSE(validate.readAllStandardOutput().contains("error"));
}

// A plain file takes the folder's name, which makes creating the folder fail even for a user with
// every permission.
TEST(AutostartEntry, RefusesAFolderItCannotCreate)
{
    QTemporaryDir dir;
    QFile blocker(dir.filePath("autostart"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly)); // a file where the folder should be
    blocker.close();
    AutostartEntry entry(dir.filePath("autostart/keywarden.desktop"));
    EXPECT_FALSE(entry.SetEnabled(true));
    EXPECT_FALSE(entry.IsEnabled());
    EXPECT_TRUE(entry.SetEnabled(false)) << "nothing to remove is not a failure";
}

struct OptionsCase
{
    QStringList arguments;
    bool minimized;
    bool help;
    bool version;
    // Whether some error text is expected; the text itself is not compared.
    bool error;
};

class StartupOptionsTest : public testing::TestWithParam<OptionsCase>
{
};

TEST_P(StartupOptionsTest, ReadsOurOptionsAndLeavesTheToolkitsAlone)
{
    const StartupOptions options = ParseStartupOptions(GetParam().arguments);
    EXPECT_EQ(options.minimized, GetParam().minimized);
    EXPECT_EQ(options.help, GetParam().help);
    EXPECT_EQ(options.version, GetParam().version);
    EXPECT_EQ(!options.error.isEmpty(), GetParam().error) << qPrintable(options.error);
}

// The last two cases mark the border: the toolkit's "-platform" and its value pass without an
// error and do not hide the option after them, while the near miss "--minimised" is reported
// rather than ignored.
INSTANTIATE_TEST_SUITE_P(
    CommandLines, StartupOptionsTest,
    testing::Values(OptionsCase{{}, false, false, false, false},
                    OptionsCase{{"--minimized"}, true, false, false, false},
                    OptionsCase{{"--help"}, false, true, false, false},
                    OptionsCase{{"-h"}, false, true, false, false},
                    OptionsCase{{"--version"}, false, false, true, false},
                    OptionsCase{{"-platform", "offscreen", "--minimized"}, true, false, false, false},
                    OptionsCase{{"--minimised"}, false, false, false, true}));

// The names are listed by hand, so a variable added to the program has to be added here to be
// covered.
TEST(StartupHelp, NamesTheEnvironmentVariablesItReads)
{
    const QString help = StartupHelpText();
    for (const char* variable :
         {"KEYWARDEN_HID", "XDG_CONFIG_HOME", "XDG_RUNTIME_DIR", "KEYWARDEN_REPORT_STARTUP"}) {
        EXPECT_TRUE(help.contains(QLatin1String(variable))) << variable;
    }
    EXPECT_TRUE(help.contains("--minimized"));
}

// About and --version say the version the project (and so the package) is built as.
TEST(ApplicationVersionText, AboutAndVersionOptionSayTheProjectsVersion)
{
    const QString version = QStringLiteral(KW_PROJECT_VERSION);
    // The option's text ends in a newline for the terminal; the label below has none.
    EXPECT_EQ(StartupVersionText(), QStringLiteral("keywarden %1\n").arg(version));
    AboutDialog about(nullptr);
    auto* label = about.findChild<QLabel*>(QStringLiteral("versionLabel"));
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text(), QStringLiteral("R7M7 TOTP Authenticator v %1").arg(version));
}

} // namespace
