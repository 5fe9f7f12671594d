// The fingerprint page against the simulated key in both families: adding (slot, names,
// full key, first fingerprint without PIN), renaming, deleting, the verify button and the
// token's life, plus the maker family's enrolment prompts.
#include "device/result_codes.h"
#include "keypages/fingerprint_name_dialog.h"
#include "keypages/fingerprints_page.h"
#include "keypages/key_wait_dialog.h"
#include "keypages/verify_method_dialog.h"
#include "keypages/verify_pin_dialog.h"
#include "manage_fixture.h"
#include "ui/fingerprint_table.h"

#include <QContextMenuEvent>
#include <QKeyEvent>

#include <array>

namespace {

// Runs a FingerprintsPage against a simulated key and, after an action, compares what the page's
// rows show, what the session's DeviceInfo records and what the key itself holds. A test plugs a
// key, queues the dialog steps and message answers it expects, starts an action and pumps events
// until the page reports that it has ended. The queueing has to come first, because the dialogs
// open while the test is still inside that wait. Counters on m_device tell which requests were
// made, and its function members, such as rename or enumerate, replace the simulated answers.
// Parameterised suites repeat a scenario for both families or for a table of cases.
enum class Family
{
    Maker,
    Bio,
};

std::string familyName(Family family)
{
    return family == Family::Bio ? "Bio" : "Maker";
}

// The lambda keeps the pointer and not a copy of the text, so the PIN must outlive the queued
// step; string literals do.
ModalDriver::Step enterPin(const char* pin = "1234")
{
    return [pin](QWidget* dialog) {
        BoxOf(dialog, "pinEdit")->setText(QString::fromLatin1(pin));
        ClickOn(dialog, "okButton");
    };
}

// Owns the page under test and the helpers that drive it. Many helpers assert, and a failed ASSERT
// leaves only the helper: the calling test runs on, with the failure recorded.
class FingerprintPageTest : public ManageFixture
{
protected:
    void TearDown() override
    {
        // The page was built with the fixture's session, keys and device, so it has to go before
        // the base class takes those down.
        m_page.reset();
        ManageFixture::TearDown();
    }

    // Plugs the key before it builds the page, so the page finds a key in the session from its
    // first moment. The options come by value: the sensor and the mode are overwritten here
    // whatever the test passed, and the caller's copy stays as it was.
    void PlugSensorKey(ManageKeyOptions options, Family family)
    {
        options.fingerprintSensor = true;
        options.bioMode = family == Family::Bio;
        PlugKey(options);
        m_device->forwardFingers = true;
        m_page = std::make_unique<FingerprintsPage>(m_session, m_keys, m_device, nullptr);
        m_page->show();
    }

    // Starts one of the page's actions and waits until it has ended.
    void Act(void (FingerprintsPage::*action)())
    {
        (m_page.get()->*action)();
        // Dialog steps run while this pumps events, so whatever the action will ask must be
        // scripted before Act is called.
        WaitForAction();
    }

    void WaitForAction()
    {
        // The device answers while events are pumped here, so the limit of 20 seconds only matters
        // to an action that hangs; a normal one returns as soon as ActionRunning turns false.
        ASSERT_TRUE(WaitUntil([this] { return !m_page->ActionRunning(); }, std::chrono::seconds(20)))
            << "the action never ended";
    }

    // The key leaves, as the window hears of it: its record goes and the page closes its dialog.
    void PullKey()
    {
        // Taken before the session forgets its device: after SetCurrentDevice(kNoDevice) the
        // handle that CloseDevice needs could no longer be read from there.
        const DeviceHandle handle = m_session.CurrentDevice();
        m_key->Unplug();
        m_session.SetCurrentDevice(kNoDevice);
        m_session.ClearInfo();
        CloseDevice(handle);
        // Comes last, when the session already has no key, so that what the page does on closing
        // meets the state of a removed key.
        m_page->CloseOpenDialog();
    }

    // "Continue" on the intro, verified with the PIN.
    void ContinueWithPin()
    {
        // An optional step: this helper serves keys that hold fingerprints as well as keys that
        // hold none, so the choice between methods need not come up. The PIN step after it is
        // required.
        m_driver.ThenIfShown<VerifyMethodDialog>([](QWidget* dialog) { ClickOn(dialog, "pinOptionButton"); });
        m_driver.Then(enterPin());
        Act(&FingerprintsPage::OnContinue);
        // Both matter to the tests that follow: the list view is what they click in, and the token
        // is what lets a later rename or delete run without another PIN dialog.
        ASSERT_EQ(m_page->CurrentView(), FingerprintsPage::View::List);
        ASSERT_TRUE(m_page->HasToken());
    }

    // Steps for adding: the name dialog of the maker family, then the progress dialog.
    void ScriptAdd(Family family, const QString& name = QString())
    {
        // Only this family is asked for a name before the enrolment. For Bio the name argument has
        // no effect, and the new fingerprint arrives on the key unnamed.
        if (family == Family::Maker) {
            m_driver.Then([name](QWidget* dialog) {
                // Null and empty differ here: the default QString() is null and accepts the name
                // the dialog proposes, while an empty string that is not null would be typed over
                // it.
                if (!name.isNull()) {
                    BoxOf(dialog, "nameEdit")->setText(name);
                }
                ClickOn(dialog, "nextButton");
            });
        }
        m_driver.ThenIfShown<KeyWaitDialog>([](QWidget*) {}); // it closes by itself
    }

