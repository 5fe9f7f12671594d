// The add-account dialog against a simulated key: what reaches the key for the inputs typed,
// the overwrite question, failures, the advanced settings, the first code, and the key going
// away while the dialog or one of its sub-dialogs is open.
#include "accounts/add_account_dialog.h"
#include "accounts/advanced_settings_dialog.h"
#include "crypto/base32.h"
#include "device/result_text.h"
#include "device/unix_clock.h"
#include "device_commands/sim_key_fixture.h"
#include "keyservice/key_service.h"
#include "support/wait_until.h"
#include "ui/message_dialog_base.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QScreen>
#include <QStringList>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <cstring>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <utility>

namespace {

// RFC 6238's SHA-1 secret, "12345678901234567890", and its codes at a fixed time.
constexpr char kRfcSecret[] = "GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ";
constexpr std::int64_t kFixedTime = 1111111080; // the step of RFC 6238's 1111111109, 29 s before its end
// The six-digit code is the eight-digit one without its first two digits, since both are the same
// number cut to a power of ten.
constexpr char kRfcCodeSix[] = "081804";
constexpr char kRfcCodeEight[] = "07081804";
// With a period of 60 the counter is 1111111080 / 60 = 18518518 instead of 37037036, so the same
// moment gives an unrelated code.
constexpr char kRfcCodeSixtySeconds[] = "360094";

// Turns Base32 text into the raw bytes the simulated key stores, so that expected secrets can be
// written as text. The length goes in as the room available and comes out as the number of bytes
// decoded: the seven characters "MZXW6YQ" give four.
sim::Bytes decoded(const std::string& base32)
{
    std::uint8_t out[256];
    std::size_t length = sizeof out - 1;
    Base32Decode(base32.c_str(), base32.size(), out, &length);
    return sim::Bytes(out, out + length);
}

// Joins the simulated key, a key service and a real dialog. A test fills the boxes and clicks
// inside Run, then compares the dialog's public results with the accounts in the key's model. The
// model is read directly, so what the key holds is known even when the dialog's link to it is
// broken.
class AddAccountDialogTest : public SimKeyFixture, public testing::Test
{
protected:
    void SetUp() override
    {
        plugKey(kInterfaceCtaphid);
        // Codes depend on the time, so a fixed clock is what lets the tests compare them with
        // constants.
        SetUnixClock([] { return kFixedTime; });
    }
    void TearDown() override
    {
        // Answers a failed test left unused must not answer the next test's messages.
        MessageDialogBase::TakeAnswered();
        unplugKey();
    }

    std::vector<sim::OtpAccount> StoredAccounts() { return m_key->model().state().accounts; }

    // Finds an account in a fresh copy of the key's state. The pointer refers into m_snapshot and
    // becomes invalid with the next call, so use it before looking up another account. Null means
    // the key has no account with this name and issuer.
    const sim::OtpAccount* Stored(const std::string& name, const std::string& issuer)
    {
        m_snapshot = StoredAccounts();
        for (const sim::OtpAccount& account : m_snapshot) {
            if (account.name == name && account.issuer == issuer) {
                return &account;
            }
        }
        return nullptr;
    }

    // Runs the dialog: `whileOpen` runs once it shows; whatever stays open two seconds later,
    // and no longer waits for the key, is closed, sub-dialog first.
    int Run(const std::function<void()>& whileOpen)
    {
        // Queued before exec() blocks; the zero timer fires once the dialog's event loop runs,
        // which is how the test gets to act on an open dialog.
        QTimer::singleShot(0, &m_dialog, whileOpen);
        QTimer closer;
        closer.setSingleShot(true);
        closer.setInterval(2000);
        QObject::connect(&closer, &QTimer::timeout, &m_dialog, [this, &closer] {
            // Closing in the middle of a request would cut off the answer under test, so the timer
            // starts another two seconds instead.
            if (m_dialog.RequestRunning()) {
                closer.start();
                return;
            }
            // An open sub-dialog runs an event loop inside the dialog's own, so the inner one has
            // to end before exec() can return.
            if (m_dialog.OpenDialog() != nullptr) {
                m_dialog.OpenDialog()->close();
            }
            m_dialog.close();
        });
        closer.start();
        return m_dialog.exec();
    }

    // Waits for the answer to what the dialog asked of the key.
    static void AwaitAnswer(const AddAccountDialog& dialog)
    {
        ASSERT_TRUE(WaitUntil([&] { return !dialog.RequestRunning(); }));
    }
    void AwaitAnswer() { AwaitAnswer(m_dialog); }

    // How many reports the key sends for one add, counted on a sound link the second time
    // round: the first exchange after opening counts one of the opening's reports as well.
    int ReportsOfOneAdd()
    {
        sim::LinkFaults& faults = m_sim->hub().faults();
        int reports = 0;
        for (int round = 0; round < 2; ++round) {
            // The counter is a running total, so one add is the difference between two readings.
            const std::uint64_t before = faults.reportsSeen();
            EXPECT_EQ(AddTotpAccount(m_handle, "probe", "", "JBFHX9CSUMMI2IFV", kOtpTypeTotp, kAlgorithmSha1,
                                     30, 6, 0),
                      kResultOk);
            // Read before the delete, whose own reports must not count. The second round
            // overwrites the first round's figure.
            reports = static_cast<int>(faults.reportsSeen() - before);
            // Removes the probe so that the second round adds a new account again, and so that the
            // test starts with a key that does not hold it.
            EXPECT_EQ(DeleteTotpAccount(m_handle, "probe", ""), kResultOk);
        }
        return reports;
    }

    // Once the dialog's current handler opens a sub-dialog, `act` runs with it.
    void WhenSubDialogOpens(std::function<void(SkinnedDialog&)> act)
    {
        QTimer::singleShot(0, &m_dialog, [this, act] {
            ASSERT_NE(m_dialog.OpenDialog(), nullptr);
            act(*m_dialog.OpenDialog());
        });
    }

