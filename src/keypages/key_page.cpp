/*
 * Gives the management pages their modal dialogs and the disabled state around a request. Request
 * in the header calls BeginRequest before the work is handed over and EndRequest before the answer
 * runs or when it is cancelled. RunDialog records the dialog for as long as its exec() lasts,
 * which lets CloseOpenDialog end it from outside.
 */
#include "keypages/key_page.h"

#include "ui/skinned_dialog.h"

#include <QKeyEvent>

KeyPage::KeyPage(DeviceSession& session, KeyService* service, std::shared_ptr<ManageDevice> device,
                 QWidget* parent)
    : SkinnedPage(parent), m_session(session), m_service(service), m_device(std::move(device))
{}

void KeyPage::BeginRequest()
{
    m_requestRunning = true;
    // Read before disabling, which takes the focus away.
    m_focusBeforeRequest = focusWidget();
    setEnabled(false);
}

void KeyPage::EndRequest()
{
    m_requestRunning = false;
    setEnabled(true);
    if (m_focusBeforeRequest) {
        m_focusBeforeRequest->setFocus();
    }
}

void KeyPage::CloseOpenDialog()
{
    if (m_openDialog) {
        m_openDialog->close();
        m_openDialog = nullptr;
    }
}

int KeyPage::RunDialog(SkinnedDialog& dialog)
{
    m_openDialog = &dialog;
    const int result = dialog.exec();
    // The dialog is usually a local of the caller, so the pointer must not outlast exec().
    m_openDialog = nullptr;
    return result;
}

void KeyPage::ShowMessage(const QString& title, const QString& message, MessageIcon icon)
{
    MessageDialog box(this);
    box.SetTitle(title);
    box.SetMessage(message);
    box.SetIcon(icon);
    RunDialog(box);
}

void KeyPage::keyPressEvent(QKeyEvent* event)
{
    // Enter never closes the page nor clicks one of its buttons.
    if (SkinnedDialog::IsEnterOrEscape(event)) {
        event->accept();
        return;
    }
    SkinnedPage::keyPressEvent(event);
}