    // Goes the way a user does: a double click in column 0 opens the name box, and Return commits
    // it. If the key needs a new token for it, the test must have scripted those dialogs
    // beforehand.
    void Rename(int row, const QString& name)
    {
        m_page->OnListDoubleClicked(row, 0);
        ASSERT_TRUE(m_page->NameEdit()->isVisible());
        m_page->NameEdit()->setText(name);
        QTest::keyClick(m_page->NameEdit(), Qt::Key_Return);
        WaitForAction();
    }

    // The labels as shown, which may differ from the stored names: an unnamed fingerprint has a
    // label here and an empty string in KeyNames.
    QStringList Rows() const
    {
        QStringList rows;
        for (int row = 0; row < m_page->List()->rowCount(); ++row) {
            rows << m_page->List()->item(row, 0)->text();
        }
        return rows;
    }

    // Reads the simulated key directly, past the page and the session, so a change that only
    // reached the display does not show up here.
    QStringList KeyNames() const
    {
        QStringList names;
        for (const StoredFingerprint& fingerprint : m_key->Fingerprints()) {
            names << QString::fromStdString(fingerprint.name);
        }
        return names;
    }

    // Fills the session's record only; the simulated key keeps what it had. StoreList(2) gives ids
    // 0 and 1 named "f0" and "f1". The count must not exceed the room in entries, which the loop
    // indexes without a check; kMaxFingerprints is the largest one used.
    void StoreList(int count)
    {
        ChangeInfo([count](DeviceInfo& info) {
            info.fingerprints = {};
            info.fingerprints.count = std::uint8_t(count);
            for (int i = 0; i < count; ++i) {
                info.fingerprints.entries[i].id = std::uint8_t(i);
                std::snprintf(info.fingerprints.entries[i].friendlyName, kFingerprintNameSize, "f%d", i);
            }
            // A flag and not a count: any list that is not empty gives 1.
            info.fingerprintsEnrolled = count != 0 ? 1 : 0;
        });
        // Changing the record does not by itself redraw the page, so the rows are rebuilt from it
        // here.
        m_page->RefreshFromDevice();
    }

    // Null until PlugSensorKey builds it, so that call comes first in a test that uses the page.
    std::unique_ptr<FingerprintsPage> m_page;
};

// Runs a test once per family; GetParam() tells which one, for the places where the expected
// result differs.
class BothFamiliesTest : public FingerprintPageTest, public ::testing::WithParamInterface<Family>
{
};

TEST_P(BothFamiliesTest, AddRenameDeleteReachTheKey)
{
    const Family family = GetParam();
    PlugSensorKey({.pin = "1234"}, family);
    ContinueWithPin();

    ScriptAdd(family);
    Act(&FingerprintsPage::OnAdd);
    ASSERT_EQ(m_key->Fingerprints().size(), 1u);
    if (family == Family::Maker) {
        EXPECT_EQ(Rows(), KeyNames());
        // The name dialog was left as it opened, so this is the proposed name, numbered from 1
        // although the first slot is 0.
        EXPECT_EQ(Rows(), QStringList{"Fingerprint 1"});
    } else {
        // The key names none: the row says which one it is all the same.
        EXPECT_EQ(KeyNames(), QStringList{""});
        EXPECT_EQ(Rows(), QStringList{"FingerPrint00"});
    }
    EXPECT_TRUE(ChildOf(m_page.get(), "verifyButton")->isEnabled());

    // Names are UTF-8 on the key.
    Rename(0, QStringLiteral("Daumen-\u00FC"));
    EXPECT_FALSE(m_page->NameEdit()->isVisible());
    // U+00FC takes two bytes in UTF-8, C3 BC, so the comparison with raw bytes would catch a name
    // sent as Latin-1, where it would be the single byte FC.
    EXPECT_EQ(m_key->Fingerprints().at(0).name, "Daumen-\xC3\xBC");
    EXPECT_EQ(Rows(), QStringList{QStringLiteral("Daumen-\u00FC")});

    // Queued before the click, since the question comes up during the action. Column 1 of a row
    // holds the delete mark, column 0 the name.
    MessageDialogBase::SetNextAnswer(QDialog::Accepted);
    m_page->OnListClicked(0, 1);
    WaitForAction();
    EXPECT_EQ(TakeAnsweredMessages().size(), 1) << "the question";
    EXPECT_TRUE(m_key->Fingerprints().empty());
    EXPECT_TRUE(Rows().isEmpty());
    // The session has to follow the key down to zero; a flag left at 1 would describe a key that
    // still has something to verify.
    EXPECT_EQ(m_session.Info().fingerprintsEnrolled, 0);
    // Nothing left over: the dialogs scripted for the PIN and the enrolment were used up.
    EXPECT_EQ(m_driver.Pending(), 0u);
}

TEST_P(BothFamiliesTest, AFullKeyTakesNoMoreWithoutAskingTheKey)
{
    PlugSensorKey({.pin = "1234"}, GetParam());
    // Only the session's record is full, the simulated key is empty. An enrolment that did reach
    // the key would therefore succeed, which makes the refusal provably one that rests on the
    // record.
    StoreList(kMaxFingerprints);
    // Taken as a baseline because this counter is compared with its value before OnAdd, whereas
    // the token, enrolment and list counters below must still be at zero.
    const int statusCalls = m_device->statusCalls;
    MessageDialogBase::SetNextAnswer(QDialog::Accepted);
    Act(&FingerprintsPage::OnAdd);
    EXPECT_EQ(TakeAnsweredMessages(), QStringList{"Add fingerprint: Fingerprint is full!"});
    EXPECT_EQ(m_device->statusCalls, statusCalls);
    EXPECT_EQ(m_device->tokenCalls, 0);
    EXPECT_EQ(m_device->enrollCalls, 0);
    EXPECT_EQ(m_device->enumerateCalls, 0);
}

TEST_P(BothFamiliesTest, TheFirstFingerprintWithoutPinIsListedWithoutReadingTheKey)
{
    const Family family = GetParam();
    PlugSensorKey({}, family);
    // The name reaches only the maker family's dialog; for Bio ScriptAdd drops it, which is why
    // the row expected below is the fallback label and not "Thumb".
    ScriptAdd(family, QStringLiteral("Thumb"));
    Act(&FingerprintsPage::OnAdd);
    ASSERT_EQ(m_key->Fingerprints().size(), 1u);
    // With no list read, the row and the record below can only come from what the page knew of the
    // enrolment it had just run.
    EXPECT_EQ(m_device->enumerateCalls, 0);
    const DeviceInfo info = m_session.Info();
    ASSERT_EQ(info.fingerprints.count, 1);
    EXPECT_EQ(info.fingerprintsEnrolled, 1);
    if (family == Family::Maker) {
        EXPECT_EQ(Rows(), QStringList{"Thumb"});
        // The ids start differently: the first fingerprint is 0 in the maker family and 1 in the
        // other, so an id must not be taken for a row number.
        EXPECT_EQ(info.fingerprints.entries[0].id, 0);
    } else {
        EXPECT_EQ(Rows(), QStringList{"FingerPrint00"});
        EXPECT_EQ(info.fingerprints.entries[0].id, 1);
    }
}

TEST_P(BothFamiliesTest, RemovingTheKeyFallsBackToTheIntroWithoutToken)
{
    PlugSensorKey({.pin = "1234"}, GetParam());
    ContinueWithPin();
    // Called alone, with the key still plugged in, to show that this one call drops the token and
    // the list view and does not depend on the session having been cleared.
    m_page->CloseOpenDialog();
    EXPECT_EQ(m_page->CurrentView(), FingerprintsPage::View::Intro);
    EXPECT_FALSE(m_page->HasToken());
    // isVisibleTo asks whether the list would show if the page did, so the answer does not depend
    // on the page's own window being visible.
    EXPECT_FALSE(m_page->List()->isVisibleTo(m_page.get()));
}

// Typed one key event at a time, as a user types.
void typeInto(QWidget* box, QChar character, int times)
{
    // sendEvent delivers at once, so each character meets the limit with the earlier ones already
    // in the box. The line edit takes the text the event carries, which is why the key code can
    // stay unknown.
    for (int i = 0; i < times; ++i) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(character));
        QApplication::sendEvent(box, &press);
    }
}

