// Base of the application's modal dialogs: a borderless white window, dragged by its top 48
// pixels, that Enter and Escape never close.
#pragma once

#include "ui/edge_rect.h"

#include <QDialog>

class SkinnedDialog : public QDialog
{
    Q_OBJECT
public:
    explicit SkinnedDialog(QWidget* parent);

    // Enter, the keypad's Enter or Escape: the keys windows that must not close on them swallow.
    static bool IsEnterOrEscape(const QKeyEvent* event);

protected:
    // The drag area, in the dialog's own coordinates: the top 48 pixels. Dialogs with a close
    // mark in the strip leave the mark out.
    virtual bool IsDragArea(const QPoint& pos) const;

    // Enter and Escape are ignored.
    void keyPressEvent(QKeyEvent* event) override;
};