    // The dialog's control of that object name; a missing one fails the test.
    template <typename Control = QWidget>
    static Control* Find(const QWidget& dialog, const char* name)
    {
        // The type is part of the search: a control with the right name but another class counts
        // as missing too.
        auto* control = dialog.findChild<Control*>(QLatin1String(name));
        if (control == nullptr) {
            ADD_FAILURE() << "no control named " << name;
        }
        return control;
    }
    QLineEdit* Edit(const char* name) { return Find<QLineEdit>(m_dialog, name); }
    // The click is delivered directly, so its handler has finished on return, including any
    // message or sub-dialog it opened. A request sent to the key may still be running then; follow
    // with AwaitAnswer before reading its outcome.
    void Click(const char* name) { QTest::mouseClick(Find<QAbstractButton>(m_dialog, name), Qt::LeftButton); }
    // Qt reports a child as visible only while its window is shown, so ask this inside Run, before
    // the dialog closes.
    bool InvalidFormatShown() { return Find(m_dialog, "invalidFormatLabel")->isVisible(); }

    void Fill(const QString& issuer, const QString& name, const QString& secret)
    {
        Edit("issuerEdit")->setText(issuer);
        Edit("nameEdit")->setText(name);
        Edit("secretEdit")->setText(secret);
    }

    // The message of the first message dialog answered since the last look, or none.
    static QString FirstAnsweredMessage()
    {
        const QList<MessageDialogBase::Answered> answered = MessageDialogBase::TakeAnswered();
        return answered.isEmpty() ? QString() : answered.front().message;
    }

