// The settings file: the bytes it writes and the profile-reader rules it reads with.
#include "platform/settings_file.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {

// Checks SettingsFile against files in a temporary directory that is new for each test. Writing is
// compared byte for byte with the text built by expectedFile, while reading is fed raw bytes
// through WriteRaw so that it also meets spellings the writer does not produce. ReadValue is
// checked for the text of one key, and Load for the two settings as a number and a flag. The last
// test calls ParseProfileInt directly, with neither fixture nor file.
class SettingsFileTest : public ::testing::Test
{
protected:
    QString PathIn(const QString& name) const { return m_dir.filePath(name); }

    // Opening with WriteOnly truncates, so a loop can reuse one path without traces of the
    // previous content. The assertion needs a void function, and on failure it leaves only this
    // helper, not the calling test.
    void WriteRaw(const QString& path, const QByteArray& bytes) const
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    // A missing or unreadable file looks the same as an empty one, which still fails a comparison
    // with expectedFile.
    QByteArray ReadRaw(const QString& path) const
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    QTemporaryDir m_dir;
};

const QByteArray kRule = ";------------------------------------------------\r\n";

// Builds six lines: rule, title, rule, section, hotKey, autoEnter. The blank before the title's
// line break and the one after each equals sign belong to the format. The values are passed as
// text, so the expectation does not depend on the number formatting under test.
QByteArray expectedFile(const QByteArray& hotKey, const QByteArray& autoEnter)
{
    return kRule + ";VARNEL R7M7 TOTP Authenticator \r\n" + kRule + "[TOTP_SETTINGS]\r\n" +
           "hotKey= " + hotKey + "\r\nautoEnter= " + autoEnter + "\r\n";
}

TEST_F(SettingsFileTest, DefaultFileHasTheSixLinesByteForByte)
{
    const QString path = PathIn("VLTOTP.ini");
    SettingsFile(path).WriteDefaultSettings();

    const QByteArray bytes = ReadRaw(path);
    EXPECT_EQ(bytes, expectedFile("9", "1"));
    EXPECT_EQ(bytes.count("\r\n"), 6);
    // As many LF as CRLF means that no line ends in a bare LF.
    EXPECT_EQ(bytes.count('\n'), 6);
}

TEST_F(SettingsFileTest, DefaultFileCreatesTheMissingFolder)
{
    // Two folder levels are missing, so creating just the last one would not be enough.
    const QString path = PathIn("config/deeper/VLTOTP.ini");
    SettingsFile(path).WriteDefaultSettings();
    EXPECT_EQ(ReadRaw(path), expectedFile("9", "1"));
}

TEST_F(SettingsFileTest, ReadableFileIsLeftUntouchedWhateverItHolds)
{
    const QString path = PathIn("VLTOTP.ini");
    // Differs from a written file in its bare LF, its missing comment lines and its missing
    // autoEnter, so even a rewrite that kept hotKey at 3 would show.
    const QByteArray handEdited = "[TOTP_SETTINGS]\nhotKey=3\n";
    WriteRaw(path, handEdited);

    SettingsFile(path).WriteDefaultSettings();
    EXPECT_EQ(ReadRaw(path), handEdited);
}

TEST_F(SettingsFileTest, RewriteReplacesTheWholeFile)
{
    struct Case
    {
        int hotKey;
        bool autoEnter;
        QByteArray line5;
        QByteArray line6;
    };
    // The order matters because the rounds share one file. The content for -1 is one byte longer
    // than the content for 4 that follows, so a write that did not truncate would leave a stray
    // byte at the end.
    const Case cases[] = {
        {0, false, "0", "0"}, {9, true, "9", "1"}, {-1, false, "-1", "0"}, {4, true, "4", "1"}};
    const QString path = PathIn("VLTOTP.ini");
    WriteRaw(path, QByteArray(500, 'x')); // longer than any settings file: must not survive
    for (const Case& c : cases) {
        SettingsFile file(path);
        file.Write(c.hotKey, c.autoEnter);
        EXPECT_EQ(ReadRaw(path), expectedFile(c.line5, c.line6)) << c.hotKey;
        const HotkeySettings loaded = file.Load();
        EXPECT_EQ(loaded.hotKey, c.hotKey);
        EXPECT_EQ(loaded.autoEnter, c.autoEnter);
    }
}

