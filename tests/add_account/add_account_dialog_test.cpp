// The add-account dialog against a simulated key: what reaches the key for the inputs typed,
// the overwrite question, failures, the advanced settings, the first code, and the key going
// away while the dialog or one of its sub-dialogs is open.
#include "accounts/add_account_dialog.h"
#include "accounts/advanced_settings_dialog.h"
#include "crypto/base32.h"
#include "device/result_text.h"
#include "device/unix_clock.h"
#include "device_commands/sim_key_fixture.h"
#include "ui/confirm_dialog.h"
#include "ui/message_dialog.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QGuiApplication>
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
constexpr char kRfcCodeSix[] = "081804";
constexpr char kRfcCodeEight[] = "07081804";
constexpr char kRfcCodeSixtySeconds[] = "360094";

sim::Bytes decoded(const std::string& base32)
{
    std::uint8_t out[256];
    std::size_t length = sizeof out - 1;
    Base32Decode(base32.c_str(), base32.size(), out, &length);
    return sim::Bytes(out, out + length);
}

class AddAccountDialogTest : public SimKeyFixture, public testing::Test
{
protected:
    void SetUp() override
    {
        plugKey(kInterfaceCtaphid);
        SetUnixClock([] { return kFixedTime; });
    }
    void TearDown() override { unplugKey(); }

    std::vector<sim::OtpAccount> StoredAccounts() { return m_key->model().state().accounts; }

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

    // Runs the dialog: `whileOpen` runs once it shows; whatever stays open two seconds later
    // is closed, sub-dialog first.
    int Run(const std::function<void()>& whileOpen)
    {
        QTimer::singleShot(0, &m_dialog, whileOpen);
        QTimer::singleShot(2000, &m_dialog, [this] {
            if (m_dialog.OpenDialog() != nullptr) {
                m_dialog.OpenDialog()->RequestClose();
            }
            m_dialog.RequestClose();
        });
        return m_dialog.DoModal();
    }

    // Once the dialog's current handler opens a sub-dialog, `act` runs with it.
    void WhenSubDialogOpens(std::function<void(SkinnedDialog&)> act)
    {
        QTimer::singleShot(0, &m_dialog, [this, act] {
            ASSERT_NE(m_dialog.OpenDialog(), nullptr);
            act(*m_dialog.OpenDialog());
        });
    }

    QLineEdit* Edit(int id) { return qobject_cast<QLineEdit*>(m_dialog.GetDlgItem(id)); }
    void Click(int id)
    {
        QTest::mouseClick(qobject_cast<QAbstractButton*>(m_dialog.GetDlgItem(id)), Qt::LeftButton);
    }
    bool InvalidFormatShown() { return m_dialog.GetDlgItem(AddAccountDialog::kInvalidFormatId)->isVisible(); }

    void Fill(const QString& issuer, const QString& name, const QString& secret)
    {
        Edit(AddAccountDialog::kIssuerId)->setText(issuer);
        Edit(AddAccountDialog::kNameId)->setText(name);
        Edit(AddAccountDialog::kSecretId)->setText(secret);
    }

    static void ClickButton(SkinnedDialog& subDialog, int id)
    {
        QTest::mouseClick(qobject_cast<QAbstractButton*>(subDialog.GetDlgItem(id)), Qt::LeftButton);
    }

    QWidget m_mainWindow;
    std::set<std::pair<std::string, std::string>> m_listed; // what the page lists: (name, issuer)
    std::optional<DeviceHandle> m_deviceOverride;
    AddAccountDialog m_dialog{&m_mainWindow, [this] { return m_deviceOverride.value_or(m_handle); },
                              [this](const char* name, const char* issuer) {
                                  return m_listed.count({name, issuer}) > 0;
                              }};

private:
    std::vector<sim::OtpAccount> m_snapshot;
};

