// The global hotkey through the GlobalShortcuts portal, against the test portal.
#include "fake_portal.h"
#include "hotkey_portal.h"
#include "wait_until.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>

namespace {

constexpr unsigned kCtrlAlt = HotkeyControl | HotkeyAlt;

class PortalHotkeyTest : public testing::Test
{
protected:
    void start(const QStringList& portalArguments = {})
    {
        portal.emplace(bus, portalArguments);
        ASSERT_TRUE(portal->isReady());
        hotkey.emplace(connection);
    }

    // Whether the desktop has bound the shortcut (no problem left).
    bool bound()
    {
        return WaitUntil([this] { return hotkey->problem().isEmpty(); });
    }

    PrivateSessionBus bus;
    QDBusConnection connection = bus.connect(QStringLiteral("portal-hotkey-test"));
    std::optional<FakePortal> portal;
    std::optional<PortalGlobalHotkey> hotkey;
};

struct TriggerCase
{
    char letter;
    const char* preferred; // what the application asks the desktop for
    const char* shown;     // what the test desktop reports back
};

class PortalTrigger : public PortalHotkeyTest, public testing::WithParamInterface<TriggerCase>
{
};

TEST_P(PortalTrigger, BindsTypeCodeWithTheLettersTrigger)
{
    start();
    EXPECT_TRUE(hotkey->setCombination({kCtrlAlt, GetParam().letter}));
    ASSERT_TRUE(bound()) << hotkey->problem().toStdString();
    ASSERT_EQ(portal->bindings().size(), 1u);
    EXPECT_EQ(portal->bindings()[0].second.toStdString(), GetParam().preferred);
    EXPECT_TRUE(WaitUntil([this] { return hotkey->desktopTrigger() == QLatin1String(GetParam().shown); }))
        << hotkey->desktopTrigger().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Letters, PortalTrigger,
                         testing::Values(TriggerCase{'Z', "CTRL+ALT+z", "Ctrl+Alt+Z"},
                                         TriggerCase{'A', "CTRL+ALT+a", "Ctrl+Alt+A"},
                                         TriggerCase{'Q', "CTRL+ALT+q", "Ctrl+Alt+Q"}),
                         [](const testing::TestParamInfo<TriggerCase>& info) {
                             return std::string(1, info.param.letter);
                         });

TEST_F(PortalHotkeyTest, ReportsOnlyWhenTheTriggerIsReleased)
{
    start();
    hotkey->setCombination({kCtrlAlt, 'Z'});
    ASSERT_TRUE(bound());
    QSignalSpy activated(&*hotkey, &GlobalHotkey::activated);

    portal->press(QStringLiteral("type-code"));
    QTest::qWait(100);
    EXPECT_EQ(activated.count(), 0) << "Ctrl and Alt are still held";
    portal->release(QStringLiteral("type-code"));
    EXPECT_TRUE(WaitUntil([&] { return activated.count() == 1; }));

    // A release without a press (or of another shortcut) is not a press.
    portal->release(QStringLiteral("type-code"));
    portal->press(QStringLiteral("another"));
    portal->release(QStringLiteral("another"));
    QTest::qWait(100);
    EXPECT_EQ(activated.count(), 1);
}

TEST_F(PortalHotkeyTest, ANewLetterBindsInANewSessionAndClosesTheOld)
{
    start();
    hotkey->setCombination({kCtrlAlt, 'Z'});
    ASSERT_TRUE(bound());
    hotkey->setCombination({kCtrlAlt, 'Q'});
    ASSERT_TRUE(WaitUntil([this] { return portal->bindings().size() == 2; }));
    ASSERT_TRUE(bound());

    const auto bindings = portal->bindings();
    EXPECT_EQ(bindings[1].second, QStringLiteral("CTRL+ALT+q"));
    EXPECT_NE(bindings[0].first, bindings[1].first);
    EXPECT_TRUE(WaitUntil([&] { return portal->closedSessions().contains(bindings[0].first); }));
    EXPECT_TRUE(WaitUntil([this] { return hotkey->desktopTrigger() == QStringLiteral("Ctrl+Alt+Q"); }));
}

TEST_F(PortalHotkeyTest, ClearClosesTheSessionAndStopsReporting)
{
    start();
    hotkey->setCombination({kCtrlAlt, 'Z'});
    ASSERT_TRUE(bound());
    const QString session = portal->bindings().at(0).first;
    hotkey->clear();
    EXPECT_TRUE(WaitUntil([&] { return portal->closedSessions().contains(session); }));
    EXPECT_TRUE(hotkey->desktopTrigger().isEmpty());
}

TEST_F(PortalHotkeyTest, ShowsTheTriggerTheDesktopChoseAndItsLaterChanges)
{
    start({QStringLiteral("--desktop-trigger"), QStringLiteral("Super+K")});
    hotkey->setCombination({kCtrlAlt, 'Z'});
    ASSERT_TRUE(bound());
    EXPECT_EQ(portal->bindings().at(0).second, QStringLiteral("CTRL+ALT+z"))
        << "the user's letter is asked for";
    EXPECT_TRUE(WaitUntil([this] { return hotkey->desktopTrigger() == QStringLiteral("Super+K"); }));

    QSignalSpy changed(&*hotkey, &GlobalHotkey::statusChanged);
    portal->changeTrigger(QStringLiteral("Ctrl+Alt+J"));
    EXPECT_TRUE(WaitUntil([this] { return hotkey->desktopTrigger() == QStringLiteral("Ctrl+Alt+J"); }));
    EXPECT_GE(changed.count(), 1);
}

struct FailureCase
{
    const char* name;
    QStringList portalArguments;
    const char* problemMentions;
};

class PortalHotkeyFailure : public PortalHotkeyTest, public testing::WithParamInterface<FailureCase>
{
};

TEST_P(PortalHotkeyFailure, SaysWhyAndStaysSilent)
{
    start(GetParam().portalArguments);
    hotkey->setCombination({kCtrlAlt, 'Z'});
    ASSERT_TRUE(WaitUntil([this] {
        return hotkey->problem().contains(QLatin1String(GetParam().problemMentions));
    })) << hotkey->problem().toStdString();
    QSignalSpy activated(&*hotkey, &GlobalHotkey::activated);
    portal->press(QStringLiteral("type-code"));
    portal->release(QStringLiteral("type-code"));
    QTest::qWait(100);
    EXPECT_EQ(activated.count(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Desktops, PortalHotkeyFailure,
    testing::Values(FailureCase{"Refused", {QStringLiteral("--refuse-shortcuts")}, "did not grant"},
                    FailureCase{"NoShortcutsPortal",
                                {QStringLiteral("--without"), QStringLiteral("GlobalShortcuts")},
                                "did not answer"}),
    [](const testing::TestParamInfo<FailureCase>& info) { return info.param.name; });

} // namespace
