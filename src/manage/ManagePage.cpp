/*
 * Shared base of the pages: it holds the session and the device, and runs dialogs through
 * RunDialog, which remembers the open one so that CloseOpenDialog can end it.
 */
#include "ManagePage.h"

#include "CommonMsg.h"

#include <QKeyEvent>

ManagePage::ManagePage(int templateId, DeviceSession& session, std::shared_ptr<ManageDevice> device,
                       QWidget* parent)
    : MyCDialogEx(templateId, parent, Kind::Page), m_session(session), m_device(std::move(device))
{}

void ManagePage::CloseOpenDialog()
{
    if (m_openDialog) {
        m_openDialog->RequestClose();
        m_openDialog = nullptr;
    }
}

int ManagePage::RunDialog(MyCDialogEx& dialog)
{
    m_openDialog = &dialog;
    const int result = dialog.DoModal();
    // The dialog belongs to the caller and may be destroyed right after this returns, so the
    // pointer must not outlive the call.
    m_openDialog = nullptr;
    return result;
}

void ManagePage::ShowMessage(const QString& title, const QString& message, int iconKind)
{
    CCommonMsg box(this);
    box.SetTitle(title);
    box.SetMessage(message);
    box.SetIconKind(iconKind);
    RunDialog(box);
}

void ManagePage::keyPressEvent(QKeyEvent* event)
{
    // Enter never closes the page nor clicks one of its buttons.
    if (IsEnterOrEscape(event)) {
        event->accept();
        return;
    }
    MyCDialogEx::keyPressEvent(event);
}
