// What the management pages share: the key's state, the modal dialog they show, their
// messages, and Enter never acting on a page.
#pragma once

#include "keypages/manage_device.h"
#include "ui/skinned_dialog.h"

#include <QPointer>

#include <memory>

class DeviceSession;

class KeyPage : public SkinnedDialog
{
    Q_OBJECT
public:
    KeyPage(int templateId, DeviceSession& session, std::shared_ptr<ManageDevice> device, QWidget* parent);

    // The key went away: the dialog the page shows ends as cancelled.
    virtual void CloseOpenDialog();
    SkinnedDialog* OpenDialog() const { return m_openDialog; }

    DeviceSession& Session() const { return m_session; }
    const std::shared_ptr<ManageDevice>& Device() const { return m_device; }

    // Runs the dialog modally as the page's open dialog.
    int RunDialog(SkinnedDialog& dialog);
    // One message dialog: iconKind 0 for success, 1 for an error.
    void ShowMessage(const QString& title, const QString& message, int iconKind);

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    DeviceSession& m_session;
    std::shared_ptr<ManageDevice> m_device;
    QPointer<SkinnedDialog> m_openDialog;
};