    // The order of these members matters: the key service and the dialog hold callbacks that read
    // the members above them, and being declared last they are destroyed first.
    QWidget m_mainWindow;
    std::set<std::pair<std::string, std::string>> m_listed; // what the page lists: (name, issuer)
    // When set, the key service sees this handle instead of the plugged key's. Setting kNoDevice
    // hides the key from the dialog while the test can still read the model.
    std::optional<DeviceHandle> m_deviceOverride;
    // The handle is looked up whenever the service calls back, so an override set later in a test
    // takes effect.
    KeyService m_keys{[this] { return m_deviceOverride.value_or(m_handle); }};
    // The dialog learns from this callback whether an account exists already. It answers from
    // m_listed, not from the key, so a test of the overwrite question has to fill m_listed itself.
    AddAccountDialog m_dialog{&m_mainWindow, m_keys, [this](const char* name, const char* issuer) {
                                  return m_listed.count({name, issuer}) > 0;
                              }};

private:
    // Keeps the accounts alive that Stored() returns pointers to.
    std::vector<sim::OtpAccount> m_snapshot;
};

struct InputCase
{
    // Becomes part of the test's name, so it has to be unique in the table and made of letters,
    // digits and underscores.
    const char* name;
    const char* issuer;
    const char* account;
    const char* secret;
    const char* shownBack; // the secret box after "ADD"
    const char* keySecret; // what the key stores, Base32 without padding; null: nothing sent
};

// The fixture already derives from testing::Test, so the parameter comes from WithParamInterface;
// TestWithParam would bring in a second Test base.
class AddAccountInput : public AddAccountDialogTest, public testing::WithParamInterface<InputCase>
{
};

TEST_P(AddAccountInput, SendsOnlyWellFormedAccounts)
{
    const InputCase& c = GetParam();
    QString shownBack;
    bool invalidShown = false;
    const int result = Run([&] {
        Fill(QString::fromUtf8(c.issuer), QString::fromUtf8(c.account), QString::fromUtf8(c.secret));
        Click("addButton");
        AwaitAnswer();
        // Read while the dialog is open: it shows the tidied secret with its padding, while the
        // key gets the secret without it.
        shownBack = Edit("secretEdit")->text();
        invalidShown = InvalidFormatShown();
        // An accepted account closes the dialog by itself; a refused one leaves it open, and
        // closing it here saves waiting for the timer in Run.
        if (m_dialog.isVisible()) {
            m_dialog.close();
        }
    });
    EXPECT_EQ(shownBack.toStdString(), c.shownBack);
    if (c.keySecret == nullptr) {
        EXPECT_TRUE(invalidShown);
        EXPECT_EQ(result, QDialog::Rejected) << "the dialog stays open until it is left";
        // -1 means that no add took place, as distinct from 0 for success and from the error
        // codes.
        EXPECT_EQ(m_dialog.addResult, -1);
        EXPECT_TRUE(StoredAccounts().empty());
        return;
    }
    EXPECT_FALSE(invalidShown);
    EXPECT_EQ(result, QDialog::Accepted);
    EXPECT_EQ(m_dialog.addResult, 0);
    const sim::OtpAccount* stored = Stored(c.account, c.issuer);
    ASSERT_NE(stored, nullptr);
    // Compares decoded bytes, because the key stores the secret in binary form.
    EXPECT_EQ(stored->secret.bytes(), decoded(c.keySecret));
    EXPECT_STREQ(m_dialog.newAccount.name, c.account);
    EXPECT_STREQ(m_dialog.newAccount.issuer, c.issuer);
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, AddAccountInput,
    testing::Values(
        InputCase{"Plain", "Example", "alice", "JBFHX9CSUMMI2IFV", "JBFHX9CSUMMI2IFV", "JBFHX9CSUMMI2IFV"},
        InputCase{"LowerCaseGroups", "Example", "alice", "jbsw y3dp\tehpk 3pxp", "JBFHX9CSUMMI2IFV",
                  "JBFHX9CSUMMI2IFV"},
        InputCase{"TrailingPadding", "Example", "alice", "MZXW6YQ=", "MZXW6YQ=", "MZXW6YQ"},
        InputCase{"EmptyIssuer", "", "alice", "JBFHX9CSUMMI2IFV", "JBFHX9CSUMMI2IFV", "JBFHX9CSUMMI2IFV"},
        InputCase{"Utf8Texts", "B\xc3\xa4nk [A]", "j\xc3\xb6rg", "JBSWY3DP", "JBSWY3DP", "JBSWY3DP"},
        InputCase{"DigitOne", "Example", "alice", "JBSWY3D1", "JBSWY3D1", nullptr},
        InputCase{"DigitEight", "Example", "alice", "JBSWY3D8", "JBSWY3D8", nullptr},
        InputCase{"DigitNine", "Example", "alice", "jbswy3d9", "JBSWY3D9", nullptr},
        InputCase{"DigitZero", "Example", "alice", "0BSWY3DP", "0BSWY3DP", nullptr},
        InputCase{"PaddingInside", "Example", "alice", "MZ=XW6YQ", "MZ=XW6YQ", nullptr},
        InputCase{"EmptyName", "Example", "", "JBFHX9CSUMMI2IFV", "JBFHX9CSUMMI2IFV", nullptr},
        InputCase{"EmptySecret", "Example", "alice", "", "", nullptr},
        InputCase{"OnlyBlanks", "Example", "alice", " \t ", "", nullptr}),
    [](const testing::TestParamInfo<InputCase>& info) { return info.param.name; });

TEST_F(AddAccountDialogTest, TheInvalidFormatLabelStaysOnceShown)
{
    bool shownAfterGoodRetry = false;
    Run([&] {
        Fill("Example", "alice", "JBSWY3D1");
        Click("addButton");
        // The second try corrects the secret but leaves the name empty, which is refused as well.
        // The dialog therefore stays open and the label can still be read.
        Fill("Example", "", "JBSWY3DP");
        Click("addButton");
        shownAfterGoodRetry = InvalidFormatShown();
        m_dialog.close();
    });
    EXPECT_TRUE(shownAfterGoodRetry);
}

TEST_F(AddAccountDialogTest, CancellingTheOverwriteQuestionSendsNothing)
{
    // The old account goes straight into the key's model with a different secret, so the secret
    // found at the end tells whether it was overwritten.
    ASSERT_TRUE(m_key->model().putAccount({"alice", "Example", true, sim::HashAlgorithm::Sha1, 30, 6, false,
                                           sim::SecretBytes(decoded("MZXW6YQ")), 0}));
    m_listed.insert({"alice", "Example"});
    QString question;
    bool stillOpen = false;
    const int result = Run([&] {
        Fill("Example", "alice", "JBFHX9CSUMMI2IFV");
        // The answer has to be waiting before the click, since the question opens and is answered
        // while the click is being handled.
        MessageDialogBase::SetNextAnswer(QDialog::Rejected);
        Click("addButton");
        question = FirstAnsweredMessage();
        stillOpen = m_dialog.isVisible();
        m_dialog.close();
    });
    EXPECT_EQ(question, "An account with this name already exist,do you want to overwrite it?");
    EXPECT_TRUE(stillOpen);
    EXPECT_EQ(result, QDialog::Rejected);
    ASSERT_NE(Stored("alice", "Example"), nullptr);
    // The old secret is still there, so refusing the question left the key's account as it was.
    EXPECT_EQ(Stored("alice", "Example")->secret.bytes(), decoded("MZXW6YQ"));
}

TEST_F(AddAccountDialogTest, ConfirmingTheOverwriteReplacesTheAccount)
{
    ASSERT_TRUE(m_key->model().putAccount({"alice", "Example", true, sim::HashAlgorithm::Sha1, 30, 6, false,
                                           sim::SecretBytes(decoded("MZXW6YQ")), 0}));
    m_listed.insert({"alice", "Example"});
    QString question;
    const int result = Run([&] {
        Fill("Example", "alice", "JBFHX9CSUMMI2IFV");
        MessageDialogBase::SetNextAnswer(QDialog::Accepted);
        Click("addButton");
        // No wait follows: the successful add closes the dialog, which ends Run. Had it not, the
        // closing timer would end it and the result would be Rejected.
        question = FirstAnsweredMessage();
    });
    EXPECT_EQ(question, "An account with this name already exist,do you want to overwrite it?");
    EXPECT_EQ(result, QDialog::Accepted);
    // The account was replaced in place; a second one beside it would make two.
    EXPECT_EQ(StoredAccounts().size(), 1u);
    EXPECT_EQ(Stored("alice", "Example")->secret.bytes(), decoded("JBFHX9CSUMMI2IFV"));
}

TEST_F(AddAccountDialogTest, AFailedAddSaysSoAndKeepsTheInputs)
{
    // Padding alone passes the dialog's format check; the key's add refuses an empty secret.
    const QString name = QStringLiteral("j\u00F6rg");
    QString title, message;
    QString nameAfter;
    bool stillOpen = false;
    int resultWhileOpen = 0;
    Run([&] {
        Fill("Example", name, "========");
        // Dismisses the error message, which would otherwise hold up the test.
        MessageDialogBase::SetNextAnswer(QDialog::Accepted);
        Click("addButton");
        AwaitAnswer();
        const QList<MessageDialogBase::Answered> answered = MessageDialogBase::TakeAnswered();
        if (!answered.isEmpty()) {
            title = answered.front().title;
            message = answered.front().message;
        }
        stillOpen = m_dialog.isVisible();
        nameAfter = Edit("nameEdit")->text();
        // Has to be read before the dialog closes: the error code is there while the dialog is
        // open, and leaving it puts addResult back to -1, as checked below.
        resultWhileOpen = m_dialog.addResult;
        m_dialog.close();
    });
    EXPECT_EQ(title, "Error");
    EXPECT_EQ(message, QStringLiteral("Add account failed!\n") + DescribeResult(kResultInvalidArgument));
    // The comparison above would also hold if DescribeResult returned nothing, so this makes sure
    // a reason follows the first line.
    EXPECT_GT(message.size(), QStringLiteral("Add account failed!\n").size());
    EXPECT_TRUE(stillOpen);
    EXPECT_EQ(nameAfter, name);
    EXPECT_EQ(resultWhileOpen, kResultInvalidArgument);
    EXPECT_EQ(m_dialog.addResult, -1);
    EXPECT_TRUE(StoredAccounts().empty());
}

// What the key cannot hold is refused in the dialog, naming the part and by how much; what it
// can hold reaches it. The limits are the device layer's own: one byte more and its add refuses.
TEST_F(AddAccountDialogTest, AnAccountTooLongForTheKeyIsRefusedBeforeItIsSent)
{
    const QString e64(32, QChar(0x00E9)); // 64 bytes in UTF-8
    const struct
    {
        const char* name;
        QString issuer;
        QString account;
        QString secret;
        const char* says; // empty: stored
    } cases[] = {
        {"issuer of 65 bytes", QString(65, 'i'), "n", "JBSWY3DP",
         "The issuer is 65 bytes long in UTF-8, 1 more"},
        {"issuer of 66 bytes in 33 characters", QString(33, QChar(0x00E9)), "n", "JBSWY3DP",
         "The issuer is 66 bytes long in UTF-8, 2 more"},
        {"name of 128 bytes in 64 characters", "Example", QString(64, QChar(0x00E9)), "JBSWY3DP",
         "The account name is 128 bytes long in UTF-8, 64 more"},
        {"secret of 65 bytes", "", "n", QString(104, 'A'), "The secret key is 65 bytes long, 1 more"},
        {"all three over one record", QString(64, 'i'), e64, QString(63, 'A'),
         "Issuer, account name and secret key together are 167 bytes, 1 more"},
        {"all three just fit", QString(64, 'i'), e64, QString(62, 'A'), ""},
        {"longest secret", "", "n", QString(103, 'A'), ""},
    };
    for (const auto& c : cases) {
        // Empties the key between rows, so that a stored account can only come from the current
        // one.
        m_key->model().setState({});
        QString message;
        Run([&] {
            Fill(c.issuer, c.account, c.secret);
            // A row that fits shows no message, so it gets no answer in advance.
            if (*c.says != '\0') {
                MessageDialogBase::SetNextAnswer(QDialog::Accepted);
            }
            Click("addButton");
            AwaitAnswer();
            message = FirstAnsweredMessage();
            if (m_dialog.isVisible()) {
                m_dialog.close();
            }
        });
        const std::string issuer = c.issuer.toStdString();
        const std::string account = c.account.toStdString();
        // The account is on the key exactly when the row expects no refusal.
        EXPECT_EQ(Stored(account, issuer) != nullptr, *c.says == '\0') << c.name;
        EXPECT_TRUE(*c.says == '\0' ? message.isEmpty() : message.startsWith(QLatin1String(c.says)))
            << c.name << ": " << message.toStdString();
        if (*c.says != '\0') {
            EXPECT_TRUE(StoredAccounts().empty()) << c.name;
            // Sends the same texts past the dialog. If the device layer took them, the dialog's
            // limit would be stricter than the key's and would turn away accounts that fit.
            EXPECT_EQ(AddTotpAccount(m_handle, account.c_str(), issuer.c_str(),
                                     c.secret.toStdString().c_str(), kOtpTypeTotp, kAlgorithmSha1, 30, 6, 0),
                      kResultInvalidArgument)
                << c.name << ": the device layer refuses it too";
        }
    }
}

// The boxes count bytes as the key does: a character of two bytes takes two of the 64.
TEST_F(AddAccountDialogTest, TheIssuerAndNameBoxesTakeAtMost64BytesOfTyping)
{
    // QTest types ASCII only: each character goes as a key event carrying its text.
    const auto type = [](QWidget* box, const QString& text) {
        for (const QChar c : text) {
            // The line edit inserts the event's text, so the key code can stay unknown.
            QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
            QApplication::sendEvent(box, &press);
        }
    };
    QString issuer, name;
    Run([&] {
        // Forty characters are 80 bytes; the box stops taking them at 32 characters, which are 64
        // bytes.
        type(Edit("issuerEdit"), QString(40, QChar(0x00E9)));
        issuer = Edit("issuerEdit")->text();
        // After 63 bytes the two-byte character would make 65 and is left out, "x" fills byte 64,
        // and "y" no longer fits. A character that is refused does not block a shorter one after
        // it.
        type(Edit("nameEdit"), QString(63, 'n') + QChar(0x00E9) + QStringLiteral("xy"));
        name = Edit("nameEdit")->text();
        m_dialog.close();
    });
    EXPECT_EQ(issuer, QString(32, QChar(0x00E9)));
    EXPECT_EQ(name, QString(63, 'n') + QStringLiteral("x"));
}

TEST_F(AddAccountDialogTest, TheTagNeedsRoomInBytes)
{
    struct Case
    {
        QString issuer;
        bool added;
    };
    // The tag "[A]" takes 3 bytes: 30 characters are 60 bytes and 63 with the tag, while 31 are 62
    // and would become 65, over the limit of 64.
    const Case cases[] = {{QString(30, QChar(0x00E9)), true}, {QString(31, QChar(0x00E9)), false}};
    Run([&] {
        for (const Case& c : cases) {
            Edit("issuerEdit")->setText(c.issuer);
            if (!c.added) {
                MessageDialogBase::SetNextAnswer(QDialog::Accepted);
            }
            Click("addTagButton");
            const QString refusal = FirstAnsweredMessage();
            EXPECT_EQ(Edit("issuerEdit")->text(), c.added ? c.issuer + "[A]" : c.issuer) << c.issuer.size();
            EXPECT_EQ(refusal.isEmpty(), c.added) << refusal.toStdString();
        }
        m_dialog.close();
    });
}

TEST_F(AddAccountDialogTest, AKeyThatRefusesTheAddReportsItsStatus)
{
    // Fills the model until it takes no more. The fixture's dialog is told neither of these
    // accounts nor of their number, so it sends the add and the refusal comes from the key.
    for (int i = 0; i < 50; ++i) {
        ASSERT_TRUE(
            m_key->model().putAccount({"user" + std::to_string(i), "Full", true, sim::HashAlgorithm::Sha1, 30,
                                       6, false, sim::SecretBytes(decoded("MZXW6YQ")), 0}));
    }
    int resultWhileOpen = 0;
    Run([&] {
        Fill("Example", "alice", "JBFHX9CSUMMI2IFV");
        MessageDialogBase::SetNextAnswer(QDialog::Accepted);
        Click("addButton");
        AwaitAnswer();
        resultWhileOpen = m_dialog.addResult;
        m_dialog.close();
    });
    // The key's status word reaches addResult through the same conversion as in the device layer,
    // so the cause of the refusal is not lost.
    EXPECT_EQ(resultWhileOpen, StatusWordResult(0x6A84));
    EXPECT_EQ(Stored("alice", "Example"), nullptr);
}

struct AdvancedCase
{
    const char* name;
    std::vector<std::pair<const char*, int>> choices; // (list name, index) in order
    bool touch;
    bool timeBased;
    int period;
    int digits;
    sim::HashAlgorithm algorithm;
    // Null leaves the code uncompared, for the kinds that have no constant above.
    const char* firstCode;
};

class AddAccountAdvanced : public AddAccountDialogTest, public testing::WithParamInterface<AdvancedCase>
{
};

TEST_P(AddAccountAdvanced, TheKeyGetsTheChosenKindAndTheTileItsFirstCode)
{
    const AdvancedCase& c = GetParam();
    const int result = Run([&] {
        Fill("Example", "alice", kRfcSecret);
        if (c.touch) {
            QTest::mouseClick(Find(m_dialog, "touchCheckBox"), Qt::LeftButton, {}, QPoint(5, 5));
        }
        // Set up before the click on "advancedButton", because that click blocks until the
        // sub-dialog has closed.
        WhenSubDialogOpens([&](SkinnedDialog& sub) {
            // The advanced settings are the only sub-dialog this click opens, which is what the
            // cast relies on.
            auto& advanced = static_cast<AdvancedSettingsDialog&>(sub);
            for (const auto& [name, index] : c.choices) {
                // Applied in the order given, since going through one choice to another is itself
                // under test: one row picks event-based first and then returns to time-based with
                // 60 seconds.
                Find<QComboBox>(advanced, name)->setCurrentIndex(index);
            }
            // Leaving by the close mark keeps the choices; the checks below find them on the key.
            QTest::mouseClick(&advanced, Qt::LeftButton, {}, advanced.CloseMarkRect().center());
        });
        Click("advancedButton");
        // Reached once the sub-dialog is gone, so the add uses the settings chosen there.
        Click("addButton");
    });
    ASSERT_EQ(result, QDialog::Accepted);
    const sim::OtpAccount* stored = Stored("alice", "Example");
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->timeBased, c.timeBased);
    EXPECT_EQ(stored->period, c.period);
    EXPECT_EQ(stored->digits, c.digits);
    EXPECT_EQ(stored->algorithm, c.algorithm);
    EXPECT_EQ(stored->touchRequired, c.touch);