TEST_P(BothFamiliesTest, TheRenameBoxStopsAtTheFamilysByteLimit)
{
    PlugSensorKey({}, GetParam());
    StoreList(1);
    m_page->OnListDoubleClicked(0, 0);
    m_page->NameEdit()->clear();
    typeInto(m_page->NameEdit(), u'\u00E9', 40);
    // The typed character takes two bytes in UTF-8. Of the 80 bytes offered, Bio keeps 32 (16
    // characters) and Maker 16 (8 characters); a limit that counted characters would end with
    // twice as many bytes.
    EXPECT_EQ(m_page->NameEdit()->text().toUtf8().size(), GetParam() == Family::Bio ? 32 : 16);
}

INSTANTIATE_TEST_SUITE_P(Families, BothFamiliesTest, ::testing::Values(Family::Maker, Family::Bio),
                         [](const ::testing::TestParamInfo<Family>& info) { return familyName(info.param); });

// One starting content of the key for the failed read; the expected counts are worked out from its
// size.
struct FailedReadCase
{
    const char* name;
    // Pairs of id and name, as the key holds them before the delete.
    std::vector<std::pair<int, std::string>> fingerprints;
};

class FailedListReadTest : public FingerprintPageTest, public ::testing::WithParamInterface<FailedReadCase>
{
};

// The delete reached the key, the list read after it failed: the page keeps what it knew
// (a key with no fingerprint left would be one whose fingerprints cannot be verified) and
// says the read failed.
TEST_P(FailedListReadTest, AfterADeleteKeepsTheLastKnownList)
{
    const FailedReadCase& c = GetParam();
    PlugSensorKey({.pin = "1234", .fingerprints = c.fingerprints}, Family::Maker);
    ContinueWithPin();
    const QStringList before = Rows();
    ASSERT_EQ(before.size(), int(c.fingerprints.size()));
    // Set after the PIN step, so reads up to there still gave the real list and only those from
    // the delete on fail.
    m_device->enumerate = [](FingerprintList*) { return kResultProtocolError; };
    // Answers are used up in the order they are queued, so these two must match the order in which
    // the messages come.
    MessageDialogBase::SetNextAnswer(QDialog::Accepted); // the question
    MessageDialogBase::SetNextAnswer(QDialog::Accepted); // the failed read
    m_page->OnListClicked(0, 1);
    WaitForAction();
    const QStringList messages = TakeAnsweredMessages();
    ASSERT_EQ(messages.size(), 2);
    EXPECT_EQ(messages[1], "Error: The fingerprint list could not be read from the key, so the list shown "
                           "may be out of date. Replug the key to read it again.");
    EXPECT_EQ(m_device->deleteCalls, 1);
    // Key and page are meant to disagree from here on. For TwoFingerprints the key holds 1 while
    // the rows and the record still say 2; for TheLastOne it is 0 against 1, and the verify button
    // stays enabled.
    EXPECT_EQ(int(m_key->Fingerprints().size()), int(c.fingerprints.size()) - 1)
        << "the delete reached the key";
    EXPECT_EQ(Rows(), before);
    const DeviceInfo info = m_session.Info();
    EXPECT_EQ(info.fingerprints.count, int(c.fingerprints.size()));
    EXPECT_EQ(info.fingerprintsEnrolled, 1);
    EXPECT_TRUE(ChildOf(m_page.get(), "verifyButton")->isEnabled());
    EXPECT_FALSE(m_page->ActionRunning());
}

