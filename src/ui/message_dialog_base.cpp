#include "ui/message_dialog_base.h"

#include "ui/dialog_placement.h"

#include <QPainter>

#include <deque>
#include <utility>

namespace {

// Where the dialog opens relative to its anchor's top-left corner.
constexpr QPoint kOffsetFromAnchor(300, 200);

const QColor kFrameColor(213, 219, 225);

// Message dialogs only ever run on the GUI thread, so the test answers need no lock.
std::deque<int>& nextAnswers()
{
    static std::deque<int> answers;
    return answers;
}

QList<MessageDialogBase::Answered>& answered()
{
    static QList<MessageDialogBase::Answered> record;
    return record;
}

} // namespace

MessageDialogBase::MessageDialogBase(QWidget* owner, const QSize& fixedSize) : SkinnedDialog(owner)
{
    setFixedSize(fixedSize);
    SetAnchorRect(QRect());
}

void MessageDialogBase::SetNextAnswer(int result)
{
    nextAnswers().push_back(result);
}

QList<MessageDialogBase::Answered> MessageDialogBase::TakeAnswered()
{
    nextAnswers().clear();
    return std::exchange(answered(), {});
}

void MessageDialogBase::SetAnchorRect(const QRect& rect)
{
    QRect anchor = rect;
    if (anchor.isEmpty()) {
        const QWidget* owner = parentWidget() != nullptr ? parentWidget()->window() : nullptr;
        anchor = owner != nullptr ? owner->frameGeometry() : QRect();
    }
    // The dialog has no frame of its own, so the anchor needs no growing for one.
    PlaceDialog(this, anchor.topLeft() + kOffsetFromAnchor);
}

int MessageDialogBase::exec()
{
    if (nextAnswers().empty()) {
        return SkinnedDialog::exec();
    }
    const int result = nextAnswers().front();
    nextAnswers().pop_front();
    answered().append({Title(), Message()});
    setResult(result);
    return result;
}

void MessageDialogBase::paintEvent(QPaintEvent*)
{
    // A hairline keeps the white dialog apart from a white window beneath it.
    QPainter painter(this);
    painter.setPen(kFrameColor);
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}