    const TotpAccount& added = m_dialog.newAccount;
    EXPECT_EQ(added.isTotp, c.timeBased ? 1 : 0);
    EXPECT_EQ(added.period, c.period);
    EXPECT_EQ(added.digits, c.digits);
    // The tile's account record numbers the algorithms, 1 for SHA-1 and 2 for SHA-256, where the
    // model uses an enumeration.
    EXPECT_EQ(added.algorithm, c.algorithm == sim::HashAlgorithm::Sha1 ? 1 : 2);
    EXPECT_EQ(added.touchRequired, c.touch ? 1 : 0);
    EXPECT_EQ(added.nextPeriodCode + added.eventCodeState + added.eventCodeGuard, 0);
    if (c.firstCode != nullptr) {
        EXPECT_STREQ(added.code, c.firstCode);
    }
}

// Object names of the lists in the advanced settings. As the rows below show, index 0 of the type
// is event-based and 1 time-based, while index 1 of the others means 60 seconds, 8 digits and
// SHA-256.
constexpr const char* kType = "typeList";
constexpr const char* kPeriod = "periodList";
constexpr const char* kDigits = "digitsList";
constexpr const char* kAlgorithm = "algorithmList";

INSTANTIATE_TEST_SUITE_P(
    Settings, AddAccountAdvanced,
    testing::Values(
        AdvancedCase{"Defaults", {}, false, true, 30, 6, sim::HashAlgorithm::Sha1, kRfcCodeSix},
        AdvancedCase{
            "EightDigits", {{kDigits, 1}}, false, true, 30, 8, sim::HashAlgorithm::Sha1, kRfcCodeEight},
        AdvancedCase{"HotpThenTotpSixty",
                     {{kType, 0}, {kType, 1}, {kPeriod, 1}},
                     false,
                     true,
                     60,
                     6,
                     sim::HashAlgorithm::Sha1,
                     kRfcCodeSixtySeconds},
        AdvancedCase{
            "EventBasedSendsPeriodOne", {{kType, 0}}, false, false, 1, 6, sim::HashAlgorithm::Sha1, nullptr},
        AdvancedCase{"Sha256", {{kAlgorithm, 1}}, false, true, 30, 6, sim::HashAlgorithm::Sha256, nullptr},
        AdvancedCase{"RequireButtonFetchesNoCode", {}, true, true, 30, 6, sim::HashAlgorithm::Sha1, ""}),
    [](const testing::TestParamInfo<AdvancedCase>& info) { return info.param.name; });