TEST_F(SettingsFileTest, DefaultsReadBackAsCtrlAltZWithEnter)
{
    SettingsFile file(PathIn("VLTOTP.ini"));
    file.WriteDefaultSettings();
    const HotkeySettings loaded = file.Load();
    EXPECT_EQ(loaded.hotKey, 9);
    EXPECT_TRUE(loaded.autoEnter);
}

TEST_F(SettingsFileTest, MissingFileReadsAsLetterAWithoutEnter)
{
    // Reading does not fall back to the defaults: a missing file gives 0 and false, whereas the
    // default file gives 9 and true. The defaults count only once WriteDefaultSettings has put
    // them on disk.
    const HotkeySettings loaded = SettingsFile(PathIn("absent.ini")).Load();
    EXPECT_EQ(loaded.hotKey, 0);
    EXPECT_FALSE(loaded.autoEnter);
}

TEST_F(SettingsFileTest, ProfileReaderRules)
{
    struct Case
    {
        const char* name;
        QByteArray content;
        const char* section;
        const char* key;
        QString expected;
    };
    // Exactly 31 characters. With XYZ appended the value has 34 and must lose the last three;
    // without it the same text must come back whole, which pins the limit from both sides.
    const QString thirtyOne = QStringLiteral("1234567890123456789012345678901");
    const Case cases[] = {
        {"exact names", "[TOTP_SETTINGS]\r\nhotKey= 5\r\n", "TOTP_SETTINGS", "hotKey", "5"},
        {"section case", "[totp_settings]\r\nhotKey=5\r\n", "TOTP_SETTINGS", "hotKey", "5"},
        {"key case", "[TOTP_SETTINGS]\r\nHOTKEY=5\r\n", "TOTP_SETTINGS", "hotKey", "5"},
        {"asked in other case", "[TOTP_SETTINGS]\r\nhotKey=5\r\n", "Totp_Settings", "HoTkEy", "5"},
        {"blanks around value", "[TOTP_SETTINGS]\r\nhotKey= \t 7 \t \r\n", "TOTP_SETTINGS", "hotKey", "7"},
        {"blanks around key", "[TOTP_SETTINGS]\r\n  hotKey  = 7\r\n", "TOTP_SETTINGS", "hotKey", "7"},
        {"inner blanks kept", "[TOTP_SETTINGS]\r\nname= a b \r\n", "TOTP_SETTINGS", "name", "a b"},
        {"value cut to 31", "[TOTP_SETTINGS]\r\nv=" + thirtyOne.toLatin1() + "XYZ\r\n", "TOTP_SETTINGS", "v",
         thirtyOne},
        {"value of 31 kept", "[TOTP_SETTINGS]\r\nv=" + thirtyOne.toLatin1() + "\r\n", "TOTP_SETTINGS", "v",
         thirtyOne},
        {"bare LF lines", "[TOTP_SETTINGS]\nhotKey= 2\n", "TOTP_SETTINGS", "hotKey", "2"},
        {"no final line break", "[TOTP_SETTINGS]\r\nhotKey= 2", "TOTP_SETTINGS", "hotKey", "2"},
        {"first key wins", "[TOTP_SETTINGS]\r\nhotKey=1\r\nhotKey=2\r\n", "TOTP_SETTINGS", "hotKey", "1"},
        {"key in another section", "[OTHER]\r\nhotKey=1\r\n[TOTP_SETTINGS]\r\n", "TOTP_SETTINGS", "hotKey",
         ""},
        {"key before any section", "hotKey=1\r\n[TOTP_SETTINGS]\r\n", "TOTP_SETTINGS", "hotKey", ""},
        {"section after another", "[OTHER]\r\nhotKey=1\r\n[TOTP_SETTINGS]\r\nhotKey=4\r\n", "TOTP_SETTINGS",
         "hotKey", "4"},
        {"missing key", "[TOTP_SETTINGS]\r\nautoEnter=1\r\n", "TOTP_SETTINGS", "hotKey", ""},
        {"prefix of key", "[TOTP_SETTINGS]\r\nhotKeys=1\r\n", "TOTP_SETTINGS", "hotKey", ""},
        {"missing section", "", "TOTP_SETTINGS", "hotKey", ""},
        {"empty value", "[TOTP_SETTINGS]\r\nhotKey=\r\n", "TOTP_SETTINGS", "hotKey", ""},
        {"comment lines gone", "[TOTP_SETTINGS]\r\nautoEnter= 1\r\nhotKey= 3\r\n", "TOTP_SETTINGS",
         "autoEnter", "1"},
    };
    const QString path = PathIn("VLTOTP.ini");
    for (const Case& c : cases) {
        WriteRaw(path, c.content);
        // Qt treats a null and an empty string as equal, so the rows expecting an empty text do
        // not tell a missing key or section from a key with no value.
        EXPECT_EQ(SettingsFile(path).ReadValue(c.section, c.key), c.expected) << c.name;
    }
}

