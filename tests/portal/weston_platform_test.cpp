// The application started in a headless Wayland compositor: it runs natively on Wayland when
// the portals answer, and on XWayland (here a private Xvfb standing in for it) when they do not.
#include "fake_portal.h"
#include "support/wait_until.h"
#include "tools/xvfb_server.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <optional>

namespace {

using namespace std::chrono_literals;

const QString kSocket = QStringLiteral("keywarden-test-wayland");

// weston with its headless backend, its runtime folder its own.
class HeadlessWeston
{
public:
    HeadlessWeston()
    {
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("XDG_RUNTIME_DIR", m_runtime.path());
        m_process.setProcessEnvironment(environment);
        m_process.start(QStringLiteral(WESTON_EXE),
                        {QStringLiteral("--backend=headless-backend.so"),
                         QStringLiteral("--socket=") + kSocket, QStringLiteral("--idle-time=0")});
        m_ready = m_process.waitForStarted(5000) &&
                  WaitUntil([this] { return QFileInfo::exists(m_runtime.filePath(kSocket)); }, 10s);
    }
    ~HeadlessWeston()
    {
        m_process.terminate();
        if (!m_process.waitForFinished(5000)) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }

    bool isReady() const { return m_ready; }
    QString runtimeDir() const { return m_runtime.path(); }
    QByteArray log() { return m_process.readAll(); }

private:
    QTemporaryDir m_runtime;
    QProcess m_process;
    bool m_ready = false;
};

// The Qt platform plugin a running process has loaded, from its memory map ("libqxcb.so"...).
QString loadedPlatformPlugin(qint64 pid)
{
    QFile maps(QStringLiteral("/proc/%1/maps").arg(pid));
    if (!maps.open(QIODevice::ReadOnly)) {
        return {};
    }
    for (const QByteArray& line : maps.readAll().split('\n')) {
        const int at = line.indexOf("/platforms/");
        if (at >= 0) {
            return QFileInfo(QString::fromUtf8(line.mid(at))).fileName();
        }
    }
    return {};
}

struct PlatformCase
{
    const char* name;
    bool portals;
    const char* pluginPrefix;
};

class WestonPlatform : public testing::TestWithParam<PlatformCase>
{
};

TEST_P(WestonPlatform, PicksWaylandOnlyWhenThePortalsAnswer)
{
    HeadlessWeston weston;
    ASSERT_TRUE(weston.isReady()) << weston.log().toStdString();
    XvfbServer xwayland;
    ASSERT_FALSE(xwayland.display().empty());
    PrivateSessionBus bus;
    ASSERT_TRUE(bus.isReady());
    std::optional<FakePortal> portal;
    if (GetParam().portals) {
        portal.emplace(bus, QStringList{});
        ASSERT_TRUE(portal->isReady());
    }

    QTemporaryDir home;
    QProcessEnvironment environment;
    environment.insert("PATH", qEnvironmentVariable("PATH"));
    environment.insert("HOME", home.path());
    environment.insert("XDG_CONFIG_HOME", home.filePath("config"));
    environment.insert("XDG_RUNTIME_DIR", weston.runtimeDir());
    environment.insert("WAYLAND_DISPLAY", kSocket);
    environment.insert("DISPLAY", QString::fromStdString(xwayland.display()));
    environment.insert("DBUS_SESSION_BUS_ADDRESS", bus.address());
    environment.insert("KEYWARDEN_HID", "unix:" + home.filePath("no-key"));
    QProcess application;
    application.setProcessEnvironment(environment);
    application.setProcessChannelMode(QProcess::MergedChannels);
    application.start(QStringLiteral(KEYWARDEN_EXE), {});
    ASSERT_TRUE(application.waitForStarted(5000));

    // While Qt looks for its plugin it maps each candidate for a moment to read its metadata;
    // the plugin in use is the one that stays.
    QString plugin;
    QElapsedTimer unchanged;
    unchanged.start();
    EXPECT_TRUE(WaitUntil(
        [&] {
            const QString now = loadedPlatformPlugin(application.processId());
            if (now != plugin) {
                plugin = now;
                unchanged.restart();
            }
            return !plugin.isEmpty() && unchanged.elapsed() >= 1000;
        },
        20s));
    EXPECT_TRUE(plugin.startsWith(QLatin1String(GetParam().pluginPrefix))) << plugin.toStdString();
    if (portal) {
        // The portal backend is the one in use: the stored letter is bound through it.
        EXPECT_TRUE(WaitUntil([&] { return !portal->bindings().empty(); }, 10s));
    }
    application.terminate();
    if (!application.waitForFinished(5000)) {
        application.kill();
        application.waitForFinished(5000);
    }
}

INSTANTIATE_TEST_SUITE_P(Sessions, WestonPlatform,
                         testing::Values(PlatformCase{"PortalsAnswer", true, "libqwayland"},
                                         PlatformCase{"NoPortals", false, "libqxcb"}),
                         [](const testing::TestParamInfo<PlatformCase>& info) { return info.param.name; });

} // namespace