TEST_F(AddAccountDialogTest, RequireButtonNeverWaitsForTheButton)
{
    m_key->user().setPolicy({false, 0}); // a first-code request for a touch account would hang
    const int result = Run([&] {
        Fill("Example", "alice", kRfcSecret);
        QTest::mouseClick(Find(m_dialog, "touchCheckBox"), Qt::LeftButton, {}, QPoint(5, 5));
        Click("addButton");
    });
    EXPECT_EQ(result, QDialog::Accepted);
    EXPECT_STREQ(m_dialog.newAccount.code, "");
    // No request is left on the key waiting for a press, so the dialog neither asked for a code
    // nor abandoned such a request.
    EXPECT_EQ(m_key->user().waiting(), sim::WaitKind::None);
}

TEST_F(AddAccountDialogTest, TagAndRandomSeedFillTheBoxes)
{
    QString issuer;
    QString firstSeed, secondSeed;
    const int result = Run([&] {
        Edit("issuerEdit")->setText("Bank");
        Click("addTagButton");
        Click("addTagButton");
        issuer = Edit("issuerEdit")->text();
        Edit("nameEdit")->setText("bob");
        Click("randomSeedButton");
        // The seed arrives as the answer to a request, so the box must not be read before that.
        AwaitAnswer();
        firstSeed = Edit("secretEdit")->text();
        Click("randomSeedButton");
        AwaitAnswer();
        secondSeed = Edit("secretEdit")->text();
        Click("addButton");
    });
    EXPECT_EQ(issuer, "Bank[A][A]");
    EXPECT_EQ(firstSeed.size(), 32);
    EXPECT_NE(firstSeed, secondSeed);
    ASSERT_EQ(result, QDialog::Accepted);
    const sim::OtpAccount* stored = Stored("bob", "Bank[A][A]");
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->secret.bytes(), decoded(secondSeed.toStdString()));
    // 32 Base32 characters carry 5 bits each, 160 bits or 20 bytes.
    EXPECT_EQ(stored->secret.size(), 20u);
}