struct InputCase
{
    const char* name;
    const char* issuer;
    const char* account;
    const char* secret;
    const char* shownBack; // the secret box after "ADD"
    const char* keySecret; // what the key stores, Base32 without padding; null: nothing sent
};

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
        Click(AddAccountDialog::kAddId);
        shownBack = Edit(AddAccountDialog::kSecretId)->text();
        invalidShown = InvalidFormatShown();
        if (m_dialog.isVisible()) {
            m_dialog.RequestClose();
        }
    });
    EXPECT_EQ(shownBack.toStdString(), c.shownBack);
    if (c.keySecret == nullptr) {
        EXPECT_TRUE(invalidShown);
        EXPECT_EQ(result, SkinnedDialog::IDCANCEL) << "the dialog stays open until it is left";
        EXPECT_EQ(m_dialog.addResult, -1);
        EXPECT_TRUE(StoredAccounts().empty());
        return;
    }
    EXPECT_FALSE(invalidShown);
    EXPECT_EQ(result, SkinnedDialog::IDOK);
    EXPECT_EQ(m_dialog.addResult, 0);
    const sim::OtpAccount* stored = Stored(c.account, c.issuer);
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->secret.bytes(), decoded(c.keySecret));
    EXPECT_STREQ(m_dialog.newAccount.name, c.account);
    EXPECT_STREQ(m_dialog.newAccount.issuer, c.issuer);
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, AddAccountInput,
    testing::Values(
        InputCase{"Plain", "Example", "alice", "JBSWY3DPEHPK3PXP", "JBSWY3DPEHPK3PXP", "JBSWY3DPEHPK3PXP"},
        InputCase{"LowerCaseGroups", "Example", "alice", "jbsw y3dp\tehpk 3pxp", "JBSWY3DPEHPK3PXP",
                  "JBSWY3DPEHPK3PXP"},
        InputCase{"TrailingPadding", "Example", "alice", "MZXW6YQ=", "MZXW6YQ=", "MZXW6YQ"},
        InputCase{"EmptyIssuer", "", "alice", "JBSWY3DPEHPK3PXP", "JBSWY3DPEHPK3PXP", "JBSWY3DPEHPK3PXP"},
        InputCase{"Utf8Texts", "B\xc3\xa4nk [A]", "j\xc3\xb6rg", "JBSWY3DP", "JBSWY3DP", "JBSWY3DP"},
        InputCase{"DigitOne", "Example", "alice", "JBSWY3D1", "JBSWY3D1", nullptr},
        InputCase{"DigitEight", "Example", "alice", "JBSWY3D8", "JBSWY3D8", nullptr},
        InputCase{"DigitNine", "Example", "alice", "jbswy3d9", "JBSWY3D9", nullptr},
        InputCase{"DigitZero", "Example", "alice", "0BSWY3DP", "0BSWY3DP", nullptr},
        InputCase{"PaddingInside", "Example", "alice", "MZ=XW6YQ", "MZ=XW6YQ", nullptr},
        InputCase{"EmptyName", "Example", "", "JBSWY3DPEHPK3PXP", "JBSWY3DPEHPK3PXP", nullptr},
        InputCase{"EmptySecret", "Example", "alice", "", "", nullptr},
        InputCase{"OnlyBlanks", "Example", "alice", " \t ", "", nullptr}),
    [](const testing::TestParamInfo<InputCase>& info) { return info.param.name; });

TEST_F(AddAccountDialogTest, TheInvalidFormatLabelStaysOnceShown)
{
    bool shownAfterGoodRetry = false;
    Run([&] {
        Fill("Example", "alice", "JBSWY3D1");
        Click(AddAccountDialog::kAddId);
        Fill("Example", "", "JBSWY3DP");
        Click(AddAccountDialog::kAddId);
        shownAfterGoodRetry = InvalidFormatShown();
        m_dialog.RequestClose();
    });
    EXPECT_TRUE(shownAfterGoodRetry);
}

