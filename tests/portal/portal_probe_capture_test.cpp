// Asking the session bus whether the portals can carry the hotkey, and the portal screenshot.
#include "fake_portal.h"
#include "platform/portal_probe.h"
#include "platform/screen_capture_portal.h"
#include "support/wait_until.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <optional>

namespace {

using namespace std::chrono_literals;

// Runs the portal probe and the portal screenshot against a FakePortal on a private session bus,
// so the answers follow from the arguments the fake was started with, not from the desktop the
// tests run on. Probe cases start the fake, or leave it out, and compare one bool. Capture tests
// share a fixture: startPortal hands a picture's path to the fake, and awaited turns the returned
// future into an image or a problem text. Three of them then ask the fake which file it handed out
// and check that it is gone.
struct ProbeCase
{
    const char* name;
    std::optional<QStringList> portalArguments; // none: no portal on the bus at all
    bool carries;
};

class PortalProbe : public testing::TestWithParam<ProbeCase>
{
};

TEST_P(PortalProbe, AnswersOnlyWhenBothPortalsAnswer)
{
    PrivateSessionBus bus;
    ASSERT_TRUE(bus.isReady());
    std::optional<FakePortal> portal;
    // Tests whether the optional is set, not whether the list is empty: AllPortals has an empty
    // list and still starts a portal, NoPortalAtAll has none.
    if (GetParam().portalArguments) {
        portal.emplace(bus, *GetParam().portalArguments);
        ASSERT_TRUE(portal->isReady());
    }
    const QDBusConnection connection = bus.connect(QStringLiteral("probe-%1").arg(GetParam().name));
    EXPECT_EQ(portalsCarryHotkeyAndTyping(connection, 2s), GetParam().carries);
}

INSTANTIATE_TEST_SUITE_P(
    Desktops, PortalProbe,
    testing::Values(ProbeCase{"AllPortals", QStringList{}, true},
                    ProbeCase{"NoShortcuts", QStringList{"--without", "GlobalShortcuts"}, false},
                    ProbeCase{"NoRemoteDesktop", QStringList{"--without", "RemoteDesktop"}, false},
                    ProbeCase{"NoPortalAtAll", std::nullopt, false}),
    [](const testing::TestParamInfo<ProbeCase>& info) { return info.param.name; });

TEST(PortalProbeBus, ADisconnectedBusCarriesNothing)
{
    // The socket path does not exist, so this gives a connection object that is not connected.
    const QDBusConnection nowhere = QDBusConnection::connectToBus(
        QStringLiteral("unix:path=/nonexistent/bus"), QStringLiteral("nowhere"));
    EXPECT_FALSE(portalsCarryHotkeyAndTyping(nowhere, 1s));
}

class PortalCapture : public testing::Test
{
protected:
    void startPortal(const QStringList& arguments)
    {
        m_portal.emplace(m_bus, QStringList{"--screenshot-dir", m_folder.path()} + arguments);
        ASSERT_TRUE(m_portal->isReady());
    }