TEST_F(AddAccountDialogTest, TheTagIsAddedWholeOrNotAtAll)
{
    struct Case
    {
        int issuerLength;
        bool added;
    };
    // The edge for one-byte characters: 61 + 3 = 64 still fits, 62 + 3 = 65 does not, and then the
    // issuer stays as typed without part of the tag.
    const Case cases[] = {{0, true}, {60, true}, {61, true}, {62, false}, {63, false}, {64, false}};
    Run([&] {
        for (const Case& c : cases) {
            const QString issuer(c.issuerLength, 'x');
            Edit("issuerEdit")->setText(issuer);
            if (!c.added) {
                MessageDialogBase::SetNextAnswer(QDialog::Accepted);
            }
            Click("addTagButton");
            const QString refusal = FirstAnsweredMessage();
            EXPECT_EQ(Edit("issuerEdit")->text(), c.added ? issuer + "[A]" : issuer) << c.issuerLength;
            EXPECT_EQ(refusal.isEmpty(), c.added) << c.issuerLength;
        }
        m_dialog.close();
    });
}

TEST_F(AddAccountDialogTest, AFullListTakesOnlyAnOverwrite)
{
    struct Case
    {
        int listedCount;
        bool existing;
        bool sent;
    };
    // The limit applies to new accounts: at 50 listed an overwrite still goes through, because it
    // does not lengthen the list, while a new account is refused at 50 and above.
    const Case cases[] = {{49, false, true}, {50, false, false}, {50, true, true}, {51, false, false}};
    for (const Case& c : cases) {
        // Built anew for each row because the callbacks are handed over from outside. This one
        // gives the same answer for any account, so the row alone decides whether the add counts
        // as an overwrite.
        AddAccountDialog full{&m_mainWindow, m_keys, [&](const char*, const char*) { return c.existing; }};
        full.SetListedCount([&] { return c.listedCount; });
        QString refusal;
        QTimer::singleShot(0, &full, [&] {
            Find<QLineEdit>(full, "issuerEdit")->setText("Bank");
            Find<QLineEdit>(full, "nameEdit")->setText("bob");
            Find<QLineEdit>(full, "secretEdit")->setText("JBFHX9CSUMMI2IFV");
            // The overwrite question is confirmed; a refusal is answered and kept.
            MessageDialogBase::SetNextAnswer(QDialog::Accepted);
            QTest::mouseClick(Find<QAbstractButton>(full, "addButton"), Qt::LeftButton);
            AwaitAnswer(full);
            // Taking the answered messages also drops an answer nobody used, as happens in the row
            // with 49 accounts, where neither question nor refusal appears.
            const QString answered = FirstAnsweredMessage();
            // In an overwrite the first message is the question, which is no refusal.
            if (!c.existing) {
                refusal = answered;
            }
            full.close();
        });
        full.exec();
        const bool stored = Stored("bob", "Bank") != nullptr;
        EXPECT_EQ(stored, c.sent) << c.listedCount << " " << c.existing;
        EXPECT_EQ(refusal,
                  c.sent ? QString() : "The key holds 50 accounts, the most this application can show.")
            << c.listedCount;
        // Without this the account stored by one row would make the next one look sent.
        m_key->model().setState({});
    }
}

TEST_F(AddAccountDialogTest, OpensBesideTheMainWindowButOnTheScreen)
{
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    struct Case
    {
        QPoint mainWindow;
        bool besideIt; // whether the dialog fits at its usual place
    };
    // The first row puts the main window in the screen's corner, where the usual place fits if the
    // screen is large enough. The second leaves about 100 pixels to the right and below, so the
    // dialog has to be moved back onto the screen.
    const Case cases[] = {{available.topLeft(), available.height() >= 600 && available.width() >= 670},
                          {available.bottomRight() - QPoint(100, 100), false}};
    for (const Case& c : cases) {
        m_mainWindow.move(c.mainWindow);
        m_mainWindow.resize(320, 549);
        m_mainWindow.show();
        QRect placed;
        AddAccountDialog placedDialog{&m_mainWindow, m_keys, [](const char*, const char*) { return false; }};
        QTimer::singleShot(0, &placedDialog, [&] {
            // The place is settled while the dialog is being shown, so it is read from inside its
            // event loop.
            placed = placedDialog.frameGeometry();
            placedDialog.close();
        });
        placedDialog.exec();
        EXPECT_TRUE(available.contains(placed)) << placed.x() << "," << placed.y();
        if (c.besideIt) {
            // The usual place is 250 to the right of and 100 below the main window's corner,
            // measured between the window frames.
            EXPECT_EQ(placed.topLeft(), m_mainWindow.frameGeometry().topLeft() + QPoint(250, 100));
        }
    }
}

TEST_F(AddAccountDialogTest, TheBoxesAreNamedForScreenReaders)
{
    QStringList names;
    Run([&] {
        for (const char* box : {"issuerEdit", "nameEdit", "secretEdit"}) {
            names << Edit(box)->accessibleName();
        }
        m_dialog.close();
    });
    EXPECT_EQ(names, (QStringList{"Issuer", "Account name", "Secret key (seed)"}));
}

