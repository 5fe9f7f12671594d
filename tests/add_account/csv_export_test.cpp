// The CSV record of added accounts: the line, the file's handling, the configuration, and the
// add dialog writing it after a simulated key took the account.
#include "accounts/add_account_dialog.h"
#include "accounts/csv_export.h"
#include "device_commands/sim_key_fixture.h"
#include "keyservice/key_service.h"
#include "support/wait_until.h"
#include "ui/message_dialog_base.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <cstring>
#include <functional>
#include <memory>
#include <string>

namespace {

// Tests the CSV record from the inside out: first the text of one line, the serial number, the
// configured path and the appending to a file, each called directly, then the whole way through
// AddAccountDialog with a simulated key. The dialog tests share a fixture that points
// XDG_CONFIG_HOME at a temporary folder. There Configure writes the ini file, and Add runs a new
// dialog and returns what it showed and did, so Configure has to come before the Add it is meant
// for.
constexpr char kHeader[] = "upn,serial number,secret key,timeinterval,manufacturer,model\r\n";

// The marker text keeps a file that can't be opened apart from an empty one, so checks for an
// empty file fail on a missing file too.
QByteArray contents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

// A comma, a quote or a line break puts the field in quotes, and inner quotes are doubled: say
// "hi" becomes "say ""hi""". An empty serial leaves nothing between its commas. The apostrophe is
// added only when the first character calls for it, so a=b stays as it is, and it goes inside the
// quotes if there are any.
TEST(CsvRecordLine, QuotesOnlyFieldsThatNeedIt)
{
    const struct
    {
        const char* name;
        const char* serial;
        int period;
        const char* line;
    } cases[] = {
        {"alice", "SN1", 30, "alice,SN1,JBSWY3DP,30,VARNEL,R7M7ALU\r\n"},
        {"alice", "SN1", 60, "alice,SN1,JBSWY3DP,60,VARNEL,R7M7ALU\r\n"},
        {"Smith, John", "SN1", 30, "\"Smith, John\",SN1,JBSWY3DP,30,VARNEL,R7M7ALU\r\n"},
        {"say \"hi\"", "", 30, "\"say \"\"hi\"\"\",,JBSWY3DP,30,VARNEL,R7M7ALU\r\n"},
        {"two\r\nlines", "S,N", 30, "\"two\r\nlines\",\"S,N\",JBSWY3DP,30,VARNEL,R7M7ALU\r\n"},
        {"j\xC3\xB6rg", "SN1", 30, "j\xC3\xB6rg,SN1,JBSWY3DP,30,VARNEL,R7M7ALU\r\n"},
        // Formulas a spreadsheet would run are neutralised, quoted or not.
        {"=cmd|' /C calc'!A0", "SN1", 30, "'=cmd|' /C calc'!A0,SN1,JBSWY3DP,30,VARNEL,R7M7ALU\r\n"},
        {"+1", "-2", 30, "'+1,'-2,JBSWY3DP,30,VARNEL,R7M7ALU\r\n"},
        {"@SUM(A1,A2)", "SN1", 30, "\"'@SUM(A1,A2)\",SN1,JBSWY3DP,30,VARNEL,R7M7ALU\r\n"},
        {"a=b", "SN1", 30, "a=b,SN1,JBSWY3DP,30,VARNEL,R7M7ALU\r\n"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CsvRecordLine(c.name, c.serial, "JBSWY3DP", c.period), c.line) << c.name;
    }
}

TEST(SerialText, StopsAtTheFirstNulAndTheRecordsSize)
{
    DeviceInfo info{};
    // The length of 7 covers all the copied bytes, yet the NUL after ABC ends the text.
    std::memcpy(info.serialNumber, "ABC\0DEF", 7);
    info.serialLength = 7;
    EXPECT_EQ(SerialText(info), "ABC");
    // Without a NUL in the array only the lengths can end the text: a stated 200 is cut to
    // kSerialNumberSize, and a stated 4 gives four characters.
    std::memset(info.serialNumber, 'S', sizeof info.serialNumber);
    info.serialLength = 200;
    EXPECT_EQ(SerialText(info), std::string(kSerialNumberSize, 'S'));
    info.serialLength = 4;
    EXPECT_EQ(SerialText(info), "SSSS");
}

// The blanks around the value are dropped, section and key match in either case, and a leading ~
// becomes the home folder. A wrong section, a missing key or a missing file gives an empty path.
TEST(ConfiguredCsvFile, ReadsTheWholeValueAndTheHomeFolder)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString longPath =
        folder.path() + QStringLiteral("/a-folder-with-a-rather-long-name/records-of-keys.csv");
    const struct
    {
        const char* name;
        QByteArray ini;
        QString expected;
    } cases[] = {
        {"long path", "[TOTP_SETTINGS]\r\nCSVFILE= " + longPath.toUtf8() + " \r\n", longPath},
        {"home folder", "[totp_settings]\ncsvfile=~/keys.csv\n",
         QDir::homePath() + QStringLiteral("/keys.csv")},
        {"other section", "[OTHER]\nCSVFILE=/tmp/x.csv\n", QString()},
        {"no key", "[TOTP_SETTINGS]\nhotKey= 9\n", QString()},
    };
    const QString ini = folder.filePath(QStringLiteral("varnel.ini"));
    for (const auto& c : cases) {
        QFile file(ini);
        // The cases share one ini path, so the text of the case before must be cleared.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(c.ini);
        // Closing writes out QFile's buffer; without it ConfiguredCsvFile could read an empty
        // file.
        file.close();
        EXPECT_EQ(ConfiguredCsvFile(ini), c.expected) << c.name;
    }
    EXPECT_EQ(ConfiguredCsvFile(folder.filePath(QStringLiteral("missing.ini"))), QString());
}