// TheLastOne is the telling case: taking the failed read for an empty list would clear the
// enrolled flag and disable the verify button.
INSTANTIATE_TEST_SUITE_P(Lists, FailedListReadTest,
                         ::testing::Values(FailedReadCase{"TwoFingerprints", {{0, "index"}, {1, "thumb"}}},
                                           FailedReadCase{"TheLastOne", {{0, "index"}}}),
                         [](const ::testing::TestParamInfo<FailedReadCase>& info) {
                             return std::string(info.param.name);
                         });

// Slots 0, 1 and 3 are taken, so the gap at 2 is used and not the next number after the highest.
TEST_F(FingerprintPageTest, ANewFingerprintTakesTheLowestFreeSlot)
{
    PlugSensorKey({.pin = "1234", .fingerprints = {{0, "a"}, {1, "b"}, {3, "d"}}}, Family::Maker);
    ContinueWithPin();
    ScriptAdd(Family::Maker);
    Act(&FingerprintsPage::OnAdd);
    EXPECT_EQ(m_device->lastSlot, 2);
    // The number in the proposed name follows how many there are, not the slot: three stored
    // fingerprints give "Fingerprint 4" in slot 2. The key lists the new one last, in order of
    // arrival and not of id.
    EXPECT_EQ(KeyNames(), (QStringList{"a", "b", "d", "Fingerprint 4"}));
    EXPECT_EQ(m_key->Fingerprints().back().id, 2);
}

TEST_F(FingerprintPageTest, TheLastFingerprintOfAKeyWithoutPinStays)
{
    PlugSensorKey({.fingerprints = {{0, "only"}}}, Family::Maker);
    // Without a PIN the rows are there as soon as the page is built, so no ContinueWithPin is
    // needed before the delete.
    ASSERT_EQ(Rows(), QStringList{"only"});
    MessageDialogBase::SetNextAnswer(QDialog::Accepted); // the question
    MessageDialogBase::SetNextAnswer(QDialog::Accepted); // the refusal
    m_page->OnListClicked(0, 1);
    WaitForAction();
    const QStringList messages = TakeAnsweredMessages();
    ASSERT_EQ(messages.size(), 2);
    EXPECT_EQ(messages[1], "Error: When PIN is not set, the last fingerprint cannot be deleted!");
    // The refusal is the page's own: it comes after the user has agreed, but before any delete is
    // sent.
    EXPECT_EQ(m_device->deleteCalls, 0);
    EXPECT_EQ(KeyNames(), QStringList{"only"});
}

TEST_F(FingerprintPageTest, FingerprintsWithoutANameAreListedByTheirRow)
{
    PlugSensorKey({.pin = "1234", .fingerprints = {{1, ""}, {2, "Thumb"}, {3, ""}}}, Family::Bio);
    ContinueWithPin();
    // The label counts rows from zero in two digits and ignores the id: id 1 in row 0 is
    // "FingerPrint00", id 3 in row 2 is "FingerPrint02". The named row in between still uses up
    // its number.
    EXPECT_EQ(Rows(), (QStringList{"FingerPrint00", "Thumb", "FingerPrint02"}));
    MessageDialogBase::SetNextAnswer(QDialog::Rejected);
    m_page->OnListClicked(2, 1);
    WaitForAction();
    // Takes the full record of the answered question, since only its message text is searched here
    // for the label.
    const QList<MessageDialogBase::Answered> answered = MessageDialogBase::TakeAnswered();
    ASSERT_EQ(answered.size(), 1);
    const QString question = answered[0].message;
    EXPECT_TRUE(question.contains(QLatin1String("\"FingerPrint02\""))) << question.toStdString();
    EXPECT_EQ(m_device->deleteCalls, 0) << "the question was closed without an answer";
    EXPECT_EQ(KeyNames(), (QStringList{"", "Thumb", ""})) << "the labels are shown, never stored";
}

// A way of ending a rename that must not reach the key, because the name is unchanged, empty or
// abandoned.
struct RenameCase
{
    const char* name;
    const char* typed;
    bool escape; // ended with Escape rather than by losing the focus
};

class RenameWithoutCallTest : public FingerprintPageTest, public ::testing::WithParamInterface<RenameCase>
{
};

