// Reading an account from QR codes: the decoder on pictures drawn here, the choice among
// several codes, and the add dialog filled from a screen grab, an image file, a paste or a drop.
#include "accounts/add_account_dialog.h"
#include "accounts/qr_account.h"
#include "accounts/qr_account_picker.h"
#include "accounts/qr_reader.h"
#include "keyservice/key_service.h"
#include "support/wait_until.h"
#include "tools/qr_picture.h"
#include "ui/message_dialog_base.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QFileDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QMimeData>
#include <QPainter>
#include <QPromise>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace {

// A screen-sized picture with the codes drawn away from its corner, as on a web page.
QImage screen(const std::vector<std::string>& codes, QSize size = QSize(1280, 720))
{
    // A new QImage of a given size has undefined pixels, so the fill must come before any drawing.
    QImage screen(size, QImage::Format_RGB32);
    screen.fill(QColor(240, 240, 235));
    QPainter painter(&screen);
    int left = 140;
    for (const std::string& code : codes) {
        painter.drawImage(QPoint(left, 170), QrPicture(code, 260));
        // Codes start at x = 140, 560 and 980. A fourth would start at 1400, beyond the default
        // width of 1280, so a test with more than three codes needs a wider picture.
        left += 420;
    }
    return screen;
}

TEST(ReadQrCodes, FindsEveryCodeOnAPicture)
{
    const struct
    {
        const char* name;
        std::vector<std::string> codes;
    } cases[] = {
        {"none", {}},
        {"one", {"otpauth://totp/A:b?secret=JBSWY3DP"}},
        {"two", {"hello", "otpauth://totp/%C3%9Cber:j%C3%B6rg?secret=JBSWY3DP"}},
        {"utf8 text",
         {"Gr\xC3\xBC\xC3\x9F"
          "e"}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> found = ReadQrCodes(screen(c.codes));
        // Both lists are sorted before comparing, so the order in which the decoder reports codes
        // is left open, while a missing, extra or repeated code still fails.
        std::sort(found.begin(), found.end());
        std::vector<std::string> expected = c.codes;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(found, expected) << c.name;
    }
    // A null image, which is what a failed grab delivers, gives an empty list just like a picture
    // without codes.
    EXPECT_TRUE(ReadQrCodes(QImage()).empty());
}

TEST(ReadQrCodes, WipeTextsEmptiesTheList)
{
    std::vector<std::string> texts = {"otpauth://totp/A:b?secret=JBSWY3DP", "x"};
    WipeTexts(texts);
    EXPECT_TRUE(texts.empty());
}

TEST(ChooseQrAccount, TakesAnAccountUriWholeOrRefusesItAndASecretOnlyFromOtherText)
{
    using Outcome = QrAccount::Outcome;
    const struct
    {
        const char* name;
        std::vector<std::string> texts;
        // An index into the accounts offered, not into texts: in "two uris, the second picked" the
        // plain "hello" is not offered, so index 1 means C/d, the third text. No value stands for
        // a user who cancels.
        std::optional<std::size_t> pick;  // what the user picks when asked
        std::vector<std::string> offered; // the accounts offered, "issuer/name"; empty: not asked
        Outcome outcome;
        const char* secret;
        const char* issuer;
        // Left empty in the rows that are no refusal; searching for an empty string finds it at
        // position 0, so the check on the reason then passes by itself.
        const char* reasonMentions; // for a refusal
    } cases[] = {
        {"nothing", {}, 0, {}, Outcome::NoCode, "", "", ""},
        {"no secret", {"hello", "https://example.com"}, 0, {}, Outcome::NoSecret, "", "", ""},
        {"uri after text",
         {"hello", "otpauth://totp/A:b?secret=abc"},
         0,
         {},
         Outcome::Account,
         "abc",
         "A",
         ""},
        {"uri wins over an earlier secret",
         {"x?secret=zzz", "otpauth://totp/C:d?secret=def"},
         0,
         {},
         Outcome::Account,
         "def",
         "C",
         ""},
        {"two uris, the first picked",
         {"otpauth://totp/A:b?secret=abc", "otpauth://totp/C:d?secret=def"},
         0,
         {"A/b", "C/d"},
         Outcome::Account,
         "abc",
         "A",
         ""},
        {"two uris, the second picked",
         {"otpauth://totp/A:b?secret=abc", "hello", "otpauth://totp/C:d?secret=def"},
         1,
         {"A/b", "C/d"},
         Outcome::Account,
         "def",
         "C",
         ""},
        {"two uris, none picked",
         {"otpauth://totp/A:b?secret=abc", "otpauth://totp/C:d?secret=def"},
         std::nullopt,
         {"A/b", "C/d"},
         Outcome::Cancelled,
         "",
         "",
         ""},
        {"the picked uri refused",
         {"otpauth://totp/A:b?secret=abc&digits=7", "otpauth://totp/C:d?secret=def"},
         0,
         {"A/b", "C/d"},
         Outcome::Refused,
         "",
         "A",
         "7"},
        // An account URI the parser refuses never gives its secret, nor lets another text's in.
        {"uri without secret",
         {"otpauth://totp/A:b?issuer=A", "https://x/?secret=zz"},
         0,
         {},
         Outcome::Refused,
         "",
         "",
         "no secret"},
        {"steam type", {"otpauth://steam/Valve:me?secret=JBSWY3DP"}, 0, {}, Outcome::Refused, "", "", "type"},
        {"label not utf-8",
         {"otpauth://totp/%FF%FE:me?secret=JBSWY3DP"},
         0,
         {},
         Outcome::Refused,
         "",
         "",
         "UTF-8"},
        {"bad escape", {"otpauth://totp/A%G1:me?secret=JBSWY3DP"}, 0, {}, Outcome::Refused, "", "", "escape"},
        {"bad escape in a parameter",
         {"otpauth://totp/A:me?secret=JBSWY3DP&issuer=%ZZ"},
         0,
         {},
         Outcome::Refused,
         "",
         "",
         "escape"},
        {"one good uri among refused ones",
         {"otpauth://steam/V:x?secret=AAAA", "otpauth://totp/C:d?secret=def"},
         0,
         {},
         Outcome::Account,
         "def",
         "C",
         ""},
    };
    for (const auto& c : cases) {
        std::vector<std::string> offered;
        // The callback plays the user: it notes what was offered and returns the row's pick. It
        // must not run when just one URI parses. The choice comes before the settings are judged,
        // so a URI with digits=7 is offered and refused only once picked.
        const QrAccount chosen = ChooseQrAccount(c.texts, [&](const std::vector<QrCandidate>& candidates) {
            for (const QrCandidate& candidate : candidates) {
                offered.push_back(candidate.issuer + "/" + candidate.name);
            }
            return c.pick;
        });
        EXPECT_EQ(chosen.outcome, c.outcome) << c.name;
        EXPECT_EQ(offered, c.offered) << c.name;
        // The secret must be empty for every outcome but Account. The issuer can survive a
        // refusal: picking the URI with digits=7 still yields issuer "A".
        EXPECT_EQ(chosen.account.secret, c.secret) << c.name;
        EXPECT_EQ(chosen.account.issuer, c.issuer) << c.name;
        // A reason is present exactly when the outcome is Refused.
        EXPECT_EQ(chosen.reason.empty(), c.outcome != Outcome::Refused) << c.name;
        EXPECT_NE(chosen.reason.find(c.reasonMentions), std::string::npos) << c.name << ": " << chosen.reason;
        EXPECT_EQ(chosen.reason.find("JBSWY3DP"), std::string::npos) << "a reason never repeats the secret";
    }
}

// The add dialog without a key: reading fills boxes only, nothing reaches a key.
class QrImportDialog : public testing::Test
{
protected:
    void SetUp() override
    {
        // The main window has to be visible beforehand, otherwise the tests could not tell that
        // reading hides it and brings it back.
        m_mainWindow.resize(500, 450);
        m_mainWindow.show();
        // Replaces the real screen grab by one that returns m_screen at once. Visibility is noted
        // inside the callback because the windows are hidden only around the grab and are shown
        // again by the time the click returns.
        m_dialog.SetScreenCapture([this] {
            m_windowsShownDuringGrab = m_mainWindow.isVisible() || m_dialog.isVisible();
            ++m_grabs;
            return m_screen;
        });
    }

    void TearDown() override
    {
        // Answers a failed test left unused must not answer the next test's messages.
        MessageDialogBase::TakeAnswered();
    }

    // Runs the dialog modally; `whileOpen` runs once it shows, then the dialog is left.
    void Run(const std::function<void()>& whileOpen)
    {
        // The timer is queued before exec() and fires inside the dialog's event loop. An ASSERT
        // that fails in whileOpen leaves only that lambda, so the closing steps below still run
        // and exec() returns.
        QTimer::singleShot(0, &m_dialog, [this, whileOpen] {
            whileOpen();
            // A dialog still open on top, such as a file chooser, is closed first, so that it does
            // not outlive the run.
            if (m_dialog.OpenDialog() != nullptr) {
                m_dialog.OpenDialog()->close();
            }
            m_dialog.close();
        });
        m_dialog.exec();
    }

    // The dialog's control of that object name; a missing one fails the test.
    template <typename Control = QWidget>
    Control* Find(const char* name)
    {
        // findChild matches class and object name together, so a control of that name but of
        // another class counts as missing too.
        auto* control = m_dialog.findChild<Control*>(QLatin1String(name));
        if (control == nullptr) {
            ADD_FAILURE() << "no control named " << name;
        }
        return control;
    }
    QLineEdit* Edit(const char* name) { return Find<QLineEdit>(name); }
    QString Text(const char* name) { return Edit(name)->text(); }
    // The click is delivered synchronously: what the button's handler does without waiting is
    // finished on return, so tests can read the boxes on the next line.
    void Click(const char* name) { QTest::mouseClick(Find<QAbstractButton>(name), Qt::LeftButton); }
    void Fill(const QString& issuer, const QString& name, const QString& secret)
    {
        // setText raises textChanged but not textEdited, so values set here reach the dialog as
        // changed text, not as keystrokes.
        Edit("issuerEdit")->setText(issuer);
        Edit("nameEdit")->setText(name);
        Edit("secretEdit")->setText(secret);
    }

    // Runs `act`; a message box it opens is answered, its caption and text kept.
    struct Box
    {
        // Stays false when no box appeared, which lets a test demand that none did.
        bool shown = false;
        QString caption;
        QString text;
    };
    // A message box blocks act() in an event loop of its own, so it has to be answered from inside
    // that loop. A timer looks every 10 ms for an active modal QMessageBox and clicks its OK
    // button, after which act() can return. If several boxes appear, the last one is reported.
    Box AnsweringMessageBox(const std::function<void()>& act)
    {
        Box box;
        QTimer watch;
        watch.setInterval(10);
        QObject::connect(&watch, &QTimer::timeout, [&] {
            if (auto* message = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                // Caption and text are copied before the click, since the click ends the box and
                // it may not exist afterwards.
                box = {true, message->windowTitle(), message->text()};
                message->button(QMessageBox::Ok)->click();
            }
        });
        watch.start();
        act();
        return box;
    }

    // Runs `act`; when it opens the account picker, `answer` runs with it (the picker, its rows as
    // shown) and is expected to end it. Whether the picker was shown.
    static bool AnsweringPicker(const std::function<void(QrAccountPicker&, const QStringList&)>& answer,
                                const std::function<void()>& act)
    {
        bool shown = false;
        QTimer watch;
        watch.setInterval(10);
        QObject::connect(&watch, &QTimer::timeout, [&] {
            auto* picker = qobject_cast<QrAccountPicker*>(QApplication::activeModalWidget());
            // The answer is given once. Further ticks can arrive while the answer handles events
            // or the picker is closing, and they must not send the keys again.
            if (picker == nullptr || shown) {
                return;
            }
            shown = true;
            QStringList rows;
            // A missing list leaves rows empty instead of stopping here; the test's comparison of
            // the rows then reports it.
            auto* list = picker->findChild<QListWidget*>(QStringLiteral("accountList"));
            for (int row = 0; list != nullptr && row < list->count(); ++row) {
                rows << list->item(row)->text();
            }
            answer(*picker, rows);
        });
        watch.start();
        act();
        return shown;
    }

    // Runs `act`; the message dialog it opens is answered, its message kept.
    static QString AnsweringNotice(const std::function<void()>& act)
    {
        // The answer is set before act() runs, so the message dialog needs no timer to end it.
        // TakeAnswered then hands over what was shown: the first message is returned, or an empty
        // string when there was none.
        MessageDialogBase::SetNextAnswer(QDialog::Rejected);
        act();
        const QList<MessageDialogBase::Answered> answered = MessageDialogBase::TakeAnswered();
        return answered.isEmpty() ? QString() : answered.front().message;
    }

    // The order of these members matters: m_dialog is built with the window and the key service,
    // so both must come before it, and destruction in reverse order keeps them alive until the
    // dialog is gone.
    QWidget m_mainWindow;
    // The device function reports no device, so the service has no key to work with.
    KeyService m_keys{[] { return kNoDevice; }};
    AddAccountDialog m_dialog{&m_mainWindow, m_keys, [](const char*, const char*) { return false; }};
    QImage m_screen;
    int m_grabs = 0;
    // Starts as true so that a grab that never ran cannot pass for one made with the windows
    // hidden.
    bool m_windowsShownDuringGrab = true;
};

// One URI shown on the screen and what the dialog must hold afterwards: three box texts and the
// four advanced settings as numbers. An event-based account expects period 1, as in the settings
// tests.
struct FillCase
{
    // Also becomes part of the test's name, so it must be unique and made of letters and digits.
    const char* name;
    const char* uri;
    const char* issuer;
    const char* account;
    const char* secret;
    int isTotp;
    int algorithm;
    int period;
    int digits;
};

// Adds the parameter to the fixture, so each case gets a dialog of its own and no setting carries
// over from another case.
class QrImportFills : public QrImportDialog, public testing::WithParamInterface<FillCase>
{
};

TEST_P(QrImportFills, BoxesAndAdvancedSettingsFromTheScreen)
{
    const FillCase& c = GetParam();
    // The second code is there to be ignored: one account among other text is taken without
    // opening the picker.
    m_screen = screen({"not an account", c.uri});
    // Settings unlike every case's, so that a setting left alone shows.
    m_dialog.isTotp = c.isTotp == 1 ? 0 : 1;
    // For the SHA256 row, which expects 1, 2, 60 and 8, the dialog starts from 0, 1, 30 and 6.
    m_dialog.algorithm = c.algorithm == 1 ? 2 : 1;
    m_dialog.period = c.period == 60 ? 30 : 60;
    m_dialog.digits = c.digits == 8 ? 6 : 8;
    Run([&] {
        Fill("old issuer", "old name", "OLDSECRET");
        Click("readQrButton");
        EXPECT_EQ(Text("issuerEdit").toStdString(), c.issuer);
        EXPECT_EQ(Text("nameEdit").toStdString(), c.account);
        // The dialog shows the secret in upper case, although the parser returns it as written:
        // jbswy3dpehpk3pxp becomes JBSWY3DPEHPK3PXP.
        EXPECT_EQ(Text("secretEdit").toStdString(), c.secret);
        EXPECT_TRUE(m_dialog.isVisible()) << "the dialog comes back after the grab";
        EXPECT_TRUE(m_mainWindow.isVisible());
    });
    EXPECT_EQ(m_grabs, 1);
    EXPECT_FALSE(m_windowsShownDuringGrab) << "the application's windows were hidden for the grab";
    EXPECT_EQ(m_dialog.isTotp, c.isTotp);
    EXPECT_EQ(m_dialog.algorithm, c.algorithm);
    EXPECT_EQ(m_dialog.period, c.period);
    EXPECT_EQ(m_dialog.digits, c.digits);
}

// The function at the end names each test after its row, giving names that end in "/EventBased"
// instead of a number.
INSTANTIATE_TEST_SUITE_P(
    Uris, QrImportFills,
    testing::Values(
        FillCase{"IssuerParameterAndEscapes",
                 "otpauth://totp/ACME%20Co:john%40example.com?secret=jbakq3syrdoz7pza&issuer=ACME%20Co",
                 "ACME Co", "john@example.com", "JBSWY3DPEHPK3PXP", 1, 1, 30, 6},
        FillCase{"Utf8Sha256EightDigitsSixtySeconds",
                 "otpauth://totp/B%C3%A4nk:j%C3%B6rg?algorithm=SHA256&digits=8&period=60&secret=GEZDGNBV",
                 "B\xC3\xA4nk", "j\xC3\xB6rg", "GEZDGNBV", 1, 2, 60, 8},
        FillCase{"EventBased", "otpauth://hotp/Shop:carol?secret=mzxw6yq&counter=0", "Shop", "carol",
                 "MZXW6YQ", 0, 1, 1, 6},
        FillCase{"LabelWithoutIssuer", "otpauth://totp/alice?secret=JBSWY3DP", "", "alice", "JBSWY3DP", 1, 1,
                 30, 6}),
    [](const testing::TestParamInfo<FillCase>& info) { return info.param.name; });

TEST_F(QrImportDialog, ASecretParameterAloneFillsOnlyTheSecret)
{
    m_screen = screen({"https://example.com/setup?user=x&secret=abcd2345"});
    Run([&] {
        Fill("Keep", "me", "");
        Click("readQrButton");
        // Only the secret comes from such a text; the other two boxes keep what was in them, and
        // the settings below remain at their defaults.
        EXPECT_EQ(Text("secretEdit"), "ABCD2345");
        EXPECT_EQ(Text("issuerEdit"), "Keep");
        EXPECT_EQ(Text("nameEdit"), "me");
    });
    EXPECT_EQ(m_dialog.period, 30);
    EXPECT_EQ(m_dialog.isTotp, 1);
}

TEST_F(QrImportDialog, NoUsableCodeGivesTheMessageOfItsCase)
{
    const struct
    {
        const char* name;
        // A null image stands for a grab that failed. The dialog treats it like a screen without
        // codes and shows the same caption.
        QImage screen;
        const char* caption;
    } cases[] = {
        {"blank screen", screen({}), AddAccountDialog::kNothingDecodedCaption},
        {"grab failed", QImage(), AddAccountDialog::kNothingDecodedCaption},
        {"code without a secret", screen({"https://example.com/hello"}), AddAccountDialog::kNoSecretCaption},
    };
    for (const auto& c : cases) {
        m_screen = c.screen;
        Box box;
        Run([&] {
            Fill("Keep", "me", "OLDSECRET");
            box = AnsweringMessageBox([&] { Click("readQrButton"); });
            // The old secret goes even though nothing was read, while issuer and name stay. A
            // maintainer changing this must keep the two apart.
            EXPECT_EQ(Text("secretEdit"), "") << c.name;
            EXPECT_EQ(Text("issuerEdit"), "Keep") << c.name;
            EXPECT_EQ(Text("nameEdit"), "me") << c.name;
        });
        EXPECT_TRUE(box.shown) << c.name;
        EXPECT_EQ(box.caption, c.caption) << c.name;
        // The message text is shared by all three cases, so the caption alone tells an unreadable
        // screen from a code that holds no secret.
        EXPECT_EQ(box.text, AddAccountDialog::kNoQrMessage) << c.name;
    }
}

TEST_F(QrImportDialog, AnAccountTheTilesCannotShowIsRefusedByName)
{
    const struct
    {
        const char* uri;
        const char* named;
    } cases[] = {
        {"otpauth://totp/A:b?secret=JBSWY3DP&algorithm=SHA512", "SHA512"},
        {"otpauth://totp/A:b?secret=JBSWY3DP&digits=7", "7"},
        {"otpauth://totp/A:b?secret=JBSWY3DP&period=15", "15"},
    };
    for (const auto& c : cases) {
        m_screen = screen({c.uri});
        QString notice;
        Run([&] {
            Fill("Keep", "me", "");
            // This refusal is told through the application's own message dialog, not a
            // QMessageBox, hence AnsweringNotice here.
            notice = AnsweringNotice([&] { Click("readQrButton"); });
            EXPECT_EQ(Text("secretEdit"), "") << c.uri;
            EXPECT_EQ(Text("issuerEdit"), "Keep") << c.uri;
            EXPECT_EQ(Text("nameEdit"), "me") << c.uri;
        });
        EXPECT_TRUE(notice.contains(QLatin1String(c.named))) << notice.toStdString();
        // The refusal must leave all settings alone, including those the URI did not name.
        EXPECT_EQ(m_dialog.period, 30);
        EXPECT_EQ(m_dialog.digits, 6);
        EXPECT_EQ(m_dialog.algorithm, kAlgorithmSha1);
    }
}

TEST_F(QrImportDialog, AnEventBasedAccountWithACounterIsFilledWithAWarning)
{
    m_screen = screen({"otpauth://hotp/Shop:carol?secret=MZXW6YQ&counter=7"});
    QString notice;
    Run([&] {
        notice = AnsweringNotice([&] { Click("readQrButton"); });
        EXPECT_EQ(Text("nameEdit"), "carol");
        EXPECT_EQ(Text("secretEdit"), "MZXW6YQ");
    });
    // The account is filled although its counter of 7 is not taken over; the notice tells the user
    // that counting begins at 0.
    EXPECT_TRUE(notice.contains(QLatin1String("counting at 0"))) << notice.toStdString();
    EXPECT_EQ(m_dialog.isTotp, 0);
    EXPECT_EQ(m_dialog.period, 1);
}

// A URI the parser refuses is refused whole, however it comes: nothing of it fills a box.
TEST_F(QrImportDialog, ARefusedAccountUriFillsNothingAndSaysWhy)
{
    const struct
    {
        const char* uri;
        const char* named;
    } uris[] = {
        {"otpauth://steam/Valve:me?secret=JBSWY3DP", "type"},
        {"otpauth://totp/%C3%28:me?secret=JBSWY3DP", "UTF-8"},
        {"otpauth://totp/Bank%2:me?secret=JBSWY3DP", "escape"},
    };
    // The three ways in: screen grab, paste and drop. With three URIs this makes nine runs on one
    // dialog, so every run sets up its boxes and digits anew.
    const std::function<void(const char*)> ways[] = {
        [this](const char* uri) {
            m_screen = screen({uri});
            Click("readQrButton");
        },
        [this](const char* uri) {
            QApplication::clipboard()->setText(QString::fromUtf8(uri));
            QTest::keyClick(Edit("secretEdit"), Qt::Key_V, Qt::ControlModifier);
        },
        [this](const char* uri) {
            QMimeData data;
            data.setText(QString::fromUtf8(uri));
            QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
            // QWidget declares event() as protected while QObject has it public. The cast only
            // gets past the access check; the call is virtual and still reaches the dialog's own
            // handler.
            static_cast<QObject&>(m_dialog).event(&drop);
        },
    };
    for (const auto& c : uris) {
        for (const auto& way : ways) {
            QString notice;
            // 8 differs from the default of 6, so a refusal that reset the settings would be
            // noticed as well as one that took over the URI's.
            m_dialog.digits = 8;
            Run([&] {
                Fill("Keep", "me", "OLDSECRET");
                Edit("secretEdit")->setFocus();
                notice = AnsweringNotice([&] { way(c.uri); });
                // The secret box is emptied on a refusal, so a secret from before cannot be
                // mistaken for that of the account just refused.
                EXPECT_EQ(Text("secretEdit"), "") << c.uri;
                EXPECT_EQ(Text("issuerEdit"), "Keep") << c.uri;
                EXPECT_EQ(Text("nameEdit"), "me") << c.uri;
            });
            EXPECT_TRUE(notice.startsWith("This account cannot be added: ")) << notice.toStdString();
            EXPECT_TRUE(notice.contains(QLatin1String(c.named))) << notice.toStdString();
            EXPECT_EQ(m_dialog.digits, 8) << "the settings stay as they were";
        }
    }
}

// A secret alone after an imported account: nothing of that account may stay with it.
TEST_F(QrImportDialog, ASecretAloneAfterAnImportClearsWhatTheImportSet)
{
    // The screen is prepared first but read only at the click further down; the account with the
    // settings to be cleared comes from the clipboard.
    m_screen = screen({"https://example.com/setup?secret=abcd2345"});
    Run([&] {
        QApplication::clipboard()->setText(
            QStringLiteral("otpauth://totp/Shop:carol?secret=MZXW6YQ&digits=8&period=60&algorithm=SHA256"));
        QTest::keyClick(Edit("secretEdit"), Qt::Key_V, Qt::ControlModifier);
        // These two checks make sure the import took place. Without it, the empty name and the
        // default settings expected later would prove nothing.
        ASSERT_EQ(Text("nameEdit"), "carol");
        ASSERT_EQ(m_dialog.digits, 8);
        // The user types another issuer; the imported name stays untouched.
        Edit("issuerEdit")->setText("Typed");
        Click("readQrButton");
        EXPECT_EQ(Text("secretEdit"), "ABCD2345");
        EXPECT_EQ(Text("nameEdit"), "") << "the imported name went";
        EXPECT_EQ(Text("issuerEdit"), "Typed") << "what the user typed stays";
    });
    // All four settings are back at their defaults: SHA256 to SHA1, 60 seconds to 30 and 8 digits
    // to 6.
    EXPECT_EQ(m_dialog.isTotp, 1);
    EXPECT_EQ(m_dialog.algorithm, kAlgorithmSha1);
    EXPECT_EQ(m_dialog.period, 30);
    EXPECT_EQ(m_dialog.digits, 6);
}

TEST_F(QrImportDialog, SeveralAccountsOnTheScreenAreOfferedForAChoice)
{
    m_screen = screen({"otpauth://totp/Alpha:ann?secret=JBSWY3DP",
                       "otpauth://hotp/Beta:bob?secret=MZXW6YQ&counter=0&digits=8"});
    const struct
    {
        const char* name;
        std::function<void(QrAccountPicker&)> answer;
        const char* filledName; // empty: nothing filled
        // The accounts differ in digits, 6 for the first and 8 for the second, so this shows that
        // the settings come from the account picked. When the picker is cancelled it is the value
        // set before the run.
        int digits;
    } cases[] = {
        {"Enter on the second",
         [](QrAccountPicker& picker) {
             auto* list = picker.findChild<QListWidget*>(QStringLiteral("accountList"));
             // One step down reaches the second row, so the picker has to open with its first row
             // current. The next case relies on the same by pressing Enter without moving.
             QTest::keyClick(list, Qt::Key_Down);
             QTest::keyClick(list, Qt::Key_Return);
         },
         "bob", 8},
        {"Enter on the first",
         [](QrAccountPicker& picker) {
             QTest::keyClick(picker.findChild<QListWidget*>(QStringLiteral("accountList")), Qt::Key_Enter);
         },
         "ann", 6},
        {"Escape", [](QrAccountPicker& picker) { QTest::keyClick(&picker, Qt::Key_Escape); }, "", 6},
        {"Cancel button",
         [](QrAccountPicker& picker) {
             picker.findChild<QAbstractButton*>(QStringLiteral("cancelButton"))->click();
         },
         "", 6},
    };
    for (const auto& c : cases) {
        QStringList rows;
        QStringList accessibleNames;
        bool shown = false;
        // The first case leaves 8 behind; without this reset the cancelled cases could not expect
        // 6.
        m_dialog.digits = 6;
        Run([&] {
            // Emptied for the same reason: a name filled by an earlier case would look like the
            // result of a cancelled one.
            Fill("", "", "");
            shown = AnsweringPicker(
                [&](QrAccountPicker& picker, const QStringList& shownRows) {
                    rows = shownRows;
                    for (const char* name : {"accountList", "pickButton", "cancelButton"}) {
                        auto* control = picker.findChild<QWidget*>(QLatin1String(name));
                        // A missing control adds an empty string, just as a control without an
                        // accessible name does, so the one check on the list after the run catches
                        // both.
                        accessibleNames << (control ? control->accessibleName() : QString());
                    }
                    c.answer(picker);
                },
                [&] { Click("readQrButton"); });
            EXPECT_EQ(Text("nameEdit"), QLatin1String(c.filledName)) << c.name;
        });
        EXPECT_TRUE(shown) << c.name;
        EXPECT_EQ(rows, (QStringList{"Alpha (ann)", "Beta (bob)"})) << c.name;
        EXPECT_FALSE(accessibleNames.contains(QString())) << c.name;
        EXPECT_EQ(m_dialog.digits, c.digits) << c.name;
    }
}

TEST_F(QrImportDialog, TheScreensProblemIsToldInsteadOfNoQrCode)
{
    // The capture can also be given as a ScreenCapture that returns a future of a ScreenGrab,
    // holding a picture and a problem text. This one is finished from the start, with no picture
    // and a problem to report.
    m_dialog.SetScreenCapture(ScreenCapture([] {
        return QtFuture::makeReadyFuture(
            ScreenGrab{QImage(), QStringLiteral("The screenshot was cancelled.")});
    }));
    QString notice;
    Box box;
    Run([&] {
        // The two helpers are nested: the inner one answers the expected notice, the outer one
        // would catch the general message box, which must not appear in addition.
        box = AnsweringMessageBox([&] { notice = AnsweringNotice([&] { Click("readQrButton"); }); });
    });
    EXPECT_FALSE(box.shown) << box.text.toStdString();
    EXPECT_TRUE(notice.contains("The screenshot was cancelled.")) << notice.toStdString();
}

// A grab that takes its time (the desktop asks the user): the dialog's own run goes on, hidden,
// and takes up the picture when it comes.
TEST_F(QrImportDialog, ReadQrGoesOnWhenTheGrabFinishesLater)
{
    QPromise<ScreenGrab> pending;
    m_dialog.SetScreenCapture(ScreenCapture([&] {
        // The promise is started before its future is handed out and left unfinished, so the grab
        // stays pending until the test supplies a picture.
        pending.start();
        return pending.future();
    }));
    bool returnedAtOnce = false;
    bool hiddenWhileWaiting = false;
    Run([&] {
        Click("readQrButton");
        // Still running right after the click: the handler has returned without a picture. Had it
        // waited, the result supplied below could never have been reached.
        returnedAtOnce = m_dialog.CaptureRunning();
        hiddenWhileWaiting = !m_dialog.isVisible() && !m_mainWindow.isVisible();
        // The empty second member means the grab had no problem. The grab counts as complete only
        // after finish().
        pending.addResult(ScreenGrab{screen({"otpauth://totp/Later:lee?secret=JBSWY3DP"}), {}});
        pending.finish();
        // The picture need not be taken up within finish(), so the test waits for the capture to
        // end before it looks at windows and boxes.
        ASSERT_TRUE(WaitUntil([&] { return !m_dialog.CaptureRunning(); }));
        EXPECT_TRUE(m_dialog.isVisible());
        EXPECT_TRUE(m_mainWindow.isVisible());
        EXPECT_EQ(Text("nameEdit"), "lee");
    });
    EXPECT_TRUE(returnedAtOnce) << "the click returned before the picture came";
    EXPECT_TRUE(hiddenWhileWaiting);
}

// The main window runs modally too, and the add dialog inside it: hiding either for the grab
// must not end its run (the main window's end would end the application).
TEST(QrImportModalRuns, BothRunsGoOnAfterTheGrab)
{
    // A plain dialog plays the main window, because it must have a modal run of its own that
    // hiding could end.
    QDialog mainWindow;
    KeyService keys([] { return kNoDevice; });
    AddAccountDialog dialog(&mainWindow, keys, [](const char*, const char*) { return false; });
    bool bothHiddenDuringGrab = false;
    dialog.SetScreenCapture([&] {
        bothHiddenDuringGrab = !mainWindow.isVisible() && !dialog.isVisible();
        return screen({"otpauth://totp/A:b?secret=JBSWY3DP"});
    });
    bool dialogStillModal = false;
    bool mainStillRunning = false;
    // Control nests here: the main window's loop fires this timer, which queues the click and
    // enters dialog.exec(). The click runs in that inner loop. When the dialog is closed, exec()
    // returns, and the main window's state is looked at 50 ms later.
    QTimer::singleShot(0, &mainWindow, [&] {
        QTimer::singleShot(0, &dialog, [&] {
            QTest::mouseClick(dialog.findChild<QAbstractButton*>(QStringLiteral("readQrButton")),
                              Qt::LeftButton);
            // Had hiding ended a run, these would never fire inside it.
            QTimer::singleShot(50, &dialog, [&] {
                // Read after a pause, when both loops have had time to handle whatever the hiding
                // set off.
                dialogStillModal = QApplication::activeModalWidget() == &dialog;
                dialog.close();
            });
        });
        dialog.exec();
        QTimer::singleShot(50, &mainWindow, [&] {
            mainStillRunning = mainWindow.isVisible();
            mainWindow.done(0);
        });
    });
    // A stop for the case that a run hangs: after five seconds both dialogs are ended, and the
    // flags still at false make the test fail instead of blocking the suite. It is bound to
    // mainWindow and goes away with it.
    QTimer::singleShot(5000, &mainWindow, [&] {
        dialog.close();
        mainWindow.done(0);
    });
    mainWindow.exec();
    EXPECT_TRUE(bothHiddenDuringGrab);
    EXPECT_TRUE(dialogStillModal);
    EXPECT_TRUE(mainStillRunning);
}

// The key may go away while the screen is grabbed: the page's close request ends the run and
// the dialog does not come back.
TEST_F(QrImportDialog, ACloseRequestDuringTheGrabEndsTheRun)
{
    // The close request is made inside the grab, when the dialog is already hidden.
    m_dialog.SetScreenCapture([this] {
        m_dialog.close();
        return screen({"otpauth://totp/A:b?secret=JBSWY3DP"});
    });
    // Starts as true, so the test passes only if the click really returned and the dialog was
    // found hidden.
    bool visibleAfterRead = true;
    QTimer::singleShot(0, &m_dialog, [&] {
        Click("readQrButton");
        visibleAfterRead = m_dialog.isVisible();
    });
    bool runEndedByItself = true;
    // Ends the run after three seconds if the close request did not, and records that it had to.
    QTimer::singleShot(3000, &m_dialog, [&] {
        runEndedByItself = false;
        m_dialog.close();
    });
    // exec() is called directly instead of through Run, which would close the dialog itself and
    // hide whether the request had ended it.
    EXPECT_EQ(m_dialog.exec(), QDialog::Rejected);
    EXPECT_TRUE(runEndedByItself);
    EXPECT_FALSE(visibleAfterRead);
    EXPECT_EQ(m_dialog.addResult, -1);
    // The main window must come back although the dialog does not.
    EXPECT_TRUE(m_mainWindow.isVisible());
}

TEST_F(QrImportDialog, ReadsAnImageFileOfEachFormat)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    for (const char* format : {"png", "jpg", "bmp"}) {
        // The suffix matters: QImage::save picks the format from it. JPEG is lossy, so that round
        // also shows that the code survives compression.
        const QString path = folder.filePath(QStringLiteral("code.%1").arg(QLatin1String(format)));
        // The format doubles as the account name, so each round expects another text and what the
        // previous round filled in cannot pass.
        ASSERT_TRUE(screen({"otpauth://totp/File:" + std::string(format) + "?secret=JBSWY3DP"}).save(path));
        Run([&] {
            // Queued before the click, because the click opens the file chooser and the test gets
            // control back only through an event loop.
            QTimer::singleShot(0, &m_dialog, [&] {
                for (QWidget* window : QApplication::topLevelWidgets()) {
                    if (auto* chooser = qobject_cast<QFileDialog*>(window); chooser && chooser->isVisible()) {
                        chooser->selectFile(path);
                        // QFileDialog makes accept() protected while QDialog has it public; being
                        // virtual, the call still ends in the chooser's own version.
                        static_cast<QDialog*>(chooser)->accept();
                    }
                }
            });
            Click("readQrFileButton");
            EXPECT_EQ(Text("issuerEdit"), "File") << format;
            EXPECT_EQ(Text("nameEdit"), QLatin1String(format));
            EXPECT_EQ(Text("secretEdit"), "JBSWY3DP") << format;
        });
    }
    EXPECT_EQ(m_grabs, 0) << "a file needs no screen grab";
}