TEST_F(AddAccountDialogTest, CancellingTheOverwriteQuestionSendsNothing)
{
    ASSERT_TRUE(m_key->model().putAccount({"alice", "Example", true, sim::HashAlgorithm::Sha1, 30, 6, false,
                                           sim::SecretBytes(decoded("MZXW6YQ")), 0}));
    m_listed.insert({"alice", "Example"});
    QString question;
    bool stillOpen = false;
    const int result = Run([&] {
        Fill("Example", "alice", "JBSWY3DPEHPK3PXP");
        WhenSubDialogOpens([&](SkinnedDialog& sub) {
            question = sub.GetDlgItem(ConfirmDialog::kMessageId)->property("text").toString();
            ClickButton(sub, ConfirmDialog::kCancelId);
        });
        Click(AddAccountDialog::kAddId);
        stillOpen = m_dialog.isVisible();
        m_dialog.RequestClose();
    });
    EXPECT_EQ(question, "An account with this name already exist,do you want to overwrite it?");
    EXPECT_TRUE(stillOpen);
    EXPECT_EQ(result, SkinnedDialog::IDCANCEL);
    ASSERT_NE(Stored("alice", "Example"), nullptr);
    EXPECT_EQ(Stored("alice", "Example")->secret.bytes(), decoded("MZXW6YQ"));
}

TEST_F(AddAccountDialogTest, ConfirmingTheOverwriteReplacesTheAccount)
{
    ASSERT_TRUE(m_key->model().putAccount({"alice", "Example", true, sim::HashAlgorithm::Sha1, 30, 6, false,
                                           sim::SecretBytes(decoded("MZXW6YQ")), 0}));
    m_listed.insert({"alice", "Example"});
    const int result = Run([&] {
        Fill("Example", "alice", "JBSWY3DPEHPK3PXP");
        WhenSubDialogOpens([](SkinnedDialog& sub) { ClickButton(sub, ConfirmDialog::kConfirmId); });
        Click(AddAccountDialog::kAddId);
    });
    EXPECT_EQ(result, SkinnedDialog::IDOK);
    EXPECT_EQ(StoredAccounts().size(), 1u);
    EXPECT_EQ(Stored("alice", "Example")->secret.bytes(), decoded("JBSWY3DPEHPK3PXP"));
}

TEST_F(AddAccountDialogTest, AFailedAddSaysSoAndKeepsTheInputs)
{
    // 64 characters fit the box, but as UTF-8 they are 128 bytes: the key's add refuses them.
    const QString longName(64, QChar(0x00E9));
    QString title, message;
    QString nameAfter;
    bool stillOpen = false;
    int resultWhileOpen = 0;
    Run([&] {
        Fill("Example", longName, "JBSWY3DPEHPK3PXP");
        WhenSubDialogOpens([&](SkinnedDialog& sub) {
            title = sub.GetDlgItem(MessageDialog::kTitleId)->property("text").toString();
            message = sub.GetDlgItem(MessageDialog::kMessageId)->property("text").toString();
            ClickButton(sub, MessageDialog::kButtonId);
        });
        Click(AddAccountDialog::kAddId);
        stillOpen = m_dialog.isVisible();
        nameAfter = Edit(AddAccountDialog::kNameId)->text();
        resultWhileOpen = m_dialog.addResult;
        m_dialog.RequestClose();
    });
    EXPECT_EQ(title, "Error");
    EXPECT_EQ(message, QStringLiteral("Add account failed!\n") + DescribeResult(kResultInvalidArgument));
    EXPECT_GT(message.size(), QStringLiteral("Add account failed!\n").size());
    EXPECT_TRUE(stillOpen);
    EXPECT_EQ(nameAfter, longName);
    EXPECT_EQ(resultWhileOpen, kResultInvalidArgument);
    EXPECT_EQ(m_dialog.addResult, -1);
    EXPECT_TRUE(StoredAccounts().empty());
}

TEST_F(AddAccountDialogTest, AKeyThatRefusesTheAddReportsItsStatus)
{
    for (int i = 0; i < 50; ++i) {
        ASSERT_TRUE(
            m_key->model().putAccount({"user" + std::to_string(i), "Full", true, sim::HashAlgorithm::Sha1, 30,
                                       6, false, sim::SecretBytes(decoded("MZXW6YQ")), 0}));
    }
    int resultWhileOpen = 0;
    Run([&] {
        Fill("Example", "alice", "JBSWY3DPEHPK3PXP");
        WhenSubDialogOpens([](SkinnedDialog& sub) { ClickButton(sub, MessageDialog::kButtonId); });
        Click(AddAccountDialog::kAddId);
        resultWhileOpen = m_dialog.addResult;
        m_dialog.RequestClose();
    });
    EXPECT_EQ(resultWhileOpen, StatusWordResult(0x6A84));
    EXPECT_EQ(Stored("alice", "Example"), nullptr);
}