TEST_P(RenameWithoutCallTest, HidesTheEditAndLeavesTheKeyAlone)
{
    const RenameCase& c = GetParam();
    PlugSensorKey({.pin = "1234", .fingerprints = {{0, "index"}}}, Family::Maker);
    // No ContinueWithPin before this: the page has no token, so a rename that did go ahead would
    // have to ask for one, and the check that no dialog was seen would catch it as well as the
    // call counter.
    m_page->OnListDoubleClicked(0, 0);
    ASSERT_TRUE(m_page->NameEdit()->isVisible());
    EXPECT_EQ(m_page->NameEdit()->text(), "index");
    m_page->NameEdit()->setText(QString::fromUtf8(c.typed));
    if (c.escape) {
        QTest::keyClick(m_page->NameEdit(), Qt::Key_Escape);
    } else {
        // Stands for the loss of focus without needing an active window; RenameEndTest moves the
        // focus for real.
        m_page->CommitRename();
    }
    EXPECT_FALSE(m_page->NameEdit()->isVisible());
    EXPECT_EQ(m_device->renameCalls, 0);
    EXPECT_EQ(m_driver.DialogsSeen(), 0);
    EXPECT_EQ(KeyNames(), QStringList{"index"});
}

// Escape types a different, valid name on purpose, so that only the key pressed can be what keeps
// it from being stored.
INSTANTIATE_TEST_SUITE_P(Texts, RenameWithoutCallTest,
                         ::testing::Values(RenameCase{"Same", "index", false}, RenameCase{"Empty", "", false},
                                           RenameCase{"Escape", "other", true}),
                         [](const ::testing::TestParamInfo<RenameCase>& info) {
                             return std::string(info.param.name);
                         });

// How a rename in the name box ends.
enum class RenameEnd
{
    Enter,
    Escape,
    ClickElsewhere, // on the page, away from any control
    Tab,            // the focus goes to another control
    ContextMenu,    // the box's own menu opens and closes
    AnotherWindow,  // another window takes the focus and gives it back
};

// A case states the outcome in two stages: whether the box survives the event itself, and whether
// the key has the new name once everything is over.
struct RenameEndCase
{
    const char* name;
    RenameEnd end;
    bool stillEditing; // the box stays open with the typed name; Enter then commits it
    bool renamed;
};

class RenameEndTest : public FingerprintPageTest, public ::testing::WithParamInterface<RenameEndCase>
{
protected:
    // Focus moves by events only in the active window.
    static bool Activate(QWidget* window)
    {
        // Activation is only requested here and takes effect through later events, so the result
        // has to be waited for before any focus is checked.
        window->activateWindow();
        return WaitUntil([window] { return window->isActiveWindow(); });
    }
};