    // Declaration order matters from here on: m_connection is made from m_bus, and destruction in
    // reverse ends the portal and the connection before the bus and the folder.
    QTemporaryDir m_folder;
    PrivateSessionBus m_bus;
    QDBusConnection m_connection = m_bus.connect(QStringLiteral("portal-capture-test"));
    std::optional<FakePortal> m_portal;
};

// The capture, once its future finished; the wait runs the event loop the answer comes by.
PortalScreenCapture awaited(QFuture<PortalScreenCapture> capture)
{
    // A future can finish without a result, for instance when cancelled, so the count is checked
    // before result() is called. ASSERT macros need a void function, hence ADD_FAILURE and an
    // empty capture.
    if (!WaitUntil([&] { return capture.isFinished(); }, std::chrono::seconds(10)) ||
        capture.resultCount() != 1) {
        ADD_FAILURE() << "the capture never finished";
        return {};
    }
    return capture.result();
}

TEST_F(PortalCapture, ReturnsTheScreenAndDeletesTheFile)
{
    QImage screen(40, 30, QImage::Format_RGB32);
    screen.fill(Qt::white);
    // One odd pixel off the centre shows a flipped picture, which plain white would hide: mirrored
    // left to right, x = 3 would land on 36 of 0 to 39.
    screen.setPixel(3, 4, qRgb(10, 20, 30));
    const QString source = m_folder.filePath(QStringLiteral("screen-source.png"));
    ASSERT_TRUE(screen.save(source));
    startPortal({"--screenshot", source});

    const PortalScreenCapture capture = awaited(captureScreenThroughPortal(m_connection, 5s));
    ASSERT_FALSE(capture.image.isNull()) << capture.problem.toStdString();
    // QImage comparison also looks at the pixel format, and a PNG may load in another one than it
    // was saved from.
    EXPECT_EQ(capture.image.convertToFormat(QImage::Format_RGB32), screen);
    EXPECT_TRUE(m_portal->calls().contains(QStringLiteral("Screenshot interactive=0")));
    const QStringList handedOut = m_portal->screenshots();
    // Guards the index below, and makes sure there was a file to delete at all.
    ASSERT_EQ(handedOut.size(), 1);
    EXPECT_FALSE(QFile::exists(handedOut[0])) << "the capture is deleted once read";
}

TEST_F(PortalCapture, AnUnreadableFileIsDeletedAsWell)
{
    const QString source = m_folder.filePath(QStringLiteral("not-an-image.png"));
    QFile file(source);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("not a picture");
    // Closing flushes QFile's buffer, so the text is on disk before the portal is given the path.
    file.close();
    startPortal({"--screenshot", source});

    const PortalScreenCapture capture = awaited(captureScreenThroughPortal(m_connection, 5s));
    EXPECT_TRUE(capture.image.isNull());
    EXPECT_FALSE(capture.problem.isEmpty());
    ASSERT_EQ(m_portal->screenshots().size(), 1);
    EXPECT_FALSE(QFile::exists(m_portal->screenshots()[0]));
}

struct CaptureFailure
{
    const char* name;
    QStringList portalArguments;
    const char* problemMentions;
};

// PortalCapture is already a testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class PortalCaptureFailure : public PortalCapture, public testing::WithParamInterface<CaptureFailure>
{
};

TEST_P(PortalCaptureFailure, GivesNoImageAndSaysWhy)
{
    startPortal(GetParam().portalArguments);
    const PortalScreenCapture capture = awaited(captureScreenThroughPortal(m_connection, 5s));
    EXPECT_TRUE(capture.image.isNull());
    EXPECT_TRUE(capture.problem.contains(QLatin1String(GetParam().problemMentions)))
        << capture.problem.toStdString();
}

// Refused starts the fake with neither a picture nor a cancel option. The names become part of the
// test names, so they must be unique and free of spaces and dashes.
INSTANTIATE_TEST_SUITE_P(
    Desktops, PortalCaptureFailure,
    testing::Values(CaptureFailure{"Refused", {}, "did not allow"},
                    CaptureFailure{"Cancelled", {"--cancel-screenshot"}, "was cancelled"},
                    CaptureFailure{
                        "NoScreenshotPortal", {"--without", "Screenshot"}, "no screenshot portal"}),
    [](const testing::TestParamInfo<CaptureFailure>& info) { return info.param.name; });

// The desktop asks the user, who takes a while: the call comes back at once, without a loop
// of its own, and the capture comes when the desktop answers.
TEST_F(PortalCapture, ReturnsAtOnceAndFinishesWhenTheDesktopAnswers)
{
    QImage screen(20, 20, QImage::Format_RGB32);
    screen.fill(Qt::blue);
    const QString source = m_folder.filePath(QStringLiteral("screen-source.png"));
    ASSERT_TRUE(screen.save(source));
    // 300 ms is long enough to see the future unfinished, yet far below the 5 s limit, so the
    // capture still succeeds.
    startPortal({"--screenshot", source, "--screenshot-delay-ms", "300"});

    const QFuture<PortalScreenCapture> capture = captureScreenThroughPortal(m_connection, 5s);
    EXPECT_FALSE(capture.isFinished()) << "the answer comes through the caller's own event loop";
    const PortalScreenCapture result = awaited(capture);
    EXPECT_FALSE(result.image.isNull()) << result.problem.toStdString();
}

// The user answers after the wait was given up: the file the desktop then writes is deleted
// all the same, and the capture said why it had nothing.
TEST_F(PortalCapture, AScreenshotThatComesAfterTheLimitIsDeletedToo)
{
    QImage screen(20, 20, QImage::Format_RGB32);
    screen.fill(Qt::red);
    const QString source = m_folder.filePath(QStringLiteral("screen-source.png"));
    ASSERT_TRUE(screen.save(source));
    // The answer is due about 900 ms after the 100 ms limit has run out.
    startPortal({"--screenshot", source, "--screenshot-delay-ms", "1000"});

    const PortalScreenCapture capture = awaited(captureScreenThroughPortal(m_connection, 100ms));
    EXPECT_TRUE(capture.image.isNull());
    EXPECT_TRUE(capture.problem.contains(QLatin1String("did not answer"))) << capture.problem.toStdString();
    // The file has to be handed out first: before that, a check that it does not exist would pass
    // without proving a deletion.
    ASSERT_TRUE(WaitUntil([&] { return m_portal->screenshots().size() == 1; }));
    const QString late = m_portal->screenshots()[0];
    EXPECT_TRUE(WaitUntil([&] { return !QFile::exists(late); }, 5s)) << "the late file stays behind";
}

TEST(ScreenCapture, GoesThroughThePortalOnEveryWaylandSession)
{
    // Default-constructed, this is empty rather than a copy of the process's environment, so only
    // the variables inserted here count. They add up: DISPLAY stays set when WAYLAND_DISPLAY joins
    // it.
    QProcessEnvironment environment;
    environment.insert("DISPLAY", ":0");
    EXPECT_FALSE(screenCaptureNeedsPortal(environment));
    environment.insert("WAYLAND_DISPLAY", "wayland-0");
    EXPECT_TRUE(screenCaptureNeedsPortal(environment));
    environment.insert("KEYWARDEN_PLATFORM", "x11");
    EXPECT_TRUE(screenCaptureNeedsPortal(environment)) << "XWayland sees only its own windows";
}

} // namespace