TEST(AppendCsvRecord, WritesTheHeaderOnceIntoAnOwnerOnlyFile)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString path = folder.filePath(QStringLiteral("keys.csv"));
    QString reason;
    ASSERT_TRUE(AppendCsvRecord(path, "a,S,X,30,VARNEL,R7M7ALU\r\n", reason)) << reason.toStdString();
    ASSERT_TRUE(AppendCsvRecord(path, "b,S,Y,60,VARNEL,R7M7ALU\r\n", reason)) << reason.toStdString();
    EXPECT_EQ(contents(path),
              QByteArray(kHeader) + "a,S,X,30,VARNEL,R7M7ALU\r\n" + "b,S,Y,60,VARNEL,R7M7ALU\r\n");
    struct stat status
    {
    };
    ASSERT_EQ(stat(QFile::encodeName(path).constData(), &status), 0);
    // The mask drops the file type but keeps the setuid, setgid and sticky bits, so the mode must
    // be exactly read and write for the owner.
    EXPECT_EQ(status.st_mode & 07777, 0600u);

    // An empty file that is already there gets the header too.
    const QString empty = folder.filePath(QStringLiteral("empty.csv"));
    // The temporary QFile creates the file and closes it at the end of the statement, leaving it
    // with zero bytes.
    QFile(empty).open(QIODevice::WriteOnly);
    // A new file's mode depends on the umask and often lets others read it, which AppendCsvRecord
    // refuses, so the mode is set before the append.
    ASSERT_EQ(chmod(QFile::encodeName(empty).constData(), 0600), 0);
    ASSERT_TRUE(AppendCsvRecord(empty, "c,S,Z,30,VARNEL,R7M7ALU\r\n", reason));
    EXPECT_EQ(contents(empty), QByteArray(kHeader) + "c,S,Z,30,VARNEL,R7M7ALU\r\n");
}

// Read access for the group alone (0640) is enough for a refusal. The first two cases use the same
// file and change its mode each time, while the device keeps the mode it has.
TEST(AppendCsvRecord, RefusesAnExistingFileOthersCanReadOrThatIsNotAFile)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString readable = folder.filePath(QStringLiteral("shared.csv"));
    QFile(readable).open(QIODevice::WriteOnly);
    const struct
    {
        QString path;
        mode_t mode; // 0: left as it is
        const char* reason;
    } cases[] = {
        {readable, 0644, "chmod 600"},
        {readable, 0640, "chmod 600"},
        {QStringLiteral("/dev/null"), 0, "not a regular file"},
    };
    for (const auto& c : cases) {
        if (c.mode != 0) {
            ASSERT_EQ(chmod(QFile::encodeName(c.path).constData(), c.mode), 0);
        }
        QString reason;
        EXPECT_FALSE(AppendCsvRecord(c.path, "a,S,X,30,VARNEL,R7M7ALU\r\n", reason)) << c.reason;
        // The reason is text for the user, so only the part that tells what to do or what is wrong
        // is compared.
        EXPECT_TRUE(reason.contains(QLatin1String(c.reason))) << reason.toStdString();
    }
    EXPECT_TRUE(contents(readable).isEmpty()) << "nothing was written";
}