TEST_P(RenameEndTest, OnlyEnterAClickElsewhereOrAnotherControlCommits)
{
    const RenameEndCase& c = GetParam();
    PlugSensorKey({.pin = "1234", .fingerprints = {{0, "index"}}}, Family::Maker);
    // Gets the token first, so that a commit goes to the key without a dialog, which could itself
    // move the focus and blur what is being tested.
    ContinueWithPin();
    ASSERT_TRUE(Activate(m_page.get()));
    m_page->OnListDoubleClicked(0, 0);
    QLineEdit* box = m_page->NameEdit();
    // A box that never had the focus could not lose it, and the cases that end by a focus change
    // would then prove nothing.
    ASSERT_TRUE(WaitUntil([box] { return box->hasFocus(); }));
    box->setText("thumb");
    switch (c.end) {
    case RenameEnd::Enter:
        QTest::keyClick(box, Qt::Key_Return);
        break;
    case RenameEnd::Escape:
        QTest::keyClick(box, Qt::Key_Escape);
        break;
    case RenameEnd::ClickElsewhere:
        QTest::mouseClick(m_page.get(), Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
        break;
    case RenameEnd::Tab:
        QTest::keyClick(box, Qt::Key_Tab);
        break;
    case RenameEnd::ContextMenu: {
        bool menuSeen = false;
        bool editingWhileShown = false;
        // Closed once it shows, whether the box opens it modally or not.
        QTimer closer;
        QObject::connect(&closer, &QTimer::timeout, [&] {
            // menuSeen lets only the first sighting count; otherwise a later tick could overwrite
            // editingWhileShown with a state from after the menu was told to close.
            if (QWidget* menu = QApplication::activePopupWidget(); menu != nullptr && !menuSeen) {
                menuSeen = true;
                editingWhileShown = box->isVisible() && m_device->renameCalls == 0;
                menu->close();
            }
        });
        // Must run before the event is sent: if the box opens its menu modally, sendEvent does not
        // return until the menu is closed, and only this timer can close it.
        closer.start(5);
        QContextMenuEvent rightClick(QContextMenuEvent::Mouse, QPoint(5, 5), box->mapToGlobal(QPoint(5, 5)));
        QApplication::sendEvent(box, &rightClick);
        ASSERT_TRUE(WaitUntil([&] { return menuSeen && QApplication::activePopupWidget() == nullptr; }));
        EXPECT_TRUE(editingWhileShown);
        break;
    }
    case RenameEnd::AnotherWindow: {
        // Local to this case on purpose: the window is destroyed at the closing brace, so by the
        // check for stillEditing it is gone and the page can become active again.
        QWidget other;
        other.resize(100, 100);
        other.show();
        ASSERT_TRUE(Activate(&other));
        EXPECT_FALSE(box->hasFocus());
        break;
    }
    }
    // Here the event must have left the edit open and the key untouched; the Return at the end
    // then does the commit, which is why the ContextMenu and AnotherWindow cases still expect one
    // rename.
    if (c.stillEditing) {
        QTest::qWait(20); // a rename it had started would be on its way now
        EXPECT_TRUE(box->isVisible());
        EXPECT_EQ(box->text(), "thumb");
        EXPECT_EQ(m_device->renameCalls, 0);
        ASSERT_TRUE(Activate(m_page.get()));
        EXPECT_TRUE(WaitUntil([box] { return box->hasFocus(); })) << "the box has the focus back";
        QTest::keyClick(box, Qt::Key_Return);
    }
    WaitForAction();
    EXPECT_FALSE(box->isVisible());
    // Counting the calls also catches a commit made twice, for instance once by Return and again
    // when the hidden box loses the focus; the names alone would look right.
    EXPECT_EQ(m_device->renameCalls, c.renamed ? 1 : 0);
    EXPECT_EQ(KeyNames(), QStringList{c.renamed ? "thumb" : "index"});
    EXPECT_EQ(Rows(), QStringList{c.renamed ? "thumb" : "index"});
}

INSTANTIATE_TEST_SUITE_P(
    Ends, RenameEndTest,
    ::testing::Values(RenameEndCase{"Enter", RenameEnd::Enter, false, true},
                      RenameEndCase{"Escape", RenameEnd::Escape, false, false},
                      RenameEndCase{"ClickElsewhere", RenameEnd::ClickElsewhere, false, true},
                      RenameEndCase{"Tab", RenameEnd::Tab, false, true},
                      RenameEndCase{"ContextMenu", RenameEnd::ContextMenu, true, true},
                      RenameEndCase{"AnotherWindow", RenameEnd::AnotherWindow, true, true}),
    [](const ::testing::TestParamInfo<RenameEndCase>& info) { return std::string(info.param.name); });

TEST_F(FingerprintPageTest, DoubleClickingTheDeleteMarkDoesNotEdit)
{
    PlugSensorKey({.fingerprints = {{0, "index"}}}, Family::Maker);
    // Column 1 is the delete mark; the same call with column 0 is what opens the name box.
    m_page->OnListDoubleClicked(0, 1);
    EXPECT_FALSE(m_page->NameEdit()->isVisible());
    EXPECT_EQ(m_driver.DialogsSeen(), 0);
}

TEST_F(FingerprintPageTest, ATokenTheKeyRefusesIsReplacedOnce)
{
    PlugSensorKey({.pin = "1234", .fingerprints = {{0, "index"}}}, Family::Maker);
    ContinueWithPin();
    // Refuses the first attempt and accepts the next, so the rename only succeeds if the page
    // tries again after getting a new token.
    int answers = 0;
    m_device->rename = [&answers](int, const char*) {
        return ++answers == 1 ? kCtap2PinAuthInvalid : kResultOk;
    };
    // Queued before Rename, because the second round of verification happens inside that one
    // action.
    m_driver.ThenIfShown<VerifyMethodDialog>([](QWidget* dialog) { ClickOn(dialog, "pinOptionButton"); });
    m_driver.Then(enterPin());
    Rename(0, "thumb");
    EXPECT_EQ(m_device->renameCalls, 2);
    // One token from ContinueWithPin and one after the refusal. The rename is likewise sent twice,
    // once with each.
    EXPECT_EQ(m_device->tokenCalls, 2);
    EXPECT_TRUE(m_page->HasToken());
    EXPECT_EQ(m_driver.Pending(), 0u);
}

// While one action waits for the key (the verify button's status question, held), every other
// action is refused: no dialog, no device call.
TEST_F(FingerprintPageTest, AnActionWaitingForTheKeyLeavesEveryOtherUndone)
{
    PlugSensorKey({.pin = "1234", .fingerprints = {{0, "index"}}}, Family::Maker);
    Gate gate;
    m_device->fingerprintStatus = [&gate](int* retries, int* verified) {
        gate.Wait();
        *retries = 0; // locked: the held action ends with a message, without a dialog of its own
        *verified = 0;
        return 0;
    };
    m_page->OnVerify();
    // Makes sure the status question has really reached the key; without this the calls below
    // might run before the first action is under way.
    ASSERT_TRUE(WaitUntil([&] { return gate.Waiting() == 1; }));
    m_page->OnAdd();
    m_page->OnVerify();
    m_page->OnListClicked(0, 1);
    m_page->OnListDoubleClicked(0, 0);
    // Text is set even though the double click was refused, so that CommitRename has a changed
    // name it could send if it were not held back.
    m_page->NameEdit()->setText("thumb");
    m_page->CommitRename();
    QTest::qWait(50); // anything they asked would be on its way now
    EXPECT_EQ(m_driver.DialogsSeen(), 0);
    EXPECT_EQ(m_device->renameCalls + m_device->deleteCalls + m_device->enrollCalls + m_device->tokenCalls,
              0);
    // The one call is the held one: the second OnVerify did not ask again.
    EXPECT_EQ(m_device->statusCalls, 1);
    EXPECT_EQ(KeyNames(), QStringList{"index"});
    // Queued before the gate opens, because the locked message follows as soon as the status
    // answer gets through.
    MessageDialogBase::SetNextAnswer(QDialog::Accepted);
    gate.Open();
    WaitForAction();
    EXPECT_EQ(TakeAnsweredMessages(), QStringList{"Error: Fingerprint has been locked!"});
}

// A verify and an enrolment against a key that holds each answer until the GUI thread's timer
// has fired ten times meanwhile: a GUI thread that waited for the key would never let it.
TEST_F(FingerprintPageTest, TheWindowKeepsTurningWhileTheKeyHoldsAVerifyAndAnEnrolment)
{
    PlugSensorKey({.pin = "1234", .fingerprints = {{0, "index"}}}, Family::Maker);
    ContinueWithPin();
    // One device call that is held back, with the count of timer ticks seen while it was waiting.
    // The lambdas below use fixed indices into the array, so its order must stay status, verify,
    // enrol, list.
    struct Held
    {
        const char* call;
        Gate gate;
        int ticks = 0;
        bool openedByTimer = false;
    };
    std::array<Held, 4> held{{{"status"}, {"verify"}, {"enrol"}, {"list"}}};
    m_device->fingerprintStatus = [&held](int* retries, int* verified) {
        held[0].gate.Wait();
        *retries = 5;
        *verified = 0;
        return 0;
    };
    m_device->verify = [&held](std::uint8_t*, int* retries) {
        held[1].gate.Wait();
        *retries = 5;
        return kResultOk;
    };
    // Replaces the enrolment outright, so nothing is stored on the simulated key; the scripted
    // list below supplies the second fingerprint that the rows are compared with.
    m_device->enroll = [&held] {
        held[2].gate.Wait();
        return kResultOk;
    };
    m_device->enumerate = [&held](FingerprintList* list) {
        held[3].gate.Wait();
        list->count = 2;
        list->entries[0].id = 0;
        std::snprintf(list->entries[0].friendlyName, kFingerprintNameSize, "index");
        list->entries[1].id = 1;
        std::snprintf(list->entries[1].friendlyName, kFingerprintNameSize, "thumb");
        return 0;
    };
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&held] {
        for (Held& h : held) {
            // Ticks count only while a call is waiting at that gate, and the tenth opens it, so
            // with a 5 ms timer a call is held for about 50 ms of running event loop.
            // openedByTimer ends the counting, so a gate is opened once.
            if (!h.openedByTimer && h.gate.Waiting() > 0 && ++h.ticks == 10) {
                h.openedByTimer = true;
                h.gate.Open();
            }
        }
    });
    tick.start(5);
    m_driver.ThenIfShown<KeyWaitDialog>([](QWidget*) {}); // the verification closes by itself
    Act(&FingerprintsPage::OnVerify);
    ScriptAdd(Family::Maker);
    Act(&FingerprintsPage::OnAdd);
    for (const Held& h : held) {
        // The flag is set only from the timer's slot, which needs the GUI thread's event loop; a
        // call made on that thread would stop the ticks and leave it false.
        EXPECT_TRUE(h.openedByTimer) << h.call << " held the GUI thread";
    }
    EXPECT_EQ(m_device->enrollCalls, 1);
    EXPECT_EQ(Rows(), (QStringList{"index", "thumb"}));
    EXPECT_TRUE(m_page->HasToken());
}