TEST_F(QrImportDialog, PastingAUriOrAnImageFillsTheBoxes)
{
    const std::string uri = "otpauth://totp/Paste:me?secret=JBSWY3DP&digits=8";
    // The same URI comes as text and as a picture. The text has blanks in front and a newline
    // behind, which must not keep it from being recognised.
    const std::function<void(QClipboard&)> fills[] = {
        [&](QClipboard& clipboard) { clipboard.setText(QString::fromStdString("  " + uri + "\n")); },
        [&](QClipboard& clipboard) { clipboard.setImage(screen({uri})); },
    };
    for (const auto& fill : fills) {
        Run([&] {
            fill(*QApplication::clipboard());
            QLineEdit* secret = Edit("secretEdit");
            secret->setFocus();
            QTest::keyClick(secret, Qt::Key_V, Qt::ControlModifier);
            EXPECT_EQ(Text("issuerEdit"), "Paste");
            EXPECT_EQ(Text("nameEdit"), "me");
            EXPECT_EQ(Text("secretEdit"), "JBSWY3DP");
        });
        EXPECT_EQ(m_dialog.digits, 8);
        // Back to 6, so that the second round has to set 8 again itself.
        m_dialog.digits = 6;
    }
}

TEST_F(QrImportDialog, PastingWithTheFocusOnAButtonReadsTheUriToo)
{
    Run([&] {
        QApplication::clipboard()->setText(QStringLiteral("otpauth://totp/Paste:button?secret=JBSWY3DP"));
        QWidget* button = Find("addButton");
        // A button does nothing with Ctrl+V on its own, so the text can reach the boxes only if
        // the dialog handles the paste for its controls.
        button->setFocus();
        QTest::keyClick(button, Qt::Key_V, Qt::ControlModifier);
        EXPECT_EQ(Text("nameEdit"), "button");
        EXPECT_EQ(Text("secretEdit"), "JBSWY3DP");
    });
}

