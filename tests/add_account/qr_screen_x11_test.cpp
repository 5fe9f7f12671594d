// "read QR" on a private X server: an account QR code in a window of its own, covered by the
// application's main window, is read through the real screen grab once the application's
// windows are out of the way.
#include "accounts/add_account_dialog.h"
#include "accounts/qr_reader.h"
#include "keyservice/key_service.h"
#include "tools/qr_picture.h"
#include "tools/xvfb_server.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDeadlineTimer>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <cstdio>

namespace {

bool waitExposed(QWidget& window)
{
    const QDeadlineTimer deadline(5000);
    while (!(window.windowHandle() != nullptr && window.windowHandle()->isExposed()) &&
           !deadline.hasExpired()) {
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    // One more round for the first paint to reach the server.
    QTest::qWait(50);
    return !deadline.hasExpired();
}

struct ScreenCase
{
    const char* uri;
    const char* issuer;
    const char* name;
    const char* secret;
    int isTotp;
    int algorithm;
    int period;
    int digits;
};

TEST(ReadQrFromScreen, SeesTheCodeBehindTheApplicationsWindows)
{
    const ScreenCase cases[] = {
        {"otpauth://totp/Example%20Co:alice?secret=jbswy3dpehpk3pxp", "Example Co", "alice",
         "JBSWY3DPEHPK3PXP", 1, 1, 30, 6},
        {"otpauth://totp/Bank:bob?secret=GEZDGNBV&issuer=Bank&algorithm=SHA256&digits=8&period=60", "Bank",
         "bob", "GEZDGNBV", 1, 2, 60, 8},
    };
    for (const ScreenCase& c : cases) {
        QLabel code;
        code.setPixmap(QPixmap::fromImage(QrPicture(c.uri, 300)));
        code.setGeometry(120, 120, 300, 300);
        code.show();
        ASSERT_TRUE(waitExposed(code));

        QWidget mainWindow;
        mainWindow.setGeometry(60, 60, 600, 500);
        mainWindow.show();
        ASSERT_TRUE(waitExposed(mainWindow));
        ASSERT_TRUE(ReadQrCodes(GrabScreens()).empty()) << "the main window should cover the code";

        KeyService keys([] { return kNoDevice; });
        AddAccountDialog dialog(&mainWindow, keys, [](const char*, const char*) { return false; });
        QString issuer, name, secret;
        bool mainWindowBack = false;
        QTimer::singleShot(0, &dialog, [&] {
            ASSERT_TRUE(waitExposed(dialog));
            auto* readQr = dialog.findChild<QAbstractButton*>(QStringLiteral("readQrButton"));
            ASSERT_NE(readQr, nullptr);
            QTest::mouseClick(readQr, Qt::LeftButton);
            auto text = [&dialog](const QString& box) {
                auto* edit = dialog.findChild<QLineEdit*>(box);
                EXPECT_NE(edit, nullptr) << box.toStdString();
                return edit != nullptr ? edit->text() : QString();
            };
            issuer = text(QStringLiteral("issuerEdit"));
            name = text(QStringLiteral("nameEdit"));
            secret = text(QStringLiteral("secretEdit"));
            mainWindowBack = mainWindow.isVisible();
            dialog.close();
        });
        // A message box would block the run: answer it so that the test ends and fails.
        QTimer::singleShot(10000, &dialog, [] {
            if (QWidget* modal = QApplication::activeModalWidget()) {
                modal->close();
            }
        });
        dialog.exec();
        EXPECT_EQ(issuer.toStdString(), c.issuer) << c.uri;
        EXPECT_EQ(name.toStdString(), c.name) << c.uri;
        EXPECT_EQ(secret.toStdString(), c.secret) << c.uri;
        EXPECT_EQ(dialog.isTotp, c.isTotp) << c.uri;
        EXPECT_EQ(dialog.algorithm, c.algorithm) << c.uri;
        EXPECT_EQ(dialog.period, c.period) << c.uri;
        EXPECT_EQ(dialog.digits, c.digits) << c.uri;
        EXPECT_TRUE(mainWindowBack);
    }
}

} // namespace

// The tests need their own X server before the application object connects to one.
int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    if (GTEST_FLAG_GET(list_tests)) {
        return RUN_ALL_TESTS();
    }
    XvfbServer xvfb("1280x800x24");
    if (xvfb.display().empty()) {
        std::fprintf(stderr, "Xvfb did not start\n");
        return 1;
    }
    qputenv("DISPLAY", QByteArray::fromStdString(xvfb.display()));
    qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
