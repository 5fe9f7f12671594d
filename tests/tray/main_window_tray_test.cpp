// The main window's side of the tray icon and the menu: "Restore" to the last size state,
// "Hotkey Setting" running the one dialog, "Exit" ending the window.
#include "accounts/account_store_device.h"
#include "keyservice/fake_monitor_device.h"
#include "app/hotkey_settings_dialog.h"
#include "app/main_window.h"
#include "support/hotkey_fake.h"
#include "support/typing_recorder.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QMenuBar>
#include <QTemporaryDir>
#include <QTest>
#include <QSignalSpy>
#include <QTimer>

#include <memory>

namespace {

// Builds a window with a fake hotkey and a recording typer, so the tests neither grab a key nor
// type into other programs. Nothing is shown until a test asks for it.
class MainWindowTray : public testing::Test
{
protected:
    MainWindowTray()
    {
        // Set before the window is built, so that any configuration it looks up there comes from
        // the fresh directory.
        qputenv("XDG_CONFIG_HOME", m_config.path().toUtf8());
        m_window = std::make_unique<MainWindow>(
            m_device, SystemAccountStore(), nullptr,
            HotkeyDevices{std::make_unique<FakeGlobalHotkey>(), std::make_unique<RecordingTyper>()});
    }

    ~MainWindowTray() override { qunsetenv("XDG_CONFIG_HOME"); }

    // Finds the action by object name, not by its visible text. The name must exist in the tray
    // menu, since a failed lookup gives a null pointer.
    void Command(const char* item) { m_window->Tray().Menu()->findChild<QAction*>(QLatin1String(item))->trigger(); }

    QTemporaryDir m_config;
    FakeMonitorDevice m_device; // no key
    // Declared last and so destroyed first, before the device it was built with.
    std::unique_ptr<MainWindow> m_window;
};

struct RestoreCase
{
    const char* name;
    bool maximisedBefore;
};

// Adds the parameter to the shared fixture; the test runs once from a normal and once from a
// maximised window.
class MainWindowRestore : public MainWindowTray, public testing::WithParamInterface<RestoreCase>
{
};

TEST_P(MainWindowRestore, BringsBackTheLastSizeState)
{
    m_window->show();
    if (GetParam().maximisedBefore) {
        m_window->showMaximized();
    }
    m_window->showMinimized();
    ASSERT_TRUE(m_window->isMinimized());
    Command("restoreAction");
    EXPECT_FALSE(m_window->isMinimized());
    EXPECT_TRUE(m_window->isVisible());
    // Leaving the minimised state is not enough: a window maximised before must come back
    // maximised, and a normal one must not.
    EXPECT_EQ(m_window->isMaximized(), GetParam().maximisedBefore);
}

// The case name becomes the end of the test name, so it may hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(States, MainWindowRestore,
                         testing::Values(RestoreCase{"Normal", false}, RestoreCase{"Maximised", true}),
                         [](const testing::TestParamInfo<RestoreCase>& info) { return info.param.name; });

TEST_F(MainWindowTray, DoubleClickActsLikeRestore)
{
    m_window->show();
    m_window->showMinimized();
    // Calls the handler directly, so no real notification area is needed.
    m_window->Tray().HandleIconActivation(QSystemTrayIcon::DoubleClick);
    EXPECT_FALSE(m_window->isMinimized());
}

TEST_F(MainWindowTray, HotkeySettingRunsTheOneDialog)
{
    HotkeySettingsDialog& dialog = m_window->Hotkey().SettingDialog();
    bool shown = false;
    bool stillOneRun = false;
    // Queued before the command because the command returns only once the dialog is closed; this
    // code runs in the dialog's own event loop.
    QTimer::singleShot(0, m_window.get(), [&] {
        shown = dialog.isVisible();
        Command("hotkeySettingAction"); // the tray's second request while it is open
        // The second request has to return here and leave the dialog open, not start another run.
        stillOneRun = dialog.isVisible();
        dialog.accept();
    });
    // Closes a dialog that is still open after two seconds, so a failure ends the test instead of
    // hanging it.
    QTimer::singleShot(2000, &dialog, [&] { dialog.reject(); });
    Command("hotkeySettingAction");
    EXPECT_TRUE(shown);
    EXPECT_TRUE(stillOneRun);
    EXPECT_FALSE(dialog.isVisible());
}

TEST_F(MainWindowTray, ExitClosesTheWindowAndEndsTheApplicationAlsoFromTheTray)
{
    // The first round leaves the window hidden, and the second exits from that state, as from the
    // tray. The spy is new in each round, so each must see exactly one closed().
    for (const bool shown : {true, false}) {
        if (shown) {
            m_window->show();
        }
        QSignalSpy closed(m_window.get(), &MainWindow::closed);
        Command("exitAction");
        EXPECT_EQ(closed.size(), 1) << shown;
        EXPECT_FALSE(m_window->isVisible()) << shown;
    }
}

TEST_F(MainWindowTray, ManageMenuOpensTheHotkeySetting)
{
    QMenuBar* menuBar = m_window->findChild<QMenuBar*>();
    ASSERT_NE(menuBar, nullptr);
    QMenu* manage = menuBar->actions().at(0)->menu();
    ASSERT_EQ(manage->title(), "Manage");
    const QList<QAction*> items = manage->actions();
    // The exact count is asserted first, as the checks below index into the list.
    ASSERT_EQ(items.size(), 3);
    EXPECT_EQ(items[0]->text(), "Hotkey Setting");
    EXPECT_EQ(items[1]->text(), "Start at login");
    EXPECT_EQ(items[2]->text(), "Exit");

    HotkeySettingsDialog& dialog = m_window->Hotkey().SettingDialog();
    bool shown = false;
    QTimer::singleShot(0, m_window.get(), [&] {
        shown = dialog.isVisible();
        dialog.accept();
    });
    QTimer::singleShot(2000, &dialog, [&] { dialog.reject(); });
    // Triggered from the menu bar this time, the action has to show the same dialog object that
    // the tray uses.
    items[0]->trigger();
    EXPECT_TRUE(shown);
}

} // namespace
