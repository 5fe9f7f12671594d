// What the management pages share: the key's state, the modal dialog they show, their
// messages, and Enter never acting on a page.
#pragma once

#include "keypages/manage_device.h"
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
    KeyPage(DeviceSession& session, std::shared_ptr<ManageDevice> device, QWidget* parent);

    // The key went away: the dialog the page shows ends as cancelled.
    virtual void CloseOpenDialog();
    SkinnedDialog* OpenDialog() const { return m_openDialog; }

    DeviceSession& Session() const { return m_session; }
    const std::shared_ptr<ManageDevice>& Device() const { return m_device; }

    // Runs the dialog modally as the page's open dialog; what its exec() returned.
    int RunDialog(SkinnedDialog& dialog);
    // One message dialog, run as the page's open dialog.
    void ShowMessage(const QString& title, const QString& message, MessageIcon icon);

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    DeviceSession& m_session;
    std::shared_ptr<ManageDevice> m_device;
    QPointer<SkinnedDialog> m_openDialog;
};
