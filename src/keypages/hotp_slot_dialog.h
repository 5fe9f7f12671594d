// The HOTP slot dialog: a Base32 secret (typed or from the key's random source), 6 or 8
// digits and whether Enter follows the typed code, written to the key's slot.
#pragma once

#include "keypages/manage_device.h"
#include "keyservice/key_service.h"
#include "ui/message_dialog.h"
#include "ui/skinned_dialog.h"

#include <QPointer>

#include <memory>

class DeviceSession;
class ImageButton;
class PictureToggle;
class QLineEdit;

class HotpSlotDialog : public SkinnedDialog
{
    Q_OBJECT
public:
    static constexpr const char* kHint = "Base32 encoded";

    // Its device calls go through service, which runs device's operations.
    HotpSlotDialog(DeviceSession& session, KeyService& service, std::shared_ptr<ManageDevice> device,
                   QWidget* parent);
    ~HotpSlotDialog() override;

    int Digits() const { return m_digits; }
    bool AutoEnter() const { return m_autoEnter; }
    bool PlaceholderShown() const { return m_placeholderShown; }
    // The message the dialog shows, if any.
    SkinnedDialog* OpenMessage() const { return m_openMessage; }

    void OnGenerate();
    void OnWrite();
    // From asking the key to its answer: the dialog is disabled and refuses another.
    bool RequestRunning() const { return m_requestRunning; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void ShowHint();
    void ShowTypedText(const QString& text);
    void SelectDigits(int digits);
    int ShowMessage(SkinnedDialog& message);
    void Tell(const QString& title, const QString& message, MessageIcon icon);
    void OnWritten(int result, DeviceHandle asked);
    // Asks the service to run work; answer runs on the dialog, dropped with it.
    template <typename Result>
    void Request(std::function<Result(DeviceHandle)> work, std::function<void(Result)> answer);
    void BeginRequest();
    void EndRequest();

    DeviceSession& m_session;
    KeyService& m_service;
    std::shared_ptr<ManageDevice> m_device;
    bool m_requestRunning = false;
    QPointer<QWidget> m_focusBeforeRequest;
    int m_digits = 6;
    bool m_autoEnter = true;
    bool m_placeholderShown = true;
    QPointer<SkinnedDialog> m_openMessage;
    QLineEdit* m_secret;
    PictureToggle* m_six;
    PictureToggle* m_eight;
    PictureToggle* m_option;
};
