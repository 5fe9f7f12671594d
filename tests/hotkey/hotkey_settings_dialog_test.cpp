// The Hotkey Setting dialog: presets from the settings file, which changes it reports, and its
// single modal run.
#include "app/hotkey_settings_dialog.h"
#include "platform/settings_file.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <functional>
#include <optional>

namespace {

// Opens a dialog over a temporary settings file and acts on it from inside its modal run. Run
// blocks until the dialog ends, so RunWith queues the test's actions first and the run's event
// loop carries them out; what they see is checked on the spot or kept in captured variables for
// afterwards. The same dialog object serves every run within a test, so state left by one run
// could show in the next. The controls are found by their object names, which therefore have to
// stay as they are.
class HotkeyDialog : public testing::Test
{
protected:
    void WriteFile(const QByteArray& text)
    {
        QFile file(m_path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    }

    // Runs the dialog and calls `whileOpen` once it shows; the run is ended afterwards if
    // whileOpen left it open, and after two seconds whatever happens.
    void RunWith(const std::function<void()>& whileOpen)
    {
        QTimer::singleShot(0, &m_dialog, [this, whileOpen] {
            whileOpen();
            if (m_dialog.isVisible()) {
                m_dialog.accept();
            }
        });
        // Rejecting ends the modal loop, so a step that gets stuck in the event loop leads to
        // failed checks and not to a hanging test.
        QTimer::singleShot(2000, &m_dialog, [this] { m_dialog.reject(); });
        m_dialog.Run();
    }

    QCheckBox* AutoEnterBox() { return m_dialog.findChild<QCheckBox*>("autoEnter"); }
    QComboBox* LetterList() { return m_dialog.findChild<QComboBox*>("hotkeyLetter"); }

    QTemporaryDir m_dir;
    QString m_path = m_dir.filePath("VLTOTP.ini");
    SettingsFile m_settings{m_path};
    // Built from m_settings, so it must be declared after it; it is then also destroyed before it.
    HotkeySettingsDialog m_dialog{m_settings, nullptr};
};

TEST_F(HotkeyDialog, ListsTheTenLettersInTableOrder)
{
    QStringList letters;
    for (int i = 0; i < LetterList()->count(); ++i) {
        letters << LetterList()->itemText(i);
    }
    // The settings file stores an index, so the order is part of the file's meaning: a letter
    // inserted in the middle would change what existing files select.
    EXPECT_EQ(letters, QStringList({"A", "B", "C", "F", "N", "Q", "S", "V", "X", "Z"}));
    EXPECT_EQ(m_dialog.windowTitle(), "Hotkey Setting");
}

struct PresetCase
{
    const char* name;
    std::optional<QByteArray> file; // none: no file at all
    bool autoEnter;
    // -1 when no letter is selected.
    int index;
};

class HotkeyDialogPreset : public HotkeyDialog, public testing::WithParamInterface<PresetCase>
{
};

TEST_P(HotkeyDialogPreset, ShowsWhatTheFileSaysEachTimeItOpens)
{
    // A first run with other values proves that every run reads the file again.
    WriteFile("[TOTP_SETTINGS]\r\nhotKey= 4\r\nautoEnter= 0\r\n");
    RunWith([] {});
    // Removed so that the NoFile case really finds none; the other cases write their own.
    QFile::remove(m_path);
    if (GetParam().file) {
        WriteFile(*GetParam().file);
    }
    bool autoEnter = false;
    // No case expects -2, so a callback that did not run fails the comparison.
    int index = -2;
    bool reported = false;
    // Created after the first run, so it sees the signals of the second run alone.
    QSignalSpy changes(&m_dialog, &HotkeySettingsDialog::settingsChanged);
    RunWith([&] {
        autoEnter = AutoEnterBox()->isChecked();
        index = m_dialog.SelectedIndex();
        reported = !changes.isEmpty();
    });
    EXPECT_EQ(autoEnter, GetParam().autoEnter);
    // The same value must still be readable once the dialog has closed.
    EXPECT_EQ(m_dialog.AutoEnterChecked(), GetParam().autoEnter);
    EXPECT_EQ(index, GetParam().index);
    EXPECT_FALSE(reported) << "presetting the controls is not a change";
}

// 12 and -1 both show as no selection, while a missing file or section falls back to index 0, the
// first letter. The section counts: the 5 stored under [OTHER] is not used. A value of 2 for
// autoEnter shows as off.
INSTANTIATE_TEST_SUITE_P(
    Files, HotkeyDialogPreset,
    testing::Values(PresetCase{"Defaults",
                               QByteArray(";x\r\n[TOTP_SETTINGS]\r\nhotKey= 9\r\nautoEnter= 1\r\n"), true, 9},
                    PresetCase{"NoFile", std::nullopt, false, 0},
                    PresetCase{"IndexOutsideTable",
                               QByteArray("[TOTP_SETTINGS]\r\nhotKey= 12\r\nautoEnter= 1\r\n"), true, -1},
                    PresetCase{"NegativeIndex",
                               QByteArray("[TOTP_SETTINGS]\r\nhotKey= -1\r\nautoEnter= 1\r\n"), true, -1},
                    PresetCase{"AutoEnterTwoIsOff",
                               QByteArray("[TOTP_SETTINGS]\r\nhotKey= 3\r\nautoEnter= 2\r\n"), false, 3},
                    PresetCase{"MissingKeys", QByteArray("[OTHER]\r\nhotKey= 5\r\n"), false, 0}),
    [](const testing::TestParamInfo<PresetCase>& info) { return info.param.name; });

TEST_F(HotkeyDialog, ReportsEachUserChangeOnce)
{
    WriteFile("[TOTP_SETTINGS]\r\nhotKey= 9\r\nautoEnter= 1\r\n");
    QSignalSpy changes(&m_dialog, &HotkeySettingsDialog::settingsChanged);
    RunWith([&] {
        QTest::mouseClick(AutoEnterBox(), Qt::LeftButton);
        EXPECT_EQ(changes.size(), 1);
        EXPECT_FALSE(m_dialog.AutoEnterChecked());
        // The file selected 9, so this is a real change; a combo box does not signal when it is
        // set to the index it already has.
        LetterList()->setCurrentIndex(2);
        EXPECT_EQ(changes.size(), 2);
        EXPECT_EQ(m_dialog.SelectedIndex(), 2);
    });
    EXPECT_EQ(changes.size(), 2) << "closing is not a change";
}

TEST_F(HotkeyDialog, ASecondRequestWhileOpenOnlyRaisesIt)
{
    bool stillOpenAfterSecondRequest = false;
    RunWith([&] {
        // There is no file here, so the dialog opens at index 0. A reload by the second request
        // would bring back 0 in place of this 1.
        LetterList()->setCurrentIndex(1);
        m_dialog.Run(); // a nested run would block here until the two-second guard ends it
        // Had the second request blocked, the guard would have closed the dialog by now and this
        // would be false.
        stillOpenAfterSecondRequest = m_dialog.isVisible();
        EXPECT_EQ(m_dialog.SelectedIndex(), 1) << "the second request must not reload the file";
    });
    EXPECT_TRUE(stillOpenAfterSecondRequest);
    // Once closed, the next request runs it again.
    bool ranAgain = false;
    RunWith([&] { ranAgain = m_dialog.isVisible(); });
    EXPECT_TRUE(ranAgain);
}

struct EndCase
{
    const char* name;
    std::function<void(HotkeySettingsDialog&)> act;
};

class HotkeyDialogEnd : public HotkeyDialog, public testing::WithParamInterface<EndCase>
{
};

TEST_P(HotkeyDialogEnd, EndsTheRun)
{
    bool closed = false;
    RunWith([&] {
        GetParam().act(m_dialog);
        // Must be read inside the run: RunWith closes a dialog that is still open, which would
        // hide an action that did nothing.
        closed = !m_dialog.isVisible();
    });
    EXPECT_TRUE(closed);
}

INSTANTIATE_TEST_SUITE_P(
    Ways, HotkeyDialogEnd,
    testing::Values(EndCase{"CloseButton",
                            [](HotkeySettingsDialog& d) {
                                // Found by its label. If no button carries that text, nothing is
                                // clicked, the dialog stays open and the test fails.
                                for (QPushButton* b : d.findChildren<QPushButton*>()) {
                                    if (b->text() == "Close") {
                                        QTest::mouseClick(b, Qt::LeftButton);
                                    }
                                }
                            }},
                    EndCase{"Enter", [](HotkeySettingsDialog& d) { QTest::keyClick(&d, Qt::Key_Return); }},
                    EndCase{"Escape", [](HotkeySettingsDialog& d) { QTest::keyClick(&d, Qt::Key_Escape); }}),
    [](const testing::TestParamInfo<EndCase>& info) { return info.param.name; });

} // namespace