TEST_F(AddAccountDialogTest, EveryControlIsNamedForScreenReaders)
{
    const struct
    {
        const char* control;
        const char* name;
    } cases[] = {
        {"returnButton", "Return"},
        {"randomSeedButton", "Random seed"},
        {"addTagButton", "Add [A] tag"},
        {"touchCheckBox", "Require button"},
        {"addButton", "Add"},
        {"advancedButton", "Advanced settings"},
        {"readQrButton", "Read a QR code on the screen"},
        {"readQrFileButton", "Read a QR code from an image file"},
        {"csvCheckBox", "Append to CSV file"},
        {"invalidFormatLabel", "Invalid format(Require Base32)"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Find(m_dialog, c.control)->accessibleName(), c.name) << c.control;
    }
    // A control added later without a name shows here.
    for (const QWidget* control : m_dialog.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        // A widget that never takes the focus cannot be reached by keyboard, so it may go without
        // a name here.
        if (control->focusPolicy() != Qt::NoFocus) {
            EXPECT_FALSE(control->accessibleName().isEmpty()) << control->objectName().toStdString();
        }
    }
}

TEST_F(AddAccountDialogTest, ReturnLeavesWithoutAdding)
{
    const int result = Run([&] {
        Fill("Example", "alice", "JBFHX9CSUMMI2IFV");
        Click("returnButton");
    });
    EXPECT_EQ(result, QDialog::Rejected);
    EXPECT_EQ(m_dialog.addResult, -1);
    EXPECT_TRUE(StoredAccounts().empty());
}

// The page's close request when the key goes away, arriving while a sub-dialog is open.
struct RemovalCase
{
    const char* name;
    bool existing; // the overwrite question opens instead of the advanced settings
};

class AddAccountKeyRemoved : public AddAccountDialogTest, public testing::WithParamInterface<RemovalCase>
{
};

TEST_P(AddAccountKeyRemoved, ClosesTheDialogAndItsSubDialog)
{
    if (GetParam().existing) {
        // Listing the account makes "ADD" ask before it overwrites; without it the click would
        // send the account at once.
        m_listed.insert({"alice", "Example"});
    }
    // Differs from both Rejected (0) and Accepted (1), so a sub-dialog that never finished cannot
    // pass for a rejected one.
    constexpr int kNotFinished = -1;
    int subDialogResult = kNotFinished;
    bool subDialogClosedAtOnce = false;
    const int result = Run([&] {
        Fill("Example", "alice", "JBFHX9CSUMMI2IFV");
        WhenSubDialogOpens([&](SkinnedDialog& sub) {
            QObject::connect(&sub, &QDialog::finished, [&](int r) { subDialogResult = r; });
            // Closes the outer dialog from within the sub-dialog's event loop, as a removed key
            // does at a moment the user did not choose.
            m_dialog.close();
            // Checked right after close() returns: the sub-dialog must have ended during that
            // call, not at some later turn of the event loop.
            subDialogClosedAtOnce = subDialogResult == QDialog::Rejected;
        });
        Click(GetParam().existing ? "addButton" : "advancedButton");
    });
    EXPECT_TRUE(subDialogClosedAtOnce);
    EXPECT_EQ(result, QDialog::Rejected);
    EXPECT_EQ(m_dialog.addResult, -1);
    EXPECT_EQ(m_dialog.OpenDialog(), nullptr);
    EXPECT_TRUE(StoredAccounts().empty()) << "nothing is added after the question was closed";
}

INSTANTIATE_TEST_SUITE_P(SubDialogs, AddAccountKeyRemoved,
                         testing::Values(RemovalCase{"AdvancedSettings", false},
                                         RemovalCase{"OverwriteQuestion", true}),
                         [](const testing::TestParamInfo<RemovalCase>& info) { return info.param.name; });

// An add whose answer never comes: the dialog asks the key's list whether the account arrived.
struct LostAnswerCase
{
    const char* name;
    sim::FaultKind fault;
    bool atAddReply;     // else at the first report of the add's exchanges
    bool stored;         // the key has the account afterwards
    const char* outcome; // the dialog's last line
    int resultAfter;     // addResult once the dialog is gone
    bool pageReadsListAgain;
};

class AddAccountLostAnswer : public AddAccountDialogTest, public testing::WithParamInterface<LostAnswerCase>
{
};

TEST_P(AddAccountLostAnswer, TheDialogSaysWhetherTheAccountIsOnTheKey)
{
    const LostAnswerCase& c = GetParam();
    // Measured while the link is still sound; a fault added earlier would strike the probe instead
    // of the dialog's add.
    const int reports = ReportsOfOneAdd();
    // With a single report the first and the last would be the same, and the cases could not be
    // told apart.
    ASSERT_GT(reports, 1);
    // Reports count from 0, so the answer to the add is number reports - 1: if one add took six
    // reports, the fault would hit number 5. Number 0 breaks the exchange before the account is
    // sent.
    m_sim->hub().faults().add({c.fault, 0, c.atAddReply ? reports - 1 : 0, 1, -1});
    QString message;
    Run([&] {
        Fill("Example", "alice", "JBFHX9CSUMMI2IFV");
        MessageDialogBase::SetNextAnswer(QDialog::Accepted);
        Click("addButton");
        AwaitAnswer();
        message = FirstAnsweredMessage();
        m_dialog.close();
    });
    // Compares the end alone, because the outcome is the message's last line and the text before
    // it depends on the error.
    EXPECT_TRUE(message.endsWith(QLatin1String(c.outcome)))
        << message.toStdString() << " reports " << reports;
    EXPECT_EQ(m_dialog.addResult, c.resultAfter);
    // Set when the dialog could not find out what the key holds, so the page's own list may be out
    // of date.
    EXPECT_EQ(m_dialog.keyListUnknown, c.pageReadsListAgain);
    if (c.resultAfter == kResultOk) {
        EXPECT_STREQ(m_dialog.newAccount.name, "alice");
        EXPECT_EQ(std::strlen(m_dialog.newAccount.code), 6u) << "the tile gets its first code";
    }
    // The key's real state is checked apart from what the dialog said: in the unplug case the
    // account is stored although the dialog cannot know it.
    EXPECT_EQ(Stored("alice", "Example") != nullptr, c.stored);
}

