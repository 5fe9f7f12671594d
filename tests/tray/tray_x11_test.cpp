// The tray icon on a real X server: it docks into the notification area, comes back when the
// panel restarts, and appears when a panel starts after the application.
#include "support/wait_until.h"
#include "tools/xvfb_server.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <chrono>
#include <memory>

namespace {

using namespace std::chrono_literals;

class TrayOnX11 : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_FALSE(m_xvfb.display().empty()) << "Xvfb did not start";
        ASSERT_TRUE(m_dir.isValid());
        m_environment = QProcessEnvironment::systemEnvironment();
        m_environment.insert("DISPLAY", QString::fromStdString(m_xvfb.display()));
        m_environment.insert("QT_QPA_PLATFORM", "xcb");
        m_environment.insert("XDG_RUNTIME_DIR", m_dir.path());
        // No session bus: the icon takes the X11 notification area, as on a desktop without one.
        m_environment.remove("DBUS_SESSION_BUS_ADDRESS");
    }

    void TearDown() override
    {
        for (QProcess* process : {&m_probe, &m_firstPanel, &m_secondPanel}) {
            process->kill();
            process->waitForFinished(5000);
        }
    }

    // Starts a panel recording into `name` and waits until it holds the tray selection.
    void StartPanel(QProcess& panel, const QString& name)
    {
        panel.setProcessEnvironment(m_environment);
        panel.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        panel.start(FAKE_TRAY_HOST, {m_dir.filePath(name)});
        ASSERT_TRUE(WaitUntil([&] { return Record(name).startsWith("ready\n"); }, 10s))
            << "the panel did not start";
    }

    void StopPanel(QProcess& panel)
    {
        panel.terminate();
        ASSERT_TRUE(panel.waitForFinished(5000));
    }

    // Starts the application's tray icon; what it says about the notification area at start.
    QString StartProbe(const QStringList& arguments = {})
    {
        m_probe.setProcessEnvironment(m_environment);
        m_probe.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_probe.start(TRAY_PROBE, arguments);
        return NextLine();
    }

    // The probe's next line of output.
    QString NextLine()
    {
        WaitUntil([&] { return m_probe.canReadLine(); }, 10s);
        return QString::fromUtf8(m_probe.readLine()).trimmed();
    }

    QString Record(const QString& name) const
    {
        QFile file(m_dir.filePath(name));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    bool Docked(const QString& name)
    {
        return WaitUntil([&] { return Record(name).contains("dock "); }, 10s);
    }

    XvfbServer m_xvfb;
    QTemporaryDir m_dir;
    QProcessEnvironment m_environment;
    QProcess m_probe;
    QProcess m_firstPanel;
    QProcess m_secondPanel;
};

TEST_F(TrayOnX11, TheIconComesBackWhenThePanelRestarts)
{
    StartPanel(m_firstPanel, "first");
    EXPECT_EQ(StartProbe(), "tray");
    EXPECT_TRUE(Docked("first"));
    StopPanel(m_firstPanel);
    StartPanel(m_secondPanel, "second");
    EXPECT_TRUE(Docked("second")) << "the icon was not added again after the panel restarted";
}

// A panel that has not placed the icon yet (as at every start): Qt's own balloon would stand in
// the screen's top-left corner, far from any icon, so none is shown.
TEST_F(TrayOnX11, NoStartBalloonStandsAwayFromTheIcon)
{
    StartPanel(m_firstPanel, "first");
    EXPECT_EQ(StartProbe({QStringLiteral("--balloon")}), "tray");
    EXPECT_TRUE(Docked("first"));
    EXPECT_EQ(NextLine().toStdString(), "no balloon");
}

TEST_F(TrayOnX11, APanelStartedLaterStillGetsTheIcon)
{
    EXPECT_EQ(StartProbe(), "no tray");
    StartPanel(m_firstPanel, "first");
    EXPECT_TRUE(Docked("first"));
}

} // namespace
