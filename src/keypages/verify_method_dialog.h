// Asks whether to verify with the PIN or with a fingerprint.
#pragma once

#include "ui/skinned_dialog.h"

class CloseMark;

class VerifyMethodDialog : public SkinnedDialog
{
    Q_OBJECT
public:
    static constexpr int kTemplateId = 115;
    static constexpr int kCaptionId = 1068;
    static constexpr int kPinOptionId = 1072;
    static constexpr int kFingerprintOptionId = 1073;

    enum ChoiceValue
    {
        None = 0,
        Pin = 1,
        Fingerprint = 2,
    };

    explicit VerifyMethodDialog(QWidget* parent);

    int Choice() const { return m_choice; }

protected:
    void OnInitDialog() override;
    bool IsDragArea(const QPoint& pos) const override;
    void paintEvent(QPaintEvent* event) override;

private:
    int m_choice = None;
    CloseMark* m_closeMark;
};