INSTANTIATE_TEST_SUITE_P(Faults, AddAccountLostAnswer,
                         testing::Values(
                             // The key stored the account, then its answer was replaced by an error.
                             LostAnswerCase{"AnswerLostAfterTheKeyStoredIt", sim::FaultKind::Error, true,
                                            true, AddAccountDialog::kAddedWithoutAnswerText, 0, false},
                             // The exchange broke before the account was sent.
                             LostAnswerCase{"ExchangeBrokeBeforeTheAdd", sim::FaultKind::Error, false, false,
                                            AddAccountDialog::kNotOnKeyText, -1, false},
                             // The key left in place of its answer: nothing can be asked.
                             LostAnswerCase{"KeyLeftInsteadOfAnswering", sim::FaultKind::Unplug, true, true,
                                            AddAccountDialog::kAddOutcomeUnknownText, -1, true}),
                         [](const testing::TestParamInfo<LostAnswerCase>& info) { return info.param.name; });

// An overwrite whose answer was lost: the key's list shows the account either way, so only
// settings the listing can tell apart from the old account's show that the new one arrived.
struct LostOverwriteCase
{
    const char* name;
    bool atAddReply; // else the exchange broke before the add reached the key
    bool touch;      // the new account asks for the button; the old one did not
    bool arrived;    // what the dialog may say
};

class AddAccountLostOverwrite : public AddAccountDialogTest,
                                public testing::WithParamInterface<LostOverwriteCase>
{
};

TEST_P(AddAccountLostOverwrite, SaysArrivedOnlyWhenTheListingShowsTheNewSettings)
{
    const LostOverwriteCase& c = GetParam();
    const int reports = ReportsOfOneAdd();
    ASSERT_TRUE(m_key->model().putAccount({"alice", "Example", true, sim::HashAlgorithm::Sha1, 30, 6, false,
                                           sim::SecretBytes(decoded("MZXW6YQ")), 0}));
    m_listed.insert({"alice", "Example"});
    // Gives the dialog the old account's settings as the page lists them. It compares them with
    // what the key lists after the lost answer; the touch setting is what the rows vary.
    m_dialog.SetListedSettings(
        [](const char*, const char*) { return std::optional<AccountSettings>(AccountSettings{}); });
    m_sim->hub().faults().add({sim::FaultKind::Error, 0, c.atAddReply ? reports - 1 : 0, 1, -1});
    QStringList messages;
    Run([&] {
        Fill("Example", "alice", "JBFHX9CSUMMI2IFV");
        if (c.touch) {
            QTest::mouseClick(Find(m_dialog, "touchCheckBox"), Qt::LeftButton, {}, QPoint(5, 5));
        }
        // Answers are used in the order they are set, so the question takes the first and the
        // report of the outcome the second.
        MessageDialogBase::SetNextAnswer(QDialog::Accepted); // the overwrite question
        MessageDialogBase::SetNextAnswer(QDialog::Accepted); // what the dialog learnt
        Click("addButton");
        AwaitAnswer();
        for (const MessageDialogBase::Answered& answered : MessageDialogBase::TakeAnswered()) {
            messages << answered.message;
        }
        m_dialog.close();
    });
    // Stops here when a message is missing, because messages[1] is read next.
    ASSERT_EQ(messages.size(), 2) << messages.join(" | ").toStdString();
    const char* expected = c.arrived ? AddAccountDialog::kAddedWithoutAnswerText
                                     : AddAccountDialog::kOverwriteOutcomeUnknownText;
    EXPECT_TRUE(messages[1].endsWith(QLatin1String(expected))) << messages[1].toStdString();
    EXPECT_EQ(m_dialog.addResult, c.arrived ? kResultOk : -1);
    EXPECT_EQ(m_dialog.keyListUnknown, !c.arrived) << "the page reads the list again when in doubt";
    const sim::OtpAccount* stored = Stored("alice", "Example");
    ASSERT_NE(stored, nullptr);
    // Whether the new secret arrived depends on where the exchange broke, not on what the dialog
    // could tell. With equal settings it did arrive in one row, and the dialog still has to say
    // that the outcome is unknown.
    EXPECT_EQ(stored->secret.bytes() == decoded("JBFHX9CSUMMI2IFV"), c.atAddReply);
}

INSTANTIATE_TEST_SUITE_P(Faults, AddAccountLostOverwrite,
                         testing::Values(
                             // The old account remains, and the listing shows its settings, not those sent.
                             LostOverwriteCase{"NotSentOtherSettings", false, true, false},
                             // The new account arrived with its own settings: the listing shows them.
                             LostOverwriteCase{"StoredOtherSettings", true, true, true},
                             // Same settings: old and new list alike, so whether it arrived stays open.
                             LostOverwriteCase{"StoredSameSettings", true, false, false},
                             LostOverwriteCase{"NotSentSameSettings", false, false, false}),
                         [](const testing::TestParamInfo<LostOverwriteCase>& info) {
                             return info.param.name;
                         });

TEST_F(AddAccountDialogTest, WithoutAKeyTheAddFails)
{
    // The dialog finds no key, while the simulated one stays plugged and its model shows that
    // nothing arrived.
    m_deviceOverride = kNoDevice;
    int resultWhileOpen = 0;
    Run([&] {
        Fill("Example", "alice", "JBFHX9CSUMMI2IFV");
        MessageDialogBase::SetNextAnswer(QDialog::Accepted);
        Click("addButton");
        AwaitAnswer();
        resultWhileOpen = m_dialog.addResult;
        m_dialog.close();
    });
    // Any error will do; what matters is that a missing key is not reported as success.
    EXPECT_NE(resultWhileOpen, 0);
    EXPECT_TRUE(StoredAccounts().empty());
}

} // namespace