TEST_F(QrImportDialog, PastingPlainTextStaysAPaste)
{
    Run([&] {
        QApplication::clipboard()->setText(QStringLiteral("jbsw y3dp"));
        QLineEdit* secret = Edit("secretEdit");
        secret->setFocus();
        QTest::keyClick(secret, Qt::Key_V, Qt::ControlModifier);
        // Text that is no URI goes into the box as it is: the blank and the lower case stay,
        // unlike a secret read from a code.
        EXPECT_EQ(Text("secretEdit"), "jbsw y3dp");
    });
}

TEST_F(QrImportDialog, DroppingAnImageFileOrAUriFillsTheBoxes)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString path = folder.filePath(QStringLiteral("dropped.png"));
    ASSERT_TRUE(screen({"otpauth://totp/Drop:file?secret=JBSWY3DP"}).save(path));
    const struct
    {
        const char* name;
        // Fills an object made by the loop, since QMimeData cannot be copied into a table.
        std::function<void(QMimeData&)> fill;
        const char* target; // control name, null for the dialog itself
        const char* account;
    } cases[] = {
        {"file on the dialog", [&](QMimeData& data) { data.setUrls({QUrl::fromLocalFile(path)}); }, nullptr,
         "file"},
        {"uri on a box",
         [](QMimeData& data) { data.setText(QStringLiteral("otpauth://totp/Drop:text?secret=JBSWY3DP")); },
         "nameEdit", "text"},
    };
    for (const auto& c : cases) {
        Run([&] {
            QMimeData data;
            c.fill(data);
            // Qt routes drops only from a real drag: the event goes straight to the handlers.
            QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
            // Through QObject both event() and eventFilter() are public, whereas QWidget and
            // QDialog make them protected; the dialog's own overrides still run.
            QObject& handler = m_dialog;
            if (c.target == nullptr) {
                handler.event(&drop);
            } else {
                // True means the dialog has consumed the event. Otherwise the line edit would go
                // on to handle the drop itself and insert the URI as text.
                EXPECT_TRUE(handler.eventFilter(Find(c.target), &drop)) << "the box does not take it";
            }
            EXPECT_TRUE(drop.isAccepted()) << c.name;
            EXPECT_EQ(Text("issuerEdit"), "Drop") << c.name;
            EXPECT_EQ(Text("nameEdit"), QLatin1String(c.account)) << c.name;
            EXPECT_EQ(Text("secretEdit"), "JBSWY3DP") << c.name;
        });
    }
}

TEST_F(QrImportDialog, TheReadQrButtonsAreOfferedWithTheirNames)
{
    // isVisible() is true only while the dialog itself is shown, so the checks have to run inside
    // it.
    Run([&] {
        for (const char* name : {"readQrButton", "readQrFileButton"}) {
            auto* button = m_dialog.findChild<QAbstractButton*>(QLatin1String(name));
            ASSERT_NE(button, nullptr) << name;
            EXPECT_TRUE(button->isVisible()) << name;
            EXPECT_FALSE(button->text().isEmpty()) << name;
            EXPECT_FALSE(button->accessibleName().isEmpty()) << name;
        }
    });
}

} // namespace