// The key is pulled while its verification shows "Fingerprint Verified!": the token it gave
// goes with it, and the next key's page asks the user to verify again.
TEST_F(FingerprintPageTest, AKeyPulledDuringTheVerifyPauseLeavesNoTokenForTheNext)
{
    // The sensor and mode are spelled out although PlugSensorKey sets them, because the second key
    // is plugged with PlugKey directly, which adds nothing.
    const ManageKeyOptions options{
        .fingerprintSensor = true, .bioMode = true, .fingerprints = {{1, "index"}}};
    PlugSensorKey(options, Family::Bio);
    bool pausedOnOutcome = false;
    m_driver.ThenIfShown<KeyWaitDialog>([&](QWidget* dialog) {
        auto* verify = static_cast<KeyWaitDialog*>(dialog);
        // Waiting inside the step pumps events, so the dialog goes on verifying beneath it. The
        // key is then pulled in the short time between the success prompt and the dialog closing
        // by itself.
        pausedOnOutcome = WaitUntil([verify] { return verify->Prompt() == "Fingerprint Verified!"; });
        PullKey();
    });
    Act(&FingerprintsPage::OnContinue);
    ASSERT_TRUE(pausedOnOutcome);
    EXPECT_FALSE(m_page->HasToken());
    EXPECT_EQ(m_page->CurrentView(), FingerprintsPage::View::Intro);

    // The same page object meets the new key, so a token it had kept would still be there. With
    // one, OnContinue would go on without the wait dialog and askedAgain would stay false.
    PlugKey(options);
    m_page->RefreshFromDevice();
    bool askedAgain = false;
    m_driver.ThenIfShown<KeyWaitDialog>([&askedAgain](QWidget*) { askedAgain = true; });
    Act(&FingerprintsPage::OnContinue);
    EXPECT_TRUE(askedAgain) << "the pulled key's token was carried over";
    EXPECT_TRUE(m_page->HasToken());
    EXPECT_EQ(m_page->CurrentView(), FingerprintsPage::View::List);
}

// What the key answers to the verify button, and whether the page should still have a token
// afterwards.
struct VerifyCase
{
    const char* name;
    int result;
    // Whether the key writes into the token buffer; when false, the buffer is left as the page
    // passed it.
    bool givesToken;
    bool tokenKept;
};

class VerifyButtonTest : public FingerprintPageTest, public ::testing::WithParamInterface<VerifyCase>
{
};