// An account added through the dialog with the CSV option set up in a private configuration.
class CsvExportDialog : public SimKeyFixture, public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_config.isValid());
        // Saved before it is replaced, because the variable belongs to the whole process and
        // TearDown has to put it back for later tests.
        m_oldConfig = qgetenv("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", m_config.path().toUtf8());
        plugKey(kInterfaceCtaphid);
    }
    void TearDown() override
    {
        // Answers a failed test left unused must not answer the next test's messages.
        MessageDialogBase::TakeAnswered();
        unplugKey();
        qputenv("XDG_CONFIG_HOME", m_oldConfig);
    }

    void Configure(const QString& csvFile)
    {
        QFile ini(m_config.filePath(QStringLiteral("varnel.ini")));
        // ASSERT returns from Configure only, so the calling test carries on after a failure here.
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ini.write("[TOTP_SETTINGS]\r\nCSVFILE=" + csvFile.toUtf8() + "\r\n");
    }
    QString InConfig(const QString& name) const { return m_config.filePath(name); }

    // Asks the simulated key's own state and not the dialog, so it proves that the account
    // arrived. Only the name is compared, not the issuer.
    bool Stored(const std::string& name)
    {
        for (const sim::OtpAccount& account : m_key->model().state().accounts) {
            if (account.name == name) {
                return true;
            }
        }
        return false;
    }

    // Copies of what the dialog showed, since the dialog itself is gone when Add returns.
    struct Outcome
    {
        int result = 0;
        bool csvShown = false;
        bool csvTicked = false;
        QString notice;
    };

    // The dialog's control of that object name; a missing one fails the test.
    template <typename Control>
    static Control* Find(const AddAccountDialog& dialog, const char* name)
    {
        auto* control = dialog.findChild<Control*>(QLatin1String(name));
        if (control == nullptr) {
            ADD_FAILURE() << "no control named " << name;
        }
        return control;
    }

    // One add through a fresh dialog; `tick` ticks the CSV box. A notice it shows is answered.
    Outcome Add(const QString& name, const QString& secret, bool tick, int period = 30)
    {
        AddAccountDialog dialog(nullptr, m_keys, [](const char*, const char*) { return false; });
        // A fixed serial, which the expected records repeat as their second field.
        dialog.SetKeySerial([] { return std::string("SN-0042"); });
        dialog.period = period;
        Outcome outcome;
        QTimer::singleShot(0, &dialog, [&] {
            auto* csv = Find<QCheckBox>(dialog, "csvCheckBox");
            // Both states are read before setChecked below, so they show how the dialog offers the
            // option by itself.
            outcome.csvShown = csv->isVisible();
            outcome.csvTicked = csv->isChecked();
            csv->setChecked(tick);
            Find<QLineEdit>(dialog, "issuerEdit")->setText(QStringLiteral("Shop"));
            Find<QLineEdit>(dialog, "nameEdit")->setText(name);
            Find<QLineEdit>(dialog, "secretEdit")->setText(secret);
            // The answer must be in place before the click, so that a notice shown during the add
            // finds it and doesn't wait for a user.
            MessageDialogBase::SetNextAnswer(QDialog::Accepted);
            QTest::mouseClick(Find<QAbstractButton>(dialog, "addButton"), Qt::LeftButton);
            // The request can outlast the click, so the notice is collected only once it has
            // finished.
            EXPECT_TRUE(WaitUntil([&] { return !dialog.RequestRunning(); }));
            // Taking the list also clears an answer that no notice used, which would otherwise be
            // left for the next Add.
            const QList<MessageDialogBase::Answered> answered = MessageDialogBase::TakeAnswered();
            if (!answered.isEmpty()) {
                outcome.notice = answered.front().message;
            }
        });
        // Ends exec if the add never closes the dialog, so a failure can't hang the test run.
        QTimer::singleShot(3000, &dialog, [&] { dialog.close(); });
        outcome.result = dialog.exec();
        return outcome;
    }

private:
    QTemporaryDir m_config;
    QByteArray m_oldConfig;
    // The lambda reads m_handle at each call. The service is built before SetUp plugs the key in,
    // so a handle copied here would be too early.
    KeyService m_keys{[this] { return m_handle; }};
};

