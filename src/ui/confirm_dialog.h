// The two-button confirmation dialog.
#pragma once

#include "ui/message_dialog_base.h"

class ColorLabel;
class ImageButton;

// Made on the caller's stack, configured, run once:
//   ConfirmDialog ask(this); ask.SetMessage("You will delete this account,continue?");
//   if (ask.DoModal() == SkinnedDialog::IDOK) ...  // 1 confirmed, 2 cancelled or closed
class ConfirmDialog : public MessageDialogBase
{
    Q_OBJECT
public:
    explicit ConfirmDialog(QWidget* owner);

    void SetMessage(const QString& message);
    void SetTitle(const QString& title);                                        // "Warning" by default
    void SetButtonTexts(const QString& confirmText, const QString& cancelText); // "OK", "Cancel"
    // 1 (the default) draws the warning sign and indents the message; 0 shows a blue title.
    void SetShowIcon(int showIcon);

    static constexpr int kTitleId = 1028;
    static constexpr int kMessageId = 1030;
    static constexpr int kConfirmId = 1031;
    static constexpr int kCancelId = 1032;

protected:
    void OnInitDialog() override;
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_message;
    QString m_title;
    QString m_confirmText;
    QString m_cancelText;
    int m_showIcon = 1;
    ColorLabel* m_titleLabel;
    ColorLabel* m_messageLabel;
    ImageButton* m_confirmButton;
    ImageButton* m_cancelButton;
};
