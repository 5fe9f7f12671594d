// Asks for the PIN to verify the user.
#pragma once

#include "ui/skinned_dialog.h"
#include "ui/wiped_text.h"

class CloseMark;
class ColorLabel;
class QLineEdit;

class VerifyPinDialog : public SkinnedDialog
{
    Q_OBJECT
public:
    explicit VerifyPinDialog(QWidget* parent);

    // The accepted PIN, after OK. The caller keeps it in a WipedText.
    QString Pin() const { return m_pin.text(); }
    QString StatusText() const;

protected:
    bool IsDragArea(const QPoint& pos) const override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void Submit();

    QLineEdit* m_box;
    QWidget* m_ok;
    ColorLabel* m_status;
    CloseMark* m_closeMark;
    WipedText m_pin;
};
