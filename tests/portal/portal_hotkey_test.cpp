// The global hotkey through the GlobalShortcuts portal, against the test portal.
#include "fake_portal.h"
#include "platform/hotkey_portal.h"
#include "support/wait_until.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>

namespace {

constexpr unsigned kCtrlAlt = HotkeyControl | HotkeyAlt;

// Runs the hotkey backend alone, without controller or typing. Tests call start(), then
// setCombination(), and wait for bound() before pressing anything.
class PortalHotkeyTest : public testing::Test
{
protected:
    void start(const QStringList& portalArguments = {})
    {
        m_portal.emplace(m_bus, portalArguments);
        ASSERT_TRUE(m_portal->isReady());
        // Made only after the portal owns its name, so the hotkey finds it on the bus from the
        // beginning.
        m_hotkey.emplace(m_connection);
    }

    // Whether the desktop has bound the shortcut (no problem left).
    bool bound()
    {
        // The desktop's answer comes over D-Bus, so it is polled for instead of being read
        // straight after setCombination().
        return WaitUntil([this] { return m_hotkey->problem().isEmpty(); });
    }

    // Destroyed in reverse order: the hotkey first, while its connection, the portal and the bus
    // are still there.
    PrivateSessionBus m_bus;
    QDBusConnection m_connection = m_bus.connect(QStringLiteral("portal-hotkey-test"));
    std::optional<FakePortal> m_portal;
    std::optional<PortalGlobalHotkey> m_hotkey;
};

// The same letter in its three spellings: 'Z' is set, "CTRL+ALT+z" is requested and "Ctrl+Alt+Z"
// comes back for display.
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
    // True here does not mean the desktop has agreed yet, which is why bound() follows.
    EXPECT_TRUE(m_hotkey->setCombination({kCtrlAlt, GetParam().letter}));
    ASSERT_TRUE(bound()) << m_hotkey->problem().toStdString();
    ASSERT_EQ(m_portal->bindings().size(), 1u);
    EXPECT_EQ(m_portal->bindings()[0].second.toStdString(), GetParam().preferred);
    // Polled on its own, since bound() does not promise that the trigger's description is already
    // there.
    EXPECT_TRUE(WaitUntil([this] { return m_hotkey->desktopTrigger() == QLatin1String(GetParam().shown); }))
        << m_hotkey->desktopTrigger().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Letters, PortalTrigger,
                         testing::Values(TriggerCase{'Z', "CTRL+ALT+z", "Ctrl+Alt+Z"},
                                         TriggerCase{'A', "CTRL+ALT+a", "Ctrl+Alt+A"},
                                         TriggerCase{'Q', "CTRL+ALT+q", "Ctrl+Alt+Q"}),
                         [](const testing::TestParamInfo<TriggerCase>& info) {
                             // Test names may hold only letters, digits and underscores, and the
                             // bare letter meets that.
                             return std::string(1, info.param.letter);
                         });

// Typing while Ctrl and Alt are down would turn the digits into shortcuts, so the activation has
// to come with the release and not with the press.
TEST_F(PortalHotkeyTest, ReportsOnlyWhenTheTriggerIsReleased)
{
    start();
    m_hotkey->setCombination({kCtrlAlt, 'Z'});
    ASSERT_TRUE(bound());
    // The spy needs a plain pointer, hence the &* on the optional.
    QSignalSpy activated(&*m_hotkey, &GlobalHotkey::activated);

    m_portal->press(QStringLiteral("type-code"));
    QTest::qWait(100);
    EXPECT_EQ(activated.count(), 0) << "Ctrl and Alt are still held";
    m_portal->release(QStringLiteral("type-code"));
    EXPECT_TRUE(WaitUntil([&] { return activated.count() == 1; }));

    // A release without a press (or of another shortcut) is not a press.
    m_portal->release(QStringLiteral("type-code"));
    // A full press and release, but of a shortcut the application did not bind; the count must
    // stay at 1.
    m_portal->press(QStringLiteral("another"));
    m_portal->release(QStringLiteral("another"));
    QTest::qWait(100);
    EXPECT_EQ(activated.count(), 1);
}

