// Asks for the PIN to verify the user.
#pragma once

#include "MyCDialogEx.h"
#include "wiped_text.h"

class CCloseMark;
class CXColorStatic;
class QLineEdit;

class CVerifyPIN : public MyCDialogEx
{
    Q_OBJECT
public:
    static constexpr int kTemplateId = 116;
    static constexpr int kCaptionId = 1068;
    static constexpr int kPinBoxId = 1073;
    static constexpr int kOkId = 1074;
    static constexpr int kStatusId = 1041;

    explicit CVerifyPIN(QWidget* parent);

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
    CXColorStatic* m_status;
    CCloseMark* m_closeMark;
    WipedText m_pin;
};