struct AdvancedCase
{
    const char* name;
    std::vector<std::pair<int, int>> choices; // (list id, index) in order
    bool touch;
    bool timeBased;
    int period;
    int digits;
    sim::HashAlgorithm algorithm;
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
            QTest::mouseClick(m_dialog.GetDlgItem(AddAccountDialog::kTouchId), Qt::LeftButton, {},
                              QPoint(5, 5));
        }
        WhenSubDialogOpens([&](SkinnedDialog& sub) {
            auto& advanced = static_cast<AdvancedSettingsDialog&>(sub);
            for (const auto& [id, index] : c.choices) {
                qobject_cast<QComboBox*>(advanced.GetDlgItem(id))->setCurrentIndex(index);
            }
            QTest::mouseClick(&advanced, Qt::LeftButton, {}, advanced.CloseMarkRect().center());
        });
        Click(AddAccountDialog::kAdvancedId);
        Click(AddAccountDialog::kAddId);
    });
    ASSERT_EQ(result, SkinnedDialog::IDOK);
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
    EXPECT_EQ(added.algorithm, c.algorithm == sim::HashAlgorithm::Sha1 ? 1 : 2);
    EXPECT_EQ(added.touchRequired, c.touch ? 1 : 0);
    EXPECT_EQ(added.nextPeriodCode + added.eventCodeState + added.eventCodeGuard, 0);
    if (c.firstCode != nullptr) {
        EXPECT_STREQ(added.code, c.firstCode);
    }
}

constexpr int kType = AdvancedSettingsDialog::kTypeListId;
constexpr int kPeriod = AdvancedSettingsDialog::kPeriodListId;
constexpr int kDigits = AdvancedSettingsDialog::kDigitsListId;
constexpr int kAlgorithm = AdvancedSettingsDialog::kAlgorithmListId;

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
        QTest::mouseClick(m_dialog.GetDlgItem(AddAccountDialog::kTouchId), Qt::LeftButton, {}, QPoint(5, 5));
        Click(AddAccountDialog::kAddId);
    });
    EXPECT_EQ(result, SkinnedDialog::IDOK);
    EXPECT_STREQ(m_dialog.newAccount.code, "");
    EXPECT_EQ(m_key->user().waiting(), sim::WaitKind::None);
}

TEST_F(AddAccountDialogTest, TagAndRandomSeedFillTheBoxes)
{
    QString issuer;
    QString firstSeed, secondSeed;
    const int result = Run([&] {
        Edit(AddAccountDialog::kIssuerId)->setText("Bank");
        Click(AddAccountDialog::kAddTagId);
        Click(AddAccountDialog::kAddTagId);
        issuer = Edit(AddAccountDialog::kIssuerId)->text();
        Edit(AddAccountDialog::kNameId)->setText("bob");
        Click(AddAccountDialog::kRandomSeedId);
        firstSeed = Edit(AddAccountDialog::kSecretId)->text();
        Click(AddAccountDialog::kRandomSeedId);
        secondSeed = Edit(AddAccountDialog::kSecretId)->text();
        Click(AddAccountDialog::kAddId);
    });
    EXPECT_EQ(issuer, "Bank[A][A]");
    EXPECT_EQ(firstSeed.size(), 32);
    EXPECT_NE(firstSeed, secondSeed);
    ASSERT_EQ(result, SkinnedDialog::IDOK);
    const sim::OtpAccount* stored = Stored("bob", "Bank[A][A]");
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->secret.bytes(), decoded(secondSeed.toStdString()));
    EXPECT_EQ(stored->secret.size(), 20u);
}