TEST_F(SettingsFileTest, HandEditedValues)
{
    struct Case
    {
        QByteArray content;
        int hotKey;
        bool autoEnter;
    };
    // hotKey is not limited to a range, so 12 and -1 come through as they stand. autoEnter is true
    // only when its number is exactly 1: 2 gives false, while 1.5 stops at the point, reads as 1
    // and gives true. Text with no leading number, such as x4 or yes, counts as 0, and so does a
    // missing key.
    const Case cases[] = {
        {"[TOTP_SETTINGS]\r\nhotKey= 12\r\nautoEnter= 1\r\n", 12, true},
        {"[TOTP_SETTINGS]\r\nhotKey= 3\r\nautoEnter= 2\r\n", 3, false},
        {"[TOTP_SETTINGS]\r\nhotKey= -1\r\nautoEnter= 0\r\n", -1, false},
        {"[TOTP_SETTINGS]\r\nhotKey= 4x\r\nautoEnter= 1.5\r\n", 4, true},
        {"[TOTP_SETTINGS]\r\nhotKey= x4\r\nautoEnter= yes\r\n", 0, false},
        {"[TOTP_SETTINGS]\r\nautoEnter= 1\r\n", 0, true},
        {"[TOTP_SETTINGS]\r\nhotKey= 5\r\n", 5, false},
    };
    const QString path = PathIn("VLTOTP.ini");
    for (const Case& c : cases) {
        WriteRaw(path, c.content);
        const HotkeySettings loaded = SettingsFile(path).Load();
        EXPECT_EQ(loaded.hotKey, c.hotKey) << c.content.constData();
        EXPECT_EQ(loaded.autoEnter, c.autoEnter) << c.content.constData();
    }
}

TEST(ParseProfileInt, ReadsLikeTheCRuntime)
{
    struct Case
    {
        const char* text;
        int expected;
    };
    // Leading blanks are skipped, one sign is accepted, and digits are read up to the first other
    // character: 12abc gives 12, but +-3 and "- 3" give 0 because no digit follows the first sign.
    // Numbers too large for an int stop at its limits instead of wrapping. The lowest int is
    // written as a subtraction because 2147483648 does not fit an int before the minus is applied.
    const Case cases[] = {
        {"9", 9},
        {"  42", 42},
        {"\t7", 7},
        {"+8", 8},
        {"-1", -1},
        {"12abc", 12},
        {"abc", 0},
        {"", 0},
        {"-", 0},
        {"+-3", 0},
        {"- 3", 0},
        {"007", 7},
        {"2147483647", 2147483647},
        {"99999999999999999999", 2147483647},
        {"-2147483648", -2147483647 - 1},
        {"-99999999999999999999", -2147483647 - 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ParseProfileInt(QString::fromLatin1(c.text)), c.expected) << c.text;
    }
}

} // namespace
