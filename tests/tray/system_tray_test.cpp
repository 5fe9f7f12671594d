// The tray icon's menu and mouse events, and what reaches the main window from them.
#include "SystemTray.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QSignalSpy>

namespace {

// Drives a CSystemTray object directly, with no panel involved, and checks the menu it offers and
// the command numbers it emits. A test triggers a menu action or passes an activation reason to
// HandleIconActivation, and a QSignalSpy attached beforehand records the command signals that
// follow. Two parameter tables pair inputs with the expected commands. The last test covers
// Create, which has to return false where there is no notification area.
TEST(SystemTrayMenu, HasItsItemsWithRestoreAsBoldDefault)
{
    CSystemTray tray;
    QMenu* menu = tray.Menu();
    EXPECT_EQ(menu->title(), "Tray");
    const QList<QAction*> items = menu->actions();
    ASSERT_EQ(items.size(), 4);
    EXPECT_EQ(items[0]->text(), "Restore");
    EXPECT_EQ(items[1]->text(), "Hotkey Setting");
    EXPECT_EQ(items[2]->text(), "Start at login");
    EXPECT_EQ(items[3]->text(), "Exit");
    EXPECT_EQ(items[2], tray.StartAtLoginItem());
    EXPECT_TRUE(items[2]->isCheckable());
    EXPECT_EQ(menu->defaultAction(), items[0]);
    EXPECT_TRUE(items[0]->font().bold());
    EXPECT_FALSE(items[1]->font().bold());
}

struct ItemCase
{
    // Index into the menu's actions, in the order the first test fixes: 0 is Restore, 3 is Exit.
    int position;
    int command;
};

class SystemTrayItem : public testing::TestWithParam<ItemCase>
{
};

TEST_P(SystemTrayItem, SendsItsCommandOnce)
{
    CSystemTray tray;
    QSignalSpy commands(&tray, &CSystemTray::command);
    tray.Menu()->actions().at(GetParam().position)->trigger();
    ASSERT_EQ(commands.size(), 1);
    EXPECT_EQ(commands.at(0).at(0).toInt(), GetParam().command);
}

// Position 2, the checkable Start at login item, has no row in this table.
INSTANTIATE_TEST_SUITE_P(Menu, SystemTrayItem,
                         testing::Values(ItemCase{0, CSystemTray::CommandRestore},
                                         ItemCase{1, CSystemTray::CommandHotkeySetting},
                                         ItemCase{3, CSystemTray::CommandExit}));

struct ActivationCase
{
    QSystemTrayIcon::ActivationReason reason;
    // Empty when the reason must send nothing. The whole list is compared, so Restore sent twice
    // for one DoubleClick would fail as well.
    QList<int> commands;
};

class SystemTrayActivation : public testing::TestWithParam<ActivationCase>
{
};

TEST_P(SystemTrayActivation, AClickOrADoubleClickRestores)
{
    CSystemTray tray;
    QSignalSpy commands(&tray, &CSystemTray::command);
    tray.HandleIconActivation(GetParam().reason);
    QList<int> sent;
    for (const QList<QVariant>& arguments : commands) {
        sent.append(arguments.at(0).toInt());
    }
    EXPECT_EQ(sent, GetParam().commands);
}

INSTANTIATE_TEST_SUITE_P(
    Mouse, SystemTrayActivation,
    testing::Values(ActivationCase{QSystemTrayIcon::DoubleClick, {CSystemTray::CommandRestore}},
                    ActivationCase{QSystemTrayIcon::Trigger, {CSystemTray::CommandRestore}},
                    ActivationCase{QSystemTrayIcon::Context, {}},
                    ActivationCase{QSystemTrayIcon::MiddleClick, {}}));

TEST(SystemTrayCreate, WithoutANotificationAreaSaysSo)
{
    // Ends the test if a notification area exists, because the false expected from Create holds
    // only without one.
    ASSERT_FALSE(QSystemTrayIcon::isSystemTrayAvailable()); // the offscreen platform has none
    CSystemTray tray;
    EXPECT_FALSE(tray.Create(QIcon(), "R7M7 TOTP Authenticator", "R7M7 TOTP Authenticator", QString(),
                             QSystemTrayIcon::Information, 10));
}

} // namespace
