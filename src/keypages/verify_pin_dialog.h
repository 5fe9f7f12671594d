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
    static constexpr int kTemplateId = 116;
    static constexpr int kCaptionId = 1068;
    static constexpr int kPinBoxId = 1073;
    static constexpr int kOkId = 1074;
    static constexpr int kStatusId = 1041;

    explicit VerifyPinDialog(QWidget* parent);

    // The accepted PIN, after OK. The caller keeps it in a WipedText.
    QString Pin() const { return m_pin.text(); }
    QString StatusText() const;

protected:
    void OnInitDialog() override;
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
