// The one-button message dialog: a title, a message, a success or warning picture and "OK".
#pragma once

#include "ui/message_dialog_base.h"

class ColorLabel;
class ImageButton;

enum class MessageIcon
{
    Success,
    Warning,
};

// MessageDialog::Inform(this, "Error", "Set PIN failed!", MessageIcon::Warning);
class MessageDialog : public MessageDialogBase
{
    Q_OBJECT
public:
    explicit MessageDialog(QWidget* owner);

    // Shows the message and waits for "OK" (or the window's close).
    static void Inform(QWidget* owner, const QString& title, const QString& message, MessageIcon icon);

    void SetTitle(const QString& title);
    void SetMessage(const QString& message);
    void SetIcon(MessageIcon icon);

protected:
    QString Title() const override;
    QString Message() const override;
    void paintEvent(QPaintEvent* event) override;

private:
    MessageIcon m_icon = MessageIcon::Success;
    ImageButton* m_okButton;
    ColorLabel* m_titleLabel;
    ColorLabel* m_messageLabel;
    ColorLabel* m_iconArea;
};
