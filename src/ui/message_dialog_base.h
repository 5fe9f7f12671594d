// What the one- and two-button message dialogs share: anchor, placement, size, frame, and the
// answers tests give in place of a user.
#pragma once

#include "ui/skinned_dialog.h"

#include <QList>

class MessageDialogBase : public SkinnedDialog
{
    Q_OBJECT
public:
    // What an answered dialog would have shown.
    struct Answered
    {
        QString title;
        QString message;
    };

    // For tests: the next exec() of any message dialog returns `result` at once, without
    // showing the dialog, and records what it would have shown. Answers queue in order.
    static void SetNextAnswer(int result);
    // The dialogs answered since the last call, oldest first; clears the record and any
    // answer not yet used.
    static QList<Answered> TakeAnswered();

    // The dialog is placed 300 pixels right of and 200 below the anchor's top-left corner; an
    // anchor without area (the default) means the owner window's rectangle.
    void SetAnchorRect(const QRect& rect);

    int exec() override;

protected:
    MessageDialogBase(QWidget* owner, const QSize& fixedSize);

    virtual QString Title() const = 0;
    virtual QString Message() const = 0;

    void paintEvent(QPaintEvent* event) override;

    static constexpr QColor kTextGrey{100, 100, 100};
};