TEST_P(VerifyButtonTest, TheOutcomeDecidesTheToken)
{
    const VerifyCase& c = GetParam();
    PlugSensorKey({.pin = "1234", .fingerprints = {{0, "index"}}}, Family::Maker);
    // The page starts with the PIN's token, so a case that expects one afterwards may be keeping
    // this one, and a case that expects none must have dropped it.
    ContinueWithPin();
    m_device->fingerprintStatus = [](int* retries, int* verified) {
        *retries = 5;
        *verified = 0;
        return 0;
    };
    m_device->verify = [&c](std::uint8_t* token, int* retries) {
        *retries = 4;
        if (c.givesToken) {
            std::fill(token, token + kPinTokenSize, std::uint8_t{0x42});
        }
        return c.result;
    };
    m_driver.ThenIfShown<KeyWaitDialog>([](QWidget*) {});
    Act(&FingerprintsPage::OnVerify);
    EXPECT_EQ(m_page->HasToken(), c.tokenKept);
}

// A time-out says nothing about who is there, so the token stays, while a finger that is not
// recognised costs it, even though it came from the PIN.
INSTANTIATE_TEST_SUITE_P(Outcomes, VerifyButtonTest,
                         ::testing::Values(VerifyCase{"TimeOut", kResultVerifyTimedOut, false, true},
                                           VerifyCase{"Mismatch", kResultFingerNotRecognised, false, false},
                                           VerifyCase{"RecognisedWithToken", kResultOk, true, true},
                                           // The maker's family gives no token: the PIN's stays.
                                           VerifyCase{"RecognisedWithoutToken", kResultOk, false, true}),
                         [](const ::testing::TestParamInfo<VerifyCase>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(FingerprintPageTest, TheVerifyButtonReportsALockedSensor)
{
    PlugSensorKey({.pin = "1234", .fingerprints = {{0, "index"}}}, Family::Maker);
    m_device->fingerprintStatus = [](int* retries, int* verified) {
        *retries = 0;
        *verified = 0;
        return 0;
    };
    // Only a message is prepared and no dialog step: with no retries left the page reports the
    // lock instead of starting a verification.
    MessageDialogBase::SetNextAnswer(QDialog::Accepted);
    Act(&FingerprintsPage::OnVerify);
    EXPECT_EQ(TakeAnsweredMessages(), QStringList{"Error: Fingerprint has been locked!"});
}

struct LimitCase
{
    const char* name;
    int maxBytes;
    QChar typed;
    int accepted; // characters
};

// Builds the dialog on its own, so it needs neither a key nor the page fixture.
class NameLimitTest : public ::testing::TestWithParam<LimitCase>
{
};

TEST_P(NameLimitTest, TheNameBoxStopsAtTheKeysByteLimit)
{
    const LimitCase& c = GetParam();
    // The first argument is the number in the proposed name, the second the limit in bytes.
    FingerprintNameDialog alias(1, c.maxBytes, nullptr);
    QLineEdit* box = BoxOf(&alias, "nameEdit");
    EXPECT_EQ(box->text(), "Fingerprint 1");
    box->clear();
    typeInto(box, c.typed, 40);
    EXPECT_EQ(box->text(), QString(c.accepted, c.typed));
}

// The limit is in UTF-8 bytes and a character is never cut: at three bytes each, ten fit into 32
// (30 bytes) and the eleventh would need 33, so the last two bytes stay unused. At two bytes each,
// eight fill 16 exactly.
INSTANTIATE_TEST_SUITE_P(
    Limits, NameLimitTest,
    ::testing::Values(LimitCase{"MakerAscii", 16, u'a', 16}, LimitCase{"MakerTwoBytes", 16, u'\u00E9', 8},
                      LimitCase{"BioAscii", 32, u'a', 32}, LimitCase{"BioThreeBytes", 32, u'\u20AC', 10}),
    [](const ::testing::TestParamInfo<LimitCase>& info) { return std::string(info.param.name); });

TEST_F(FingerprintPageTest, TheMakersEnrolmentPromptsFollowEachTouch)
{
    // The user takes a moment per touch, as the prompts' poller expects of a person, and the
    // host waits in real time, as it does for a person.
    SetDeviceSleep([](int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); });
    PlugSensorKey({.userDelayMs = 1100}, Family::Maker);
    // Made directly and not through the page, so the test can connect to promptChanged before exec
    // starts the enrolment.
    KeyWaitDialog dialog(KeyWaitMode::Enroll, 0, "thumb", *m_page);
    QStringList prompts;
    QObject::connect(&dialog, &KeyWaitDialog::promptChanged, [&prompts](const QString& prompt) {
        // Folds repeats of the same prompt into one entry, so the list shows the changes and not
        // how often the dialog refreshed.
        if (prompts.isEmpty() || prompts.back() != prompt) {
            prompts << prompt;
        }
    });
    m_driver.ThenIfShown<KeyWaitDialog>([](QWidget*) {});
    dialog.exec();
    EXPECT_EQ(dialog.Result(), 0);
    EXPECT_EQ(KeyNames(), QStringList{"thumb"});
    const QStringList expected{"Great,touch the sensor 3 more times!", "Great,touch the sensor 2 more times!",
                               "Great,touch the sensor 1 more time!", "All Set!"};
    qsizetype at = 0;
    for (const QString& prompt : expected) {
        // Each search starts where the last match was found, so the prompts must come in this
        // order, while other prompts may appear in between.
        at = prompts.indexOf(prompt, at);
        EXPECT_NE(at, -1) << prompt.toStdString() << " missing from " << prompts.join(" | ").toStdString();
    }
    EXPECT_EQ(prompts.back(), "All Set!");
}

} // namespace
