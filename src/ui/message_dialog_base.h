// What the one- and two-button message dialogs share: anchor, placement, size and frame.
#pragma once

#include "ui/skinned_dialog.h"

class MessageDialogBase : public SkinnedDialog
{
    Q_OBJECT
public:
    // The dialog is placed 300 pixels right of and 200 below the anchor's top-left corner;
    // an anchor without area means the owner window's rectangle.
    void SetAnchorRect(int left, int top, int right, int bottom);
    void SetAnchorRect(const QRect& rect);

protected:
    MessageDialogBase(int templateId, QWidget* owner, const QSize& fixedSize);

    void OnInitDialog() override;
    void paintEvent(QPaintEvent* event) override;

    static constexpr QColor kTextGrey{100, 100, 100};

private:
    QRect m_anchor; // (left, top) and (right, bottom) as given, right and bottom exclusive
    QSize m_fixedSize;
};
