// "advanced settings": the account type, algorithm, period and digits of a new account.
#pragma once

#include "ui/skinned_dialog.h"

class OptionComboBox;

// Constructed with the add dialog's four values and handing back four values in the same
// representation: isTotp 1 or 0, algorithm 1 (SHA1) or 2 (SHA256), period 30 or 60 (1 for an
// event-based account), digits 6 or 8. Accepted only through its close mark; a close request
// leaves the values as they were, save the event-based period. Its lists are found by object
// name: typeList, algorithmList, periodList and digitsList.
class AdvancedSettingsDialog : public SkinnedDialog
{
    Q_OBJECT

public:
    AdvancedSettingsDialog(int isTotp, int algorithm, int period, int digits, QWidget* parent);

    int IsTotp() const { return m_isTotp; }
    int Algorithm() const { return m_algorithm; }
    int Period() const { return m_period; }
    int Digits() const { return m_digits; }

    // Where the close mark is drawn, in the dialog's own coordinates.
    QRect CloseMarkRect() const;

protected:
    bool IsDragArea(const QPoint& pos) const override;
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    // A list (object name `name` + "List") under its caption `label` (`name` + "Label"), the
    // caption's top at `top`; screen readers call the list by the caption.
    OptionComboBox* AddList(const QString& name, const QString& label, const QStringList& entries, int top);
    void TypeChanged(int typeIndex);
    void AcceptFromLists();
    void SetCloseMarkHovered(bool hovered);

    int m_isTotp;
    int m_algorithm;
    int m_period;
    int m_digits;
    bool m_closeMarkHovered = false;
    OptionComboBox* m_type = nullptr;
    OptionComboBox* m_algorithmList = nullptr;
    OptionComboBox* m_periodList = nullptr;
    OptionComboBox* m_digitsList = nullptr;
};