TEST_F(AddAccountDialogTest, TheTagIsAddedWholeOrNotAtAll)
{
    struct Case
    {
        int issuerLength;
        bool added;
    };
    const Case cases[] = {{0, true}, {60, true}, {61, true}, {62, false}, {63, false}, {64, false}};
    Run([&] {
        for (const Case& c : cases) {
            const QString issuer(c.issuerLength, 'x');
            QString refusal;
            Edit(AddAccountDialog::kIssuerId)->setText(issuer);
            if (!c.added) {
                WhenSubDialogOpens([&](SkinnedDialog& sub) {
                    refusal = sub.GetDlgItem(MessageDialog::kMessageId)->property("text").toString();
                    ClickButton(sub, MessageDialog::kButtonId);
                });
            }
            Click(AddAccountDialog::kAddTagId);
            EXPECT_EQ(Edit(AddAccountDialog::kIssuerId)->text(), c.added ? issuer + "[A]" : issuer)
                << c.issuerLength;
            EXPECT_EQ(refusal.isEmpty(), c.added) << c.issuerLength;
        }
        m_dialog.RequestClose();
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
    const Case cases[] = {{49, false, true}, {50, false, false}, {50, true, true}, {51, false, false}};
    for (const Case& c : cases) {
        AddAccountDialog full{&m_mainWindow, [this] { return m_handle; },
                              [&](const char*, const char*) { return c.existing; }};
        full.SetListedCount([&] { return c.listedCount; });
        QString refusal;
        QTimer::singleShot(0, &full, [&] {
            qobject_cast<QLineEdit*>(full.GetDlgItem(AddAccountDialog::kIssuerId))->setText("Bank");
            qobject_cast<QLineEdit*>(full.GetDlgItem(AddAccountDialog::kNameId))->setText("bob");
            qobject_cast<QLineEdit*>(full.GetDlgItem(AddAccountDialog::kSecretId))
                ->setText("JBSWY3DPEHPK3PXP");
            QTimer::singleShot(0, &full, [&] {
                SkinnedDialog* sub = full.OpenDialog();
                if (sub == nullptr) {
                    return;
                }
                if (c.existing) {
                    ClickButton(*sub, ConfirmDialog::kConfirmId);
                } else {
                    refusal = sub->GetDlgItem(MessageDialog::kMessageId)->property("text").toString();
                    ClickButton(*sub, MessageDialog::kButtonId);
                }
            });
            QTest::mouseClick(qobject_cast<QAbstractButton*>(full.GetDlgItem(AddAccountDialog::kAddId)),
                              Qt::LeftButton);
            full.RequestClose();
        });
        full.DoModal();
        const bool stored = Stored("bob", "Bank") != nullptr;
        EXPECT_EQ(stored, c.sent) << c.listedCount << " " << c.existing;
        EXPECT_EQ(refusal,
                  c.sent ? QString() : "The key holds 50 accounts, the most this application can show.")
            << c.listedCount;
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
    const Case cases[] = {{available.topLeft(), available.height() >= 600 && available.width() >= 670},
                          {available.bottomRight() - QPoint(100, 100), false}};
    for (const Case& c : cases) {
        m_mainWindow.move(c.mainWindow);
        m_mainWindow.resize(320, 549);
        m_mainWindow.show();
        QRect placed;
        AddAccountDialog placedDialog{&m_mainWindow, [this] { return m_handle; },
                                      [](const char*, const char*) { return false; }};
        QTimer::singleShot(0, &placedDialog, [&] {
            placed = placedDialog.frameGeometry();
            placedDialog.RequestClose();
        });
        placedDialog.DoModal();
        EXPECT_TRUE(available.contains(placed)) << placed.x() << "," << placed.y();
        if (c.besideIt) {
            EXPECT_EQ(placed.topLeft(), m_mainWindow.frameGeometry().topLeft() + QPoint(250, 100));
        }
    }
}

TEST_F(AddAccountDialogTest, TheBoxesAreNamedForScreenReaders)
{
    QStringList names;
    Run([&] {
        for (const int id :
             {AddAccountDialog::kIssuerId, AddAccountDialog::kNameId, AddAccountDialog::kSecretId}) {
            names << Edit(id)->accessibleName();
        }
        m_dialog.RequestClose();
    });
    EXPECT_EQ(names, (QStringList{"Issuer", "Account name", "Secret key (seed)"}));
}

TEST_F(AddAccountDialogTest, ReturnLeavesWithoutAdding)
{
    const int result = Run([&] {
        Fill("Example", "alice", "JBSWY3DPEHPK3PXP");
        Click(AddAccountDialog::kReturnId);
    });
    EXPECT_EQ(result, SkinnedDialog::IDCANCEL);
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
        m_listed.insert({"alice", "Example"});
    }
    int subDialogResult = 0;
    bool subDialogClosedAtOnce = false;
    const int result = Run([&] {
        Fill("Example", "alice", "JBSWY3DPEHPK3PXP");
        WhenSubDialogOpens([&](SkinnedDialog& sub) {
            QObject::connect(&sub, &QDialog::finished, [&](int r) { subDialogResult = r; });
            m_dialog.RequestClose();
            subDialogClosedAtOnce = subDialogResult == SkinnedDialog::IDCANCEL;
        });
        Click(GetParam().existing ? AddAccountDialog::kAddId : AddAccountDialog::kAdvancedId);
    });
    EXPECT_TRUE(subDialogClosedAtOnce);
    EXPECT_EQ(result, SkinnedDialog::IDCANCEL);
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
protected:
    // How many reports the key sends for one add, counted on a sound link the second time
    // round: the first exchange after opening counts one of the opening's reports as well.
    int ReportsOfOneAdd()
    {
        sim::LinkFaults& faults = m_sim->hub().faults();
        int reports = 0;
        for (int round = 0; round < 2; ++round) {
            const std::uint64_t before = faults.reportsSeen();
            EXPECT_EQ(AddTotpAccount(m_handle, "probe", "", "JBSWY3DPEHPK3PXP", kOtpTypeTotp, kAlgorithmSha1,
                                     30, 6, 0),
                      kResultOk);
            reports = static_cast<int>(faults.reportsSeen() - before);
            EXPECT_EQ(DeleteTotpAccount(m_handle, "probe", ""), kResultOk);
        }
        return reports;
    }
};

TEST_P(AddAccountLostAnswer, TheDialogSaysWhetherTheAccountIsOnTheKey)
{
    const LostAnswerCase& c = GetParam();
    const int reports = ReportsOfOneAdd();
    ASSERT_GT(reports, 1);
    m_sim->hub().faults().add({c.fault, 0, c.atAddReply ? reports - 1 : 0, 1, -1});
    QString message;
    Run([&] {
        Fill("Example", "alice", "JBSWY3DPEHPK3PXP");
        WhenSubDialogOpens([&](SkinnedDialog& sub) {
            message = sub.GetDlgItem(MessageDialog::kMessageId)->property("text").toString();
            ClickButton(sub, MessageDialog::kButtonId);
        });
        Click(AddAccountDialog::kAddId);
        m_dialog.RequestClose();
    });
    EXPECT_TRUE(message.endsWith(QLatin1String(c.outcome)))
        << message.toStdString() << " reports " << reports;
    EXPECT_EQ(m_dialog.addResult, c.resultAfter);
    EXPECT_EQ(m_dialog.keyListUnknown, c.pageReadsListAgain);
    if (c.resultAfter == kResultOk) {
        EXPECT_STREQ(m_dialog.newAccount.name, "alice");
        EXPECT_EQ(std::strlen(m_dialog.newAccount.code), 6u) << "the tile gets its first code";
    }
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

TEST_F(AddAccountDialogTest, WithoutAKeyTheAddFails)
{
    m_deviceOverride = kNoDevice;
    int resultWhileOpen = 0;
    Run([&] {
        Fill("Example", "alice", "JBSWY3DPEHPK3PXP");
        WhenSubDialogOpens([](SkinnedDialog& sub) { ClickButton(sub, MessageDialog::kButtonId); });
        Click(AddAccountDialog::kAddId);
        resultWhileOpen = m_dialog.addResult;
        m_dialog.RequestClose();
    });
    EXPECT_NE(resultWhileOpen, 0);
    EXPECT_TRUE(StoredAccounts().empty());
}

} // namespace
