// End to end on a private X server: the "Key" menu's pages reached from the keyboard. A PIN
// set and then changed; on a key with a sensor, a fingerprint enrolled, renamed and deleted.
// Each step is checked with keywarden-cli.
#include "e2e_hotkey/app_desktop.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <thread>

namespace {

using namespace std::chrono_literals;

class KeyPagesEndToEnd : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_desktop.IsReady()) << "Xvfb did not start";
        ASSERT_TRUE(m_desktop.StartKey(KeyArguments())) << "the simulated key did not start";
        ASSERT_TRUE(m_desktop.StartApplication()) << "the application showed no codes";
        m_window = m_desktop.FindWindow("R7M7 TOTP Authenticator");
        ASSERT_FALSE(m_window.isEmpty());
        // No window manager runs here: focus the window directly.
        ASSERT_TRUE(m_desktop.Xdotool({"windowfocus", "--sync", m_window}));
    }

    virtual QStringList KeyArguments() { return {"--demo"}; }

    // Keys as a user presses them, with a pause for the window to follow.
    void Keys(const QStringList& keys)
    {
        ASSERT_TRUE(m_desktop.Xdotool(QStringList{"key", "--delay", "60"} + keys));
        std::this_thread::sleep_for(300ms);
    }

    void Type(const QString& text)
    {
        ASSERT_TRUE(m_desktop.Xdotool({"type", "--delay", "40", text}));
        std::this_thread::sleep_for(200ms);
    }

    // Whether the key holds this PIN: "pin change" from it to itself succeeds only then.
    bool KeyHoldsPin(const QString& pin)
    {
        return m_desktop.RunCommandLine({"pin", "change"}, (pin + "\n" + pin + "\n").toUtf8());
    }

    // A dialog's window with this title, once it is shown.
    bool WaitForWindow(const QString& title)
    {
        return AppDesktop::WaitFor([&] { return !m_desktop.FindWindow(title).isEmpty(); }, 10s);
    }

    AppDesktop m_desktop{{KEYWARDEN_EXE, R7M7_SIM, TYPING_TARGET, KEYWARDEN_CLI}};
    QString m_window;
};

TEST_F(KeyPagesEndToEnd, SetAndChangeThePinThroughThePinPage)
{
    const QString first = "246810";
    const QString second = "1357913";
    Keys({"ctrl+3"}); // "Key" > "PIN": the page shows with its PIN button focused
    Keys({"space"});  // "Set PIN"
    ASSERT_TRUE(WaitForWindow("Set PIN"));
    Type(first);
    Keys({"Tab"});
    Type(first);
    Keys({"Return"});
    Keys({"space"}); // the success message's OK
    // Safe to ask again and again: a key without a PIN counts no wrong one.
    ASSERT_TRUE(AppDesktop::WaitFor([&] { return KeyHoldsPin(first); }, 10s))
        << "the key does not hold the PIN set";

    Keys({"space"}); // now "Change PIN"
    ASSERT_TRUE(WaitForWindow("Change PIN"));
    Type(first);
    Keys({"Tab"});
    Type(second);
    Keys({"Tab"});
    Type(second);
    Keys({"Return"});
    // One check only: each wrong PIN counts against the key's retries.
    std::this_thread::sleep_for(2s);
    Keys({"space"});
    EXPECT_TRUE(KeyHoldsPin(second)) << "the PIN was not changed";
    EXPECT_FALSE(KeyHoldsPin(first));
}

// A key with a fingerprint sensor in the CTAP2 family and a PIN; the simulated user puts a
// finger on the sensor whenever the key asks.
class FingerprintEndToEnd : public KeyPagesEndToEnd
{
protected:
    static constexpr const char* kPin = "482916";

    QStringList KeyArguments() override
    {
        QFile pinFile(m_folder.filePath("pin"));
        EXPECT_TRUE(pinFile.open(QIODevice::WriteOnly));
        pinFile.write(QByteArray(kPin) + "\n");
        pinFile.close();
        return {"--demo",     "--model-id", "86010000",   "--fingerprint-sensor", "on",
                "--bio-mode", "on",         "--pin-file", pinFile.fileName()};
    }

    // The key's fingerprint names as the tool lists them; the PIN authorises the listing.
    QStringList KeyFingerprints()
    {
        QString output;
        if (!m_desktop.RunCommandLine({"fingerprints", "list", "--json"}, QByteArray(kPin) + "\n", &output)) {
            return {"(listing failed)"};
        }
        QStringList names;
        for (const QJsonValue& entry : QJsonDocument::fromJson(output.toUtf8()).array()) {
            names << entry.toObject().value("name").toString();
        }
        return names;
    }

    QTemporaryDir m_folder;
};

TEST_F(FingerprintEndToEnd, EnrolRenameAndDeleteThroughTheFingerprintPage)
{
    ASSERT_TRUE(KeyFingerprints().isEmpty());
    Keys({"ctrl+4"}); // "Key" > "Fingerprints": the intro with "Continue" focused
    Keys({"space"});
    ASSERT_TRUE(WaitForWindow("Verify PIN"));
    Type(kPin);
    Keys({"Return"});
    // The list view, with "Add" focused.
    ASSERT_TRUE(AppDesktop::WaitFor([&] { return m_desktop.FindWindow("Verify PIN").isEmpty(); }, 10s));
    Keys({"space"});
    ASSERT_TRUE(AppDesktop::WaitFor([&] { return KeyFingerprints().size() == 1; }, 20s))
        << "no fingerprint was enrolled";
    // The progress dialog closes by itself; then the list has the focus.
    ASSERT_TRUE(AppDesktop::WaitFor([&] { return m_desktop.FindWindow("Add fingerprint").isEmpty(); }, 10s));
    std::this_thread::sleep_for(1s);

    Keys({"F2"});
    Keys({"ctrl+a"});
    Type("Thumb");
    Keys({"Return"});
    ASSERT_TRUE(AppDesktop::WaitFor([&] { return KeyFingerprints() == QStringList{"Thumb"}; }, 10s))
        << KeyFingerprints().join(", ").toStdString();

    Keys({"Delete"});
    std::this_thread::sleep_for(1s);
    Keys({"space"}); // the question's confirm button, which has the focus
    EXPECT_TRUE(AppDesktop::WaitFor([&] { return KeyFingerprints().isEmpty(); }, 10s))
        << KeyFingerprints().join(", ").toStdString();
}

} // namespace