// A portal session can bind its shortcuts only once, so another letter needs another session, and
// the old one must be closed or its trigger would stay bound.
TEST_F(PortalHotkeyTest, ANewLetterBindsInANewSessionAndClosesTheOld)
{
    start();
    m_hotkey->setCombination({kCtrlAlt, 'Z'});
    ASSERT_TRUE(bound());
    m_hotkey->setCombination({kCtrlAlt, 'Q'});
    // Waited for before bound(), which alone does not tell which of the two letters was bound.
    ASSERT_TRUE(WaitUntil([this] { return m_portal->bindings().size() == 2; }));
    ASSERT_TRUE(bound());

    const auto bindings = m_portal->bindings();
    EXPECT_EQ(bindings[1].second, QStringLiteral("CTRL+ALT+q"));
    // The first element of each pair is the session: different ones show that the second letter
    // did not reuse the first one's.
    EXPECT_NE(bindings[0].first, bindings[1].first);
    EXPECT_TRUE(WaitUntil([&] { return m_portal->closedSessions().contains(bindings[0].first); }));
    EXPECT_TRUE(WaitUntil([this] { return m_hotkey->desktopTrigger() == QStringLiteral("Ctrl+Alt+Q"); }));
}

TEST_F(PortalHotkeyTest, ClearClosesTheSessionAndStopsReporting)
{
    start();
    m_hotkey->setCombination({kCtrlAlt, 'Z'});
    ASSERT_TRUE(bound());
    // Noted before clear(), to be looked up afterwards among the sessions the portal saw closed.
    const QString session = m_portal->bindings().at(0).first;
    m_hotkey->clear();
    EXPECT_TRUE(WaitUntil([&] { return m_portal->closedSessions().contains(session); }));
    // Checked without waiting: once the session is closed, no trigger may be shown any more.
    EXPECT_TRUE(m_hotkey->desktopTrigger().isEmpty());
}

// The letter asked for and the trigger shown are checked apart, because the desktop may grant a
// different one and change it later.
TEST_F(PortalHotkeyTest, ShowsTheTriggerTheDesktopChoseAndItsLaterChanges)
{
    start({QStringLiteral("--desktop-trigger"), QStringLiteral("Super+K")});
    m_hotkey->setCombination({kCtrlAlt, 'Z'});
    ASSERT_TRUE(bound());
    EXPECT_EQ(m_portal->bindings().at(0).second, QStringLiteral("CTRL+ALT+z"))
        << "the user's letter is asked for";
    EXPECT_TRUE(WaitUntil([this] { return m_hotkey->desktopTrigger() == QStringLiteral("Super+K"); }));

    // Set up only after the first trigger has arrived, so it counts just the signals that follow.
    QSignalSpy changed(&*m_hotkey, &GlobalHotkey::statusChanged);
    m_portal->changeTrigger(QStringLiteral("Ctrl+Alt+J"));
    EXPECT_TRUE(WaitUntil([this] { return m_hotkey->desktopTrigger() == QStringLiteral("Ctrl+Alt+J"); }));
    // At least one, as a single change may be announced more than once.
    EXPECT_GE(changed.count(), 1);
}

// A way for the desktop to say no, given as options of the test portal, with a piece of the
// explanation the user must get.
struct FailureCase
{
    const char* name;
    QStringList portalArguments;
    const char* problemMentions;
};

class PortalHotkeyFailure : public PortalHotkeyTest, public testing::WithParamInterface<FailureCase>
{
};

// Whatever the reason for the failure, the problem text must name it and a later press must not be
// reported.
TEST_P(PortalHotkeyFailure, SaysWhyAndStaysSilent)
{
    start(GetParam().portalArguments);
    m_hotkey->setCombination({kCtrlAlt, 'Z'});
    ASSERT_TRUE(WaitUntil([this] {
        return m_hotkey->problem().contains(QLatin1String(GetParam().problemMentions));
    })) << m_hotkey->problem().toStdString();
    QSignalSpy activated(&*m_hotkey, &GlobalHotkey::activated);
    // The test portal is still told of a press, so silence has to come from the hotkey never
    // having been bound.
    m_portal->press(QStringLiteral("type-code"));
    m_portal->release(QStringLiteral("type-code"));
    QTest::qWait(100);
    EXPECT_EQ(activated.count(), 0);
}

// In the first row the portal is there but refuses the binding; in the second GlobalShortcuts is
// left out, so the request finds nobody to answer it.
INSTANTIATE_TEST_SUITE_P(
    Desktops, PortalHotkeyFailure,
    testing::Values(FailureCase{"Refused", {QStringLiteral("--refuse-shortcuts")}, "did not grant"},
                    FailureCase{"NoShortcutsPortal",
                                {QStringLiteral("--without"), QStringLiteral("GlobalShortcuts")},
                                "did not answer"}),
    [](const testing::TestParamInfo<FailureCase>& info) { return info.param.name; });

} // namespace
