// The tray icon's menu and mouse events, and what reaches the main window from them.
#include "app/tray_icon.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QSignalSpy>

namespace {

// Checks a TrayIcon in isolation: its menu's texts, order and default item, and the typed Command
// values it emits. Each command test attaches a QSignalSpy before acting, then triggers a menu
// action or calls HandleIconActivation, and reads the Command back out of the recorded signal
// arguments. The expected values come from parameter tables, so a new item or mouse event is
// covered by adding a row. Create is tested only for its false result without a notification area.
TEST(TrayIconMenu, HasItsItemsWithRestoreAsBoldDefault)
{
    TrayIcon tray;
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
    // Position in the menu's action list, so moving an item in the menu means changing this number
    // too.
    int position;
    TrayIcon::Command command;
};

class TrayIconItem : public testing::TestWithParam<ItemCase>
{
};

TEST_P(TrayIconItem, SendsItsCommandOnce)
{
    TrayIcon tray;
    QSignalSpy commands(&tray, &TrayIcon::command);
    tray.Menu()->actions().at(GetParam().position)->trigger();
    // Must hold before the first signal is read: with none recorded, at(0) would be out of range.
    ASSERT_EQ(commands.size(), 1);
    EXPECT_EQ(commands.at(0).at(0).value<TrayIcon::Command>(), GetParam().command);
}

INSTANTIATE_TEST_SUITE_P(Menu, TrayIconItem,
                         testing::Values(ItemCase{0, TrayIcon::Command::Restore},
                                         ItemCase{1, TrayIcon::Command::HotkeySetting},
                                         ItemCase{3, TrayIcon::Command::Exit}));

struct ActivationCase
{
    // The reason is passed straight to HandleIconActivation, so no real mouse event is needed.
    QSystemTrayIcon::ActivationReason reason;
    QList<TrayIcon::Command> commands;
};

class TrayIconActivation : public testing::TestWithParam<ActivationCase>
{
};

TEST_P(TrayIconActivation, AClickOrADoubleClickRestores)
{
    TrayIcon tray;
    QSignalSpy commands(&tray, &TrayIcon::command);
    tray.HandleIconActivation(GetParam().reason);
    QList<TrayIcon::Command> sent;
    // Flattens the spy's records, one argument list per signal, into the commands in the order
    // sent. Trigger must give exactly {Restore}, Context an empty list.
    for (const QList<QVariant>& arguments : commands) {
        sent.append(arguments.at(0).value<TrayIcon::Command>());
    }
    EXPECT_EQ(sent, GetParam().commands);
}

INSTANTIATE_TEST_SUITE_P(Mouse, TrayIconActivation,
                         testing::Values(ActivationCase{QSystemTrayIcon::DoubleClick,
                                                        {TrayIcon::Command::Restore}},
                                         ActivationCase{QSystemTrayIcon::Trigger, {TrayIcon::Command::Restore}},
                                         ActivationCase{QSystemTrayIcon::Context, {}},
                                         ActivationCase{QSystemTrayIcon::MiddleClick, {}}));

TEST(TrayIconCreate, WithoutANotificationAreaSaysSo)
{
    ASSERT_FALSE(QSystemTrayIcon::isSystemTrayAvailable()); // the offscreen platform has none
    TrayIcon tray;
    EXPECT_FALSE(tray.Create(QIcon(), "R7M7 TOTP Authenticator", "R7M7 TOTP Authenticator", QString(),
                             QSystemTrayIcon::Information, 10));
}

} // namespace