// The first Add runs before any ini file exists and the second after Configure, so the same test
// sees the box hidden and then shown.
TEST_F(CsvExportDialog, TheOptionIsOfferedUntickedOnlyWhenAFileIsConfigured)
{
    Outcome unconfigured = Add(QStringLiteral("a"), QStringLiteral("JBSWY3DP"), false);
    EXPECT_FALSE(unconfigured.csvShown);
    Configure(InConfig(QStringLiteral("keys.csv")));
    Outcome configured = Add(QStringLiteral("b"), QStringLiteral("JBSWY3DP"), false);
    EXPECT_TRUE(configured.csvShown);
    EXPECT_FALSE(configured.csvTicked);
    EXPECT_FALSE(QFile::exists(InConfig(QStringLiteral("keys.csv")))) << "unticked: nothing written";
}

// The secret typed as "mzxw 6yq=" is recorded as MZXW6YQ=, in capitals and without the blank. The
// second record carries its own period of 60, and the issuer "Shop" appears in neither.
TEST_F(CsvExportDialog, EachAddAppendsOneRecordAfterOneHeader)
{
    const QString csv = InConfig(QStringLiteral("a-folder-name-well-over-thirty-one-characters-keys.csv"));
    Configure(csv);
    const Outcome first = Add(QStringLiteral("Smith, \"J\""), QStringLiteral("mzxw 6yq="), true);
    const Outcome second = Add(QStringLiteral("bob"), QStringLiteral("JBSWY3DP"), true, 60);
    EXPECT_EQ(first.result, QDialog::Accepted);
    EXPECT_EQ(second.result, QDialog::Accepted);
    EXPECT_TRUE(first.notice.isEmpty()) << first.notice.toStdString();
    EXPECT_EQ(contents(csv), QByteArray(kHeader) +
                                 "\"Smith, \"\"J\"\"\",SN-0042,MZXW6YQ=,30,VARNEL,R7M7ALU\r\n" +
                                 "bob,SN-0042,JBSWY3DP,60,VARNEL,R7M7ALU\r\n");
}

TEST_F(CsvExportDialog, AFailedWriteIsToldAndTheAccountStaysOnTheKey)
{
    const QString regularFile = InConfig(QStringLiteral("plain-file"));
    // This plain file later stands where a folder is expected, so no file can be created below it.
    QFile(regularFile).open(QIODevice::WriteOnly);
    const QString linkTarget = InConfig(QStringLiteral("target.csv"));
    QFile(linkTarget).open(QIODevice::WriteOnly);
    const QString link = InConfig(QStringLiteral("link.csv"));
    // The target exists and is empty, so a record written through the link would show up in it at
    // the end.
    ASSERT_TRUE(QFile::link(linkTarget, link));
    const struct
    {
        const char* name;
        QString path;
    } cases[] = {
        {"missing folder", InConfig(QStringLiteral("no-such-folder/keys.csv"))},
        {"folder is a file", regularFile + QStringLiteral("/keys.csv")},
        {"symbolic link", link},
        {"disk full", QStringLiteral("/dev/full")},
    };
    int added = 0;
    for (const auto& c : cases) {
        Configure(c.path);
        // Each case gets a new name, user1 to user4, so Stored can't be satisfied by an account
        // from an earlier case.
        const std::string name = "user" + std::to_string(++added);
        const Outcome outcome = Add(QString::fromStdString(name), QStringLiteral("GEZDGNBVGY3TQOJQ"), true);
        // The key has already taken the account when the file fails, so the dialog must still
        // report success and leave the trouble to the notice.
        EXPECT_EQ(outcome.result, QDialog::Accepted) << c.name;
        EXPECT_TRUE(Stored(name)) << c.name;
        EXPECT_TRUE(outcome.notice.startsWith(
            QLatin1String("The account was added, but the CSV file could not be written: ")))
            << c.name << ": " << outcome.notice.toStdString();
        // The fixed sentence is 62 characters long with its final blank, so more than 64 means
        // that at least three characters of reason follow.
        EXPECT_GT(outcome.notice.size(), 64) << "a reason follows: " << c.name;
        // Looks for the first eight characters of the secret, so a shortened copy in the notice
        // would be found too.
        EXPECT_FALSE(outcome.notice.contains(QLatin1String("GEZDGNBV"))) << c.name;
    }
    // An unreadable target would give the marker text and fail here as well.
    EXPECT_EQ(contents(linkTarget), QByteArray()) << "nothing was written through the link";
}

} // namespace
