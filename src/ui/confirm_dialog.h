// The two-button confirmation dialog.
#pragma once

#include "ui/message_dialog_base.h"

class ColorLabel;
class ImageButton;

// ConfirmDialog ask(this);
// ask.SetMessage("You will delete this account,continue?");
// if (ask.exec() == QDialog::Accepted) ...  // rejected when cancelled or closed
class ConfirmDialog : public MessageDialogBase
{
    Q_OBJECT
public:
    explicit ConfirmDialog(QWidget* owner);

    void SetMessage(const QString& message);
    void SetTitle(const QString& title);                                        // "Warning" by default
    void SetButtonTexts(const QString& confirmText, const QString& cancelText); // "OK", "Cancel"
    // With the warning sign (the default) the message is indented; without it the title is blue.
    void SetShowIcon(bool showIcon);

protected:
    QString Title() const override;
    QString Message() const override;
    void paintEvent(QPaintEvent* event) override;

private:
    bool m_showIcon = true;
    ColorLabel* m_titleLabel;
    ColorLabel* m_messageLabel;
    ImageButton* m_confirmButton;
    ImageButton* m_cancelButton;
};
