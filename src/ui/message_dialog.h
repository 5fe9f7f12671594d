// The one-button message dialog: a title, a message, a success or warning picture and "OK".
#pragma once

#include "ui/message_dialog_base.h"

class ColorLabel;
class ImageButton;

// Made on the caller's stack, configured, run once:
//   MessageDialog msg(this); msg.SetTitle("Error"); msg.SetMessage("..."); msg.SetIconKind(1);
//   msg.DoModal();  // 1 for OK, 2 when closed otherwise
class MessageDialog : public MessageDialogBase
{
    Q_OBJECT
public:
    explicit MessageDialog(QWidget* owner);

    void SetTitle(const QString& title);
    void SetMessage(const QString& message);
    // 0 shows the success mark, any other value the warning sign.
    void SetIconKind(int iconKind);

    static constexpr int kButtonId = 1056;
    static constexpr int kTitleId = 1058;
    static constexpr int kMessageId = 1059;
    static constexpr int kIconAreaId = 1065;

protected:
    void OnInitDialog() override;
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_title;
    QString m_message;
    int m_iconKind = 0;
    ImageButton* m_okButton;
    ColorLabel* m_titleLabel;
    ColorLabel* m_messageLabel;
    ColorLabel* m_iconArea;
};
