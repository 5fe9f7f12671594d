// The dialog base, the message dialogs and the clipboard routine.
#include "image_probe.h"
#include "qt_printers.h"
#include "ui/clipboard.h"
#include "ui/confirm_dialog.h"
#include "ui/dialog_placement.h"
#include "ui/message_dialog.h"
#include "ui/skinned_dialog.h"
#include "ui/widgets/color_label.h"
#include "ui/widgets/image_button.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>

namespace {

constexpr int kNeverEnded = -99;

// Runs the dialog modally; `whileOpen` runs inside the modal run, once the dialog is shown.
// A dialog that is still open afterwards is ended with kNeverEnded, so a fault fails the test
// instead of hanging it.
int runModal(SkinnedDialog& dialog, const std::function<void(SkinnedDialog&)>& whileOpen)
{
    auto running = std::make_shared<bool>(true);
    QTimer::singleShot(0, &dialog, [&dialog, whileOpen, running] {
        whileOpen(dialog);
        QTimer::singleShot(0, &dialog, [&dialog, running] {
            if (*running && dialog.isVisible()) {
                dialog.EndDialog(kNeverEnded);
            }
        });
    });
    const int result = dialog.DoModal();
    *running = false;
    return result;
}

template <typename T>
T* control(SkinnedDialog& dialog, int controlId)
{
    return dynamic_cast<T*>(dialog.GetDlgItem(controlId));
}

// Sends a key to the focused control, letting it travel up to the dialog as typing would.
void pressKey(QWidget* focus, Qt::Key key)
{
    focus->setFocus();
    QTest::keyClick(focus, key);
}

enum class Action
{
    ClickFirstButton,
    ClickSecondButton,
    RequestClose,
    WindowClose,
    EnterOnFirstButton,
    EscapeOnFirstButton,
    EnterOnDialog,
    EscapeOnDialog,
};

struct ActionCase
{
    const char* name;
    Action action;
    int messageDialogResult; // MessageDialog has one button
    int confirmDialogResult;
};

const ActionCase kActions[] = {
    {"first button", Action::ClickFirstButton, 1, 1},
    {"second button", Action::ClickSecondButton, kNeverEnded, 2},
    {"close request from the page", Action::RequestClose, 2, 2},
    {"window closed (Alt+F4)", Action::WindowClose, 2, 2},
    {"Enter on the focused button", Action::EnterOnFirstButton, kNeverEnded, kNeverEnded},
    {"Escape on the focused button", Action::EscapeOnFirstButton, kNeverEnded, kNeverEnded},
    {"Enter on the dialog", Action::EnterOnDialog, kNeverEnded, kNeverEnded},
    {"Escape on the dialog", Action::EscapeOnDialog, kNeverEnded, kNeverEnded},
};

void perform(SkinnedDialog& dialog, Action action, QAbstractButton* first, QAbstractButton* second)
{
    switch (action) {
    case Action::ClickFirstButton:
        QTest::mouseClick(first, Qt::LeftButton);
        break;
    case Action::ClickSecondButton:
        if (second) {
            QTest::mouseClick(second, Qt::LeftButton);
        }
        break;
    case Action::RequestClose:
        dialog.RequestClose();
        break;
    case Action::WindowClose:
        dialog.close();
        break;
    case Action::EnterOnFirstButton:
        pressKey(first, Qt::Key_Return);
        break;
    case Action::EscapeOnFirstButton:
        pressKey(first, Qt::Key_Escape);
        break;
    case Action::EnterOnDialog:
        QTest::keyClick(&dialog, Qt::Key_Enter);
        break;
    case Action::EscapeOnDialog:
        QTest::keyClick(&dialog, Qt::Key_Escape);
        break;
    }
}

TEST(MessageDialog, EndsWithOneForItsButtonAndTwoWhenClosedOtherwise)
{
    for (const ActionCase& c : kActions) {
        QWidget owner;
        MessageDialog message(&owner);
        message.SetTitle(QStringLiteral("Set PIN"));
        const int result = runModal(message, [&](SkinnedDialog& dialog) {
            perform(dialog, c.action, control<ImageButton>(dialog, MessageDialog::kButtonId), nullptr);
        });
        EXPECT_EQ(result, c.messageDialogResult) << c.name;
    }
}

TEST(ConfirmDialog, EndsWithOneOnlyWhenConfirmed)
{
    for (const ActionCase& c : kActions) {
        QWidget owner;
        ConfirmDialog question(&owner);
        const int result = runModal(question, [&](SkinnedDialog& dialog) {
            perform(dialog, c.action, control<ImageButton>(dialog, ConfirmDialog::kConfirmId),
                    control<ImageButton>(dialog, ConfirmDialog::kCancelId));
        });
        EXPECT_EQ(result, c.confirmDialogResult) << c.name;
    }
}

TEST(MessageDialog, ShowsItsTextsAndPicture)
{
    struct Case
    {
        int iconKind;
        QRect iconArea;
        QColor pictureColour;
    };
    const Case cases[] = {
        {0, SkinnedDialog::EdgeRect(20, 50, 89, 107), QColor(0x22, 0xB2, 0x6B)},
        {1, SkinnedDialog::EdgeRect(25, 55, 59, 88), QColor(0xE5, 0x48, 0x4D)},
        {7, SkinnedDialog::EdgeRect(25, 55, 59, 88), QColor(0xE5, 0x48, 0x4D)},
    };
    for (const Case& c : cases) {
        QWidget owner;
        MessageDialog message(&owner);
        message.SetTitle(QStringLiteral("Error"));
        message.SetMessage(QStringLiteral("PIN invalid!"));
        message.SetIconKind(c.iconKind);
        runModal(message, [&](SkinnedDialog& dialog) {
            EXPECT_EQ(dialog.size(), QSize(353, 176));
            EXPECT_EQ(control<ColorLabel>(dialog, MessageDialog::kTitleId)->text(), QStringLiteral("Error"));
            auto* text = control<ColorLabel>(dialog, MessageDialog::kMessageId);
            EXPECT_EQ(text->text(), QStringLiteral("PIN invalid!"));
            EXPECT_EQ(text->LabelColor(), QColor(100, 100, 100));
            auto* button = control<ImageButton>(dialog, MessageDialog::kButtonId);
            EXPECT_EQ(button->text(), QStringLiteral("OK"));
            EXPECT_TRUE(button->isVisible());
            EXPECT_EQ(button->geometry(), SkinnedDialog::EdgeRect(230, 120, 325, 155));
            auto* iconArea = dialog.GetDlgItem(MessageDialog::kIconAreaId);
            EXPECT_EQ(iconArea->geometry(), c.iconArea) << c.iconKind;

            const QImage shot = Grab(&dialog);
            EXPECT_TRUE(HasColor(shot, c.pictureColour, c.iconArea, 6)) << c.iconKind;
            EXPECT_FALSE(HasColor(shot, c.pictureColour, QRect(c.iconArea.right() + 1, 0, 400, 200), 6))
                << c.iconKind;
            dialog.RequestClose();
        });
    }
}

TEST(ConfirmDialog, DefaultsAndTheIconlessLook)
{
    struct Case
    {
        int showIcon;
        QColor titleColour;
        QRect messageRect;
        bool warningDrawn;
    };
    const Case cases[] = {
        {1, QColor(100, 100, 100), SkinnedDialog::EdgeRect(70, 50, 370, 150), true},
        {0, QColor(0, 162, 233), SkinnedDialog::EdgeRect(20, 50, 370, 150), false},
    };
    for (const Case& c : cases) {
        QWidget owner;
        ConfirmDialog question(&owner);
        question.SetMessage(QStringLiteral("You will delete this account,continue?"));
        question.SetShowIcon(c.showIcon);
        runModal(question, [&](SkinnedDialog& dialog) {
            EXPECT_EQ(dialog.size(), QSize(380, 202));
            auto* title = control<ColorLabel>(dialog, ConfirmDialog::kTitleId);
            EXPECT_EQ(title->text(), QStringLiteral("Warning"));
            EXPECT_EQ(title->LabelColor(), c.titleColour);
            auto* text = control<ColorLabel>(dialog, ConfirmDialog::kMessageId);
            EXPECT_EQ(text->text(), QStringLiteral("You will delete this account,continue?"));
            EXPECT_EQ(text->geometry(), c.messageRect);
            auto* confirm = control<ImageButton>(dialog, ConfirmDialog::kConfirmId);
            auto* cancel = control<ImageButton>(dialog, ConfirmDialog::kCancelId);
            EXPECT_EQ(confirm->text(), QStringLiteral("OK"));
            EXPECT_EQ(cancel->text(), QStringLiteral("Cancel"));
            EXPECT_EQ(confirm->Scheme(), 0);
            EXPECT_EQ(cancel->Scheme(), 4);
            const QImage shot = Grab(&dialog);
            EXPECT_EQ(HasColor(shot, QColor(0xE5, 0x48, 0x4D), SkinnedDialog::EdgeRect(20, 60, 54, 93), 6),
                      c.warningDrawn);
            dialog.RequestClose();
        });
    }
}

TEST(ConfirmDialog, CustomTitleAndButtonTexts)
{
    QWidget owner;
    ConfirmDialog question(&owner);
    question.SetTitle(QStringLiteral("Verify Fingerprint"));
    question.SetButtonTexts(QStringLiteral("Continue"), QStringLiteral("Cancel"));
    runModal(question, [&](SkinnedDialog& dialog) {
        EXPECT_EQ(control<ColorLabel>(dialog, ConfirmDialog::kTitleId)->text(),
                  QStringLiteral("Verify Fingerprint"));
        EXPECT_EQ(control<ImageButton>(dialog, ConfirmDialog::kConfirmId)->text(),
                  QStringLiteral("Continue"));
        dialog.RequestClose();
    });
}

TEST(MessageDialogs, ArePlacedRelativeToTheirAnchor)
{
    QWidget owner;
    owner.setGeometry(120, 80, 400, 600);
    owner.show();
    // The owner's rectangle on the screen, frame included.
    const QPoint besideOwner = owner.frameGeometry().topLeft() + QPoint(300, 200);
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
        if (!c.anchor.isNull()) {
            message.SetAnchorRect(c.anchor.left(), c.anchor.top(), c.anchor.left() + c.anchor.width(),
                                  c.anchor.top() + c.anchor.height());
            question.SetAnchorRect(c.anchor);
        }
        for (SkinnedDialog* dialog : std::initializer_list<SkinnedDialog*>{&message, &question}) {
            runModal(*dialog, [&](SkinnedDialog& open) {
                EXPECT_EQ(open.pos(), c.expected) << c.name;
                open.RequestClose();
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
    const Case cases[] = {
        {{100, 100}, {100, 100}}, {{880, 600}, {880, 600}},  {{1249, 100}, {880, 100}},
        {{100, 790}, {100, 600}}, {{1300, 900}, {880, 600}}, {{-50, -20}, {0, 0}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(KeepInside(c.wanted, size, screen), c.expected) << c.wanted.x() << "," << c.wanted.y();
    }
    // A screen that does not start at the origin, and a window larger than it.
    EXPECT_EQ(KeepInside({3000, 0}, size, QRect(1280, 24, 1920, 1056)), QPoint(2800, 24));
    EXPECT_EQ(KeepInside({500, 500}, QSize(2000, 1200), screen), QPoint(0, 0));
}

TEST(MessageDialogs, NearTheScreensEdgeStayOnTheScreen)
{
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    QWidget owner;
    owner.setGeometry(available.right() - 150, available.bottom() - 150, 300, 300);
    owner.show();
    MessageDialog message(&owner);
    ConfirmDialog question(&owner);
    for (SkinnedDialog* dialog : std::initializer_list<SkinnedDialog*>{&message, &question}) {
        runModal(*dialog, [&](SkinnedDialog& open) {
            EXPECT_TRUE(available.contains(open.frameGeometry()))
                << testing::PrintToString(open.frameGeometry()) << " on "
                << testing::PrintToString(available);
            open.RequestClose();
        });
    }
}

// A press, a move and a release on `target`, with the given global positions.
void drag(QWidget* target, const QPoint& local, const QPoint& fromGlobal, const QPoint& toGlobal)
{
    QMouseEvent press(QEvent::MouseButtonPress, local, fromGlobal, Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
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
    for (const Case& c : {Case{0, true}, Case{20, true}, Case{47, true}, Case{48, false}, Case{120, false}}) {
        SkinnedDialog dialog(119, nullptr);
        dialog.setGeometry(200, 150, 450, 350);
        dialog.show();
        const QPoint local(100, c.pressY);
        const QPoint global = dialog.mapToGlobal(local);
        drag(&dialog, local, global, global + QPoint(-40, 25));
        EXPECT_EQ(dialog.pos(), c.moves ? QPoint(160, 175) : QPoint(200, 150)) << c.pressY;
    }
}

TEST(SkinnedDialog, APressOnAControlInTheStripDoesNotDrag)
{
    SkinnedDialog dialog(119, nullptr);
    dialog.setGeometry(200, 150, 450, 350);
    auto* back = new ImageButton(QStringLiteral("< Back"), &dialog);
    back->setGeometry(10, 5, 80, 30);
    dialog.show();
    drag(back, QPoint(20, 10), back->mapToGlobal(QPoint(20, 10)), back->mapToGlobal(QPoint(80, 60)));
    EXPECT_EQ(dialog.pos(), QPoint(200, 150));
}

TEST(SkinnedDialog, PageTakesEnterAsAClickOfTheFocusedButtonAndIgnoresEscape)
{
    QWidget container;
    SkinnedDialog page(118, &container, SkinnedDialog::Kind::Page);
    page.Create();
    EXPECT_FALSE(page.isWindow());
    EXPECT_EQ(page.size(), QSize(500, 450));

    auto* button = new ImageButton(QStringLiteral("Continue"), &page);
    SkinnedDialog::SetControlId(button, 1110);
    int clicks = 0;
    QObject::connect(button, &QAbstractButton::clicked, [&] { ++clicks; });
    container.show();
    page.show();
    EXPECT_EQ(page.GetDlgItem(1110), button);
    EXPECT_EQ(page.GetDlgItem(1111), nullptr);

    button->setFocus();
    QTest::keyClick(button, Qt::Key_Return);
    EXPECT_EQ(clicks, 1);
    QTest::keyClick(button, Qt::Key_Enter);
    EXPECT_EQ(clicks, 2);
    button->setEnabled(false);
    QTest::keyClick(&page, Qt::Key_Return);
    EXPECT_EQ(clicks, 2);

    QTest::keyClick(&page, Qt::Key_Escape);
    EXPECT_TRUE(page.isVisible());
}

TEST(SkinnedDialog, DoModalInitialisesOnceAndReturnsTheEndCode)
{
    struct CountingDialog : SkinnedDialog
    {
        CountingDialog() : SkinnedDialog(120, nullptr) {}
        void OnInitDialog() override { ++inits; }
        int inits = 0;
    };
    CountingDialog dialog;
    EXPECT_EQ(runModal(dialog, [](SkinnedDialog& d) { d.EndDialog(7); }), 7);
    EXPECT_EQ(runModal(dialog, [](SkinnedDialog& d) { d.accept(); }), SkinnedDialog::IDOK);
    EXPECT_EQ(runModal(dialog, [](SkinnedDialog& d) { d.reject(); }), SkinnedDialog::IDCANCEL);
    EXPECT_EQ(dialog.inits, 1);
    EXPECT_EQ(dialog.TemplateId(), 120);
}

TEST(CopyToClipboard, PlacesTextAndLeavesTheClipboardAloneForAnEmptyOne)
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->setText(QStringLiteral("previous"));
    struct Case
    {
        QString text;
        int result;
        QString onClipboard;
    };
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
}

} // namespace
