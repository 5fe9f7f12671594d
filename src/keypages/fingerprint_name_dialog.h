// Asks for the display name of a fingerprint about to be enrolled.
#pragma once

#include "ui/skinned_dialog.h"

class CloseMark;
class QLineEdit;

class FingerprintNameDialog : public SkinnedDialog
{
    Q_OBJECT
public:
    // number: the new fingerprint's number in the prefilled name; maxBytes: the key's limit
    // for a name in UTF-8.
    FingerprintNameDialog(int number, int maxBytes, QWidget* parent);

    // The text accepted with "Next".
    QString Name() const { return m_name; }

protected:
    bool IsDragArea(const QPoint& pos) const override;
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void OnNext();

    QString m_name;
    QLineEdit* m_edit;
    CloseMark* m_closeMark;
};
