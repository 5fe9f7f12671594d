// What the management pages share: the key's state, the one path to it, the modal dialog they
// show, their messages, and Enter never acting on a page.
#pragma once

#include "keypages/manage_device.h"
#include "keyservice/key_service.h"
#include "ui/message_dialog.h"
#include "ui/skinned_page.h"

#include <QPointer>

#include <memory>

class DeviceSession;
class SkinnedDialog;

class KeyPage : public SkinnedPage
{
    Q_OBJECT
public:
    // service and device are null for a page that never asks the key anything.
    KeyPage(DeviceSession& session, KeyService* service, std::shared_ptr<ManageDevice> device,
            QWidget* parent);

    // The key went away: the dialog the page shows ends as cancelled.
    virtual void CloseOpenDialog();
    SkinnedDialog* OpenDialog() const { return m_openDialog; }

    DeviceSession& Session() const { return m_session; }
    KeyService& Service() const { return *m_service; }
    // The device operations, called only inside the service's requests.
    const std::shared_ptr<ManageDevice>& Device() const { return m_device; }

    // Asks the service to run work with the key and calls answer with its result on this page.
    // The page's controls are disabled until the answer came; the control that had the focus
    // gets it back. Nothing is answered when the page went first or the service stopped.
    template <typename Result>
    void Request(std::function<Result(DeviceHandle)> work, std::function<void(Result)> answer);
    bool RequestRunning() const { return m_requestRunning; }

    // Runs the dialog modally as the page's open dialog; what its exec() returned.
    int RunDialog(SkinnedDialog& dialog);
    // One message dialog, run as the page's open dialog.
    void ShowMessage(const QString& title, const QString& message, MessageIcon icon);

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void BeginRequest();
    void EndRequest();

    DeviceSession& m_session;
    KeyService* m_service;
    std::shared_ptr<ManageDevice> m_device;
    QPointer<SkinnedDialog> m_openDialog;
    QPointer<QWidget> m_focusBeforeRequest;
    bool m_requestRunning = false;
};

template <typename Result>
void KeyPage::Request(std::function<Result(DeviceHandle)> work, std::function<void(Result)> answer)
{
    BeginRequest();
    Service()
        .Ask<Result>(std::move(work))
        .then(this,
              [this, answer = std::move(answer)](const Result& result) {
                  EndRequest();
                  answer(result);
              })
        .onCanceled(this, [this] { EndRequest(); });
}
