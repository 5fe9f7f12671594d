// The dialog base, the message dialogs and the clipboard routine.
#include "image_probe.h"
#include "qt_printers.h"
#include "ui/clipboard.h"
#include "ui/confirm_dialog.h"
#include "ui/dialog_placement.h"
#include "ui/message_dialog.h"
#include "ui/skinned_dialog.h"
#include "ui/skinned_page.h"
#include "ui/widgets/color_label.h"
#include "ui/widgets/image_button.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QMouseEvent>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>

namespace {

// QDialog::Rejected is 0 and QDialog::Accepted is 1, so this value cannot be mistaken for an
// answer. When runModal returns it, the action under test left the dialog open.
constexpr int kNeverEnded = -99;

// Runs the dialog modally; `whileOpen` runs inside the modal run, once the dialog is shown.
// A dialog that is still open afterwards is ended with kNeverEnded, so a fault fails the test
// instead of hanging it.
int runModal(QDialog& dialog, const std::function<void(QDialog&)>& whileOpen)
{
    // Held by shared pointer because the inner timer can still be pending when exec() returns. The
    // flag then has to outlive this stack frame.
    auto running = std::make_shared<bool>(true);
    // A zero timer fires once exec() runs its event loop, so the callback finds the dialog already
    // shown. Naming the dialog as context drops the callback if the dialog is destroyed first.
    QTimer::singleShot(0, &dialog, [&dialog, whileOpen, running] {
        whileOpen(dialog);
        // The fallback waits for another turn of the event loop, after `whileOpen` has returned.
        // If the action has ended the dialog by then, its own result stands; if not, exec() would
        // wait for ever without this call.
        QTimer::singleShot(0, &dialog, [&dialog, running] {
            // Both conditions protect a result that is already set. A dialog closed by `whileOpen`
            // is hidden, so done() must not replace its answer, and once exec() has returned a
            // late timer must not end a later run of the same dialog.
            if (*running && dialog.isVisible()) {
                dialog.done(kNeverEnded);
            }
        });
    });
    const int result = dialog.exec();
    *running = false;
    return result;
}

// Looks the control up by object name and by type, at any depth below the dialog, so a control
// that has the name but another class counts as missing. The check is an EXPECT because
// googletest's ASSERT macros need a function returning void.
template <typename T>
T* control(QDialog& dialog, const char* name)
{
    T* found = dialog.findChild<T*>(QLatin1String(name));
    EXPECT_NE(found, nullptr) << name;
    return found;
}

// Sends a key to the focused control, letting it travel up to the dialog as typing would.
void pressKey(QWidget* focus, Qt::Key key)
{
    // An unhandled key event passes from the button to its parents, so these cases cover the key
    // handling of the button and of the dialog together.
    focus->setFocus();
    QTest::keyClick(focus, key);
}

// The ways a user may try to end a dialog. Each has one row in kActions and one branch in
// perform(), and a new one needs both.
enum class Action
{
    ClickFirstButton,
    ClickSecondButton,
    WindowClose,
    EnterOnFirstButton,
    EscapeOnFirstButton,
    EnterOnDialog,
    EscapeOnDialog,
};

// One row serves both dialogs, as the same action can end them differently: the second button
// exists in the ConfirmDialog only.
struct ActionCase
{
    const char* name;
    Action action;
    int messageDialogResult; // MessageDialog has one button
    int confirmDialogResult;
};

// Rows with kNeverEnded expect the dialog to stay open. The keyboard rows matter because a plain
// QDialog rejects on Escape and lets Enter press its default button. Here neither key may answer
// the question, whether it goes to the button or to the dialog. For example, Escape on the dialog
// leaves it visible, runModal's fallback ends it, and the result is -99 instead of 0.
const ActionCase kActions[] = {
    {"first button", Action::ClickFirstButton, QDialog::Accepted, QDialog::Accepted},
    {"second button", Action::ClickSecondButton, kNeverEnded, QDialog::Rejected},
    {"window closed (Alt+F4, or the key removed)", Action::WindowClose, QDialog::Rejected, QDialog::Rejected},
    {"Enter on the focused button", Action::EnterOnFirstButton, kNeverEnded, kNeverEnded},
    {"Escape on the focused button", Action::EscapeOnFirstButton, kNeverEnded, kNeverEnded},
    {"Enter on the dialog", Action::EnterOnDialog, kNeverEnded, kNeverEnded},
    {"Escape on the dialog", Action::EscapeOnDialog, kNeverEnded, kNeverEnded},
};

// Carries out one action on an open dialog. `second` may be null for a dialog with a single
// button, while `first` is needed by the click and key actions that use it.
void perform(QDialog& dialog, Action action, QAbstractButton* first, QAbstractButton* second)
{
    switch (action) {
    case Action::ClickFirstButton:
        QTest::mouseClick(first, Qt::LeftButton);
        break;
    case Action::ClickSecondButton:
        // Without a second button nothing happens, so the dialog stays open and the run ends with
        // kNeverEnded, as the MessageDialog column expects.
        if (second) {
            QTest::mouseClick(second, Qt::LeftButton);
        }
        break;
    case Action::WindowClose:
        // Goes through the close event, the path a window manager's close request takes as well,
        // and not through a button.
        dialog.close();
        break;
    case Action::EnterOnFirstButton:
        pressKey(first, Qt::Key_Return);
        break;
    case Action::EscapeOnFirstButton:
        pressKey(first, Qt::Key_Escape);
        break;
    case Action::EnterOnDialog:
        // Sent to the dialog itself, past the button. This is the keypad's Enter while the button
        // case sends Return, so both key codes are covered.
        QTest::keyClick(&dialog, Qt::Key_Enter);
        break;
    case Action::EscapeOnDialog:
        QTest::keyClick(&dialog, Qt::Key_Escape);
        break;
    }
}

TEST(MessageDialog, IsAcceptedByItsButtonAndRejectedWhenClosedOtherwise)
{
    // Each row gets a new owner and a new dialog, so no result, focus or visibility carries over
    // from the row before.
    for (const ActionCase& c : kActions) {
        QWidget owner;
        MessageDialog message(&owner);
        message.SetTitle(QStringLiteral("Set PIN"));
        const int result = runModal(message, [&](QDialog& dialog) {
            perform(dialog, c.action, control<ImageButton>(dialog, "okButton"), nullptr);
        });
        EXPECT_EQ(result, c.messageDialogResult) << c.name;
    }
}

TEST(ConfirmDialog, IsAcceptedOnlyWhenConfirmed)
{
    for (const ActionCase& c : kActions) {
        QWidget owner;
        ConfirmDialog question(&owner);
        const int result = runModal(question, [&](QDialog& dialog) {
            // Both buttons are looked up for each action, even those that use neither, so a
            // renamed button fails in every row.
            perform(dialog, c.action, control<ImageButton>(dialog, "confirmButton"),
                    control<ImageButton>(dialog, "cancelButton"));
        });
        EXPECT_EQ(result, c.confirmDialogResult) << c.name;
    }
}

TEST(MessageDialog, ShowsItsTextsAndPicture)
{
    // The icon decides both the picture's colour and the rectangle it occupies, so the two are
    // checked together for each icon.
    struct Case
    {
        MessageIcon icon;
        QRect iconArea;
        QColor pictureColour;
    };
    const Case cases[] = {
        {MessageIcon::Success, EdgeRect(20, 50, 89, 107), QColor(0x22, 0xB2, 0x6B)},
        {MessageIcon::Warning, EdgeRect(25, 55, 59, 88), QColor(0xE5, 0x48, 0x4D)},
    };
    for (const Case& c : cases) {
        QWidget owner;
        MessageDialog message(&owner);
        message.SetTitle(QStringLiteral("Error"));
        message.SetMessage(QStringLiteral("PIN invalid!"));
        message.SetIcon(c.icon);
        // The checks run inside the modal run because visibility and focus only have their final
        // values once the dialog is shown. The result is not compared here; close() merely ends
        // the run.
        runModal(message, [&](QDialog& dialog) {
            EXPECT_EQ(dialog.size(), QSize(353, 176));
            EXPECT_EQ(control<ColorLabel>(dialog, "titleLabel")->text(), QStringLiteral("Error"));
            auto* text = control<ColorLabel>(dialog, "messageLabel");
            EXPECT_EQ(text->text(), QStringLiteral("PIN invalid!"));
            EXPECT_EQ(text->LabelColor(), QColor(100, 100, 100));
            auto* button = control<ImageButton>(dialog, "okButton");
            EXPECT_EQ(button->text(), QStringLiteral("OK"));
            EXPECT_TRUE(button->isVisible());
            // The button has the focus from the start, without a click or a Tab.
            EXPECT_EQ(dialog.focusWidget(), button);
            EXPECT_EQ(button->geometry(), EdgeRect(230, 120, 325, 155));
            auto* iconArea = control<QWidget>(dialog, "iconArea");
            EXPECT_EQ(iconArea->geometry(), c.iconArea) << int(c.icon);

            const QImage shot = Grab(&dialog);
            // The tolerance of 6 per channel accepts slight differences in rendering while still
            // telling the two icon colours apart.
            EXPECT_TRUE(HasColor(shot, c.pictureColour, c.iconArea, 6)) << int(c.icon);
            // The picture must not spill out to the right of its area. The rectangle starts at the
            // first column after it and may be larger than the 353 x 176 dialog, because
            // ColorBounds clips it to the image.
            EXPECT_FALSE(HasColor(shot, c.pictureColour, QRect(c.iconArea.right() + 1, 0, 400, 200), 6))
                << int(c.icon);
            dialog.close();
        });
    }
}

TEST(ConfirmDialog, DefaultsAndTheIconlessLook)
{
    // Hiding the icon changes more than the picture: the title takes another colour and the
    // message starts at 20 instead of 70, using the space the icon left.
    struct Case
    {
        bool showIcon;
        QColor titleColour;
        QRect messageRect;
    };
    const Case cases[] = {
        {true, QColor(100, 100, 100), EdgeRect(70, 50, 370, 150)},
        {false, QColor(0, 162, 233), EdgeRect(20, 50, 370, 150)},
    };
    for (const Case& c : cases) {
        QWidget owner;
        ConfirmDialog question(&owner);
        question.SetMessage(QStringLiteral("You will delete this account,continue?"));
        question.SetShowIcon(c.showIcon);
        runModal(question, [&](QDialog& dialog) {
            EXPECT_EQ(dialog.size(), QSize(380, 202));
            auto* title = control<ColorLabel>(dialog, "titleLabel");
            // No title was set, so this is the default one. The button texts below are defaults
            // too.
            EXPECT_EQ(title->text(), QStringLiteral("Warning"));
            EXPECT_EQ(title->LabelColor(), c.titleColour);
            auto* text = control<ColorLabel>(dialog, "messageLabel");
            EXPECT_EQ(text->text(), QStringLiteral("You will delete this account,continue?"));
            EXPECT_EQ(text->geometry(), c.messageRect);
            auto* confirm = control<ImageButton>(dialog, "confirmButton");
            auto* cancel = control<ImageButton>(dialog, "cancelButton");
            EXPECT_EQ(confirm->text(), QStringLiteral("OK"));
            EXPECT_EQ(cancel->text(), QStringLiteral("Cancel"));
            EXPECT_EQ(confirm->Scheme(), ImageButton::ColorScheme::Blue);
            EXPECT_EQ(cancel->Scheme(), ImageButton::ColorScheme::Grey);
            const QImage shot = Grab(&dialog);
            // Compared with `showIcon` instead of expecting true, so the iconless row also proves
            // that the warning colour is absent from the icon's place.
            EXPECT_EQ(HasColor(shot, QColor(0xE5, 0x48, 0x4D), EdgeRect(20, 60, 54, 93), 6), c.showIcon);
            dialog.close();
        });
    }
}

TEST(ConfirmDialog, CustomTitleAndButtonTexts)
{
    QWidget owner;
    ConfirmDialog question(&owner);
    question.SetTitle(QStringLiteral("Verify Fingerprint"));
    question.SetButtonTexts(QStringLiteral("Continue"), QStringLiteral("Cancel"));
    runModal(question, [&](QDialog& dialog) {
        EXPECT_EQ(control<ColorLabel>(dialog, "titleLabel")->text(), QStringLiteral("Verify Fingerprint"));
        EXPECT_EQ(control<ImageButton>(dialog, "confirmButton")->text(), QStringLiteral("Continue"));
        dialog.close();
    });
}

TEST(MessageDialogs, ArePlacedRelativeToTheirAnchor)
{
    QWidget owner;
    owner.setGeometry(120, 80, 400, 600);
    // The owner is shown before its frame is read, since the frame's size is only known for a
    // window that has been shown.
    owner.show();
    // The owner's rectangle on the screen, frame included.
    const QPoint besideOwner = owner.frameGeometry().topLeft() + QPoint(300, 200);
    // Both dialogs open 300 to the right of and 200 below the top left corner of their reference
    // rectangle. The anchor at (10, 20) therefore gives (310, 220). An anchor lacking either width
    // or height is ignored and the owner's frame is used.
    struct Case
    {
        const char* name;
        QRect anchor; // as (left, top) and size; empty area means "no anchor"
        QPoint expected;
    };
    const Case cases[] = {
        {"no anchor: the owner window", QRect(), besideOwner},
        {"anchor", QRect(10, 20, 500, 400), QPoint(310, 220)},
        {"anchor without width", QRect(10, 20, 0, 400), besideOwner},
        {"anchor without height", QRect(10, 20, 500, 0), besideOwner},
    };
    for (const Case& c : cases) {
        MessageDialog message(&owner);
        ConfirmDialog question(&owner);
        // isNull() is true only when width and height are both zero. The anchors lacking just one
        // of them are therefore still passed on, and it is the dialog that has to fall back to the
        // owner.
        if (!c.anchor.isNull()) {
            message.SetAnchorRect(c.anchor);
            question.SetAnchorRect(c.anchor);
        }
        for (QDialog* dialog : std::initializer_list<QDialog*>{&message, &question}) {
            runModal(*dialog, [&](QDialog& open) {
                EXPECT_EQ(open.pos(), c.expected) << c.name;
                open.close();
            });
        }
    }
}

TEST(KeepInside, MovesAWindowBackOntoTheScreenOnlyWhenItWouldLeaveIt)
{
    const QRect screen(0, 0, 1280, 800);
    const QSize size(400, 200);
    struct Case
    {
        QPoint wanted;
        QPoint expected;
    };
    // A 400 x 200 window fits on a 1280 x 800 screen up to left 880 and top 600. A position on
    // that limit is kept, and each axis is corrected on its own: (1249, 100) becomes (880, 100),
    // with the top unchanged.
    const Case cases[] = {
        {{100, 100}, {100, 100}}, {{880, 600}, {880, 600}},  {{1249, 100}, {880, 100}},
        {{100, 790}, {100, 600}}, {{1300, 900}, {880, 600}}, {{-50, -20}, {0, 0}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(KeepInside(c.wanted, size, screen), c.expected) << c.wanted.x() << "," << c.wanted.y();
    }
    // A screen that does not start at the origin, and a window larger than it.
    EXPECT_EQ(KeepInside({3000, 0}, size, QRect(1280, 24, 1920, 1056)), QPoint(2800, 24));
    // Aligning the right edge would put the left one at 1280 - 2000 = -720. The top left corner
    // takes precedence, so the window starts at the screen's origin.
    EXPECT_EQ(KeepInside({500, 500}, QSize(2000, 1200), screen), QPoint(0, 0));
}

TEST(MessageDialogs, NearTheScreensEdgeStayOnTheScreen)
{
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    QWidget owner;
    // The owner starts about 150 pixels from the bottom right corner. With the usual offset of
    // (300, 200) the dialogs would open beyond the screen, so this passes only if the position is
    // corrected.
    owner.setGeometry(available.right() - 150, available.bottom() - 150, 300, 300);
    owner.show();
    MessageDialog message(&owner);
    ConfirmDialog question(&owner);
    for (QDialog* dialog : std::initializer_list<QDialog*>{&message, &question}) {
        runModal(*dialog, [&](QDialog& open) {
            // The frame is compared and not only the contents, so a title bar or border may not
            // leave the screen either.
            EXPECT_TRUE(available.contains(open.frameGeometry()))
                << testing::PrintToString(open.frameGeometry()) << " on "
                << testing::PrintToString(available);
            open.close();
        });
    }
}

// A press, a move and a release on `target`, with the given global positions.
void drag(QWidget* target, const QPoint& local, const QPoint& fromGlobal, const QPoint& toGlobal)
{
    // The event carries both the button that changed and the buttons held afterwards. A press
    // reports left for both, the move has no changed button but left still held, and the release
    // has left changed and none held. Drag code may look at either.
    QMouseEvent press(QEvent::MouseButtonPress, local, fromGlobal, Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    // sendEvent delivers directly and returns after the handler has run. The target receives the
    // event whatever widget lies under the pointer, and the position can be checked right after
    // the drag.
    QApplication::sendEvent(target, &press);
    QMouseEvent move(QEvent::MouseMove, local + (toGlobal - fromGlobal), toGlobal, Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &move);
    QMouseEvent release(QEvent::MouseButtonRelease, local + (toGlobal - fromGlobal), toGlobal, Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(target, &release);
}

TEST(SkinnedDialog, ModalDialogIsDraggedByItsTopStripOnly)
{
    struct Case
    {
        int pressY;
        bool moves;
    };
    // The strip is the top 48 rows: 47 is the last that drags and 48 the first that does not.
    for (const Case& c : {Case{0, true}, Case{20, true}, Case{47, true}, Case{48, false}, Case{120, false}}) {
        SkinnedDialog dialog(nullptr);
        dialog.setGeometry(200, 150, 450, 350);
        dialog.show();
        const QPoint local(100, c.pressY);
        const QPoint global = dialog.mapToGlobal(local);
        // The pointer moves by (-40, 25), so a dialog at (200, 150) that follows it ends at (160,
        // 175).
        drag(&dialog, local, global, global + QPoint(-40, 25));
        EXPECT_EQ(dialog.pos(), c.moves ? QPoint(160, 175) : QPoint(200, 150)) << c.pressY;
    }
}

TEST(SkinnedDialog, APressOnAControlInTheStripDoesNotDrag)
{
    SkinnedDialog dialog(nullptr);
    dialog.setGeometry(200, 150, 450, 350);
    auto* back = new ImageButton(QStringLiteral("< Back"), &dialog);
    back->setGeometry(10, 5, 80, 30);
    dialog.show();
    // The press lands at (30, 15) in dialog coordinates, where the bare strip would start a drag.
    // The button receives it instead, and the dialog must stay where it is.
    drag(back, QPoint(20, 10), back->mapToGlobal(QPoint(20, 10)), back->mapToGlobal(QPoint(80, 60)));
    EXPECT_EQ(dialog.pos(), QPoint(200, 150));
}

TEST(SkinnedPage, TakesEnterAsAClickOfTheFocusedButtonAndIgnoresEscape)
{
    QWidget container;
    SkinnedPage page(&container);
    // Unlike the dialogs, a page is embedded in its container and is not a window of its own.
    EXPECT_FALSE(page.isWindow());
    EXPECT_EQ(page.size(), QSize(500, 450));

    auto* button = new ImageButton(QStringLiteral("Continue"), &page);
    int clicks = 0;
    QObject::connect(button, &QAbstractButton::clicked, [&] { ++clicks; });
    // The container has to be shown as well, because a child counts as visible only when its
    // parents are. The check after Escape relies on that.
    container.show();
    page.show();

    button->setFocus();
    QTest::keyClick(button, Qt::Key_Return);
    EXPECT_EQ(clicks, 1);
    QTest::keyClick(button, Qt::Key_Enter);
    EXPECT_EQ(clicks, 2);
    // With the button disabled, Return goes to the page itself. The count must stay at 2, so the
    // page may not click a button the user could not press.
    button->setEnabled(false);
    QTest::keyClick(&page, Qt::Key_Return);
    EXPECT_EQ(clicks, 2);

    QTest::keyClick(&page, Qt::Key_Escape);
    EXPECT_TRUE(page.isVisible());
}

TEST(MessageDialogs, TestAnswersEndTheNextRunsInOrderWithoutShowingThem)
{
    QWidget owner;
    // The answers are queued in static state shared by the dialogs, not tied to an instance, and
    // are used up in order: the first run takes Rejected, the second Accepted. An answer left over
    // would end a run in a later test, so queue only as many as there are runs.
    MessageDialogBase::SetNextAnswer(QDialog::Rejected);
    MessageDialogBase::SetNextAnswer(QDialog::Accepted);
    ConfirmDialog question(&owner);
    question.SetMessage(QStringLiteral("You will delete this account,continue?"));
    MessageDialog message(&owner);
    message.SetTitle(QStringLiteral("Error"));
    message.SetMessage(QStringLiteral("PIN invalid!"));

    // Plain exec() is enough here, because a queued answer makes it return without waiting for
    // anyone.
    EXPECT_EQ(question.exec(), QDialog::Rejected);
    EXPECT_EQ(message.exec(), QDialog::Accepted);
    EXPECT_FALSE(question.isVisible());
    // TakeAnswered() hands over the record and empties it, which is why the second call below
    // returns nothing.
    const QList<MessageDialogBase::Answered> answered = MessageDialogBase::TakeAnswered();
    // An ASSERT, since the lines below index both entries.
    ASSERT_EQ(answered.size(), 2);
    EXPECT_EQ(answered[0].title, QStringLiteral("Warning"));
    EXPECT_EQ(answered[0].message, QStringLiteral("You will delete this account,continue?"));
    EXPECT_EQ(answered[1].title, QStringLiteral("Error"));
    EXPECT_EQ(answered[1].message, QStringLiteral("PIN invalid!"));
    EXPECT_TRUE(MessageDialogBase::TakeAnswered().isEmpty());

    // Once the answers are used up the dialog runs for a user again.
    EXPECT_EQ(runModal(message, [](QDialog& open) { open.close(); }), QDialog::Rejected);
    // Only runs ended by a queued answer are recorded; a run closed by the user leaves no entry.
    EXPECT_TRUE(MessageDialogBase::TakeAnswered().isEmpty());
}

TEST(CopyToClipboard, PlacesTextAndLeavesTheClipboardAloneForAnEmptyOne)
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    // Known starting content, so the first rows can show that an empty text does not clear the
    // clipboard.
    clipboard->setText(QStringLiteral("previous"));
    struct Case
    {
        QString text;
        int result;
        QString onClipboard;
    };
    // The rows build on each other, so their order matters: the fourth expects the "123456" that
    // the third one placed. A null and an empty string are treated alike, returning 0 and changing
    // nothing. The last row must copy something, because the hint is read from the clipboard after
    // the loop.
    const Case cases[] = {
        {QString(), 0, QStringLiteral("previous")},
        {QStringLiteral(""), 0, QStringLiteral("previous")},
        {QStringLiteral("123456"), 1, QStringLiteral("123456")},
        {QStringLiteral(""), 0, QStringLiteral("123456")},
        {QStringLiteral("12345678"), 1, QStringLiteral("12345678")},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CopyToClipboard(c.text), c.result) << c.text.toStdString();
        EXPECT_EQ(clipboard->text(), c.onClipboard) << c.text.toStdString();
    }
    // A copied code is marked so that clipboard histories skip it.
    EXPECT_EQ(clipboard->mimeData()->data(QLatin1String(kSensitiveClipboardHint)),
              QByteArrayLiteral("secret"));
}

} // namespace
