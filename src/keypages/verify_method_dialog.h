// Asks whether to verify with the PIN or with a fingerprint.
#pragma once

#include "ui/skinned_dialog.h"

class CloseMark;

class VerifyMethodDialog : public SkinnedDialog
{
    Q_OBJECT
public:
    // What exec() returns: the method chosen, or Cancelled when the dialog closed without one.
    enum class Choice
    {
        Cancelled = QDialog::Rejected,
        Pin = QDialog::Accepted + 1,
        Fingerprint,
    };

    explicit VerifyMethodDialog(QWidget* parent);

protected:
    bool IsDragArea(const QPoint& pos) const override;
    void paintEvent(QPaintEvent* event) override;

private:
    CloseMark* m_closeMark;
};
