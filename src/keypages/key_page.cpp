#include "keypages/key_page.h"

#include "ui/message_dialog.h"

#include <QKeyEvent>

KeyPage::KeyPage(int templateId, DeviceSession& session, std::shared_ptr<ManageDevice> device,
                 QWidget* parent)
    : SkinnedDialog(templateId, parent, Kind::Page), m_session(session), m_device(std::move(device))
{}

void KeyPage::CloseOpenDialog()
{
    if (m_openDialog) {
        m_openDialog->RequestClose();
        m_openDialog = nullptr;
    }
}

int KeyPage::RunDialog(SkinnedDialog& dialog)
{
    m_openDialog = &dialog;
    const int result = dialog.DoModal();
    m_openDialog = nullptr;
    return result;
}

void KeyPage::ShowMessage(const QString& title, const QString& message, int iconKind)
{
    MessageDialog box(this);
    box.SetTitle(title);
    box.SetMessage(message);
    box.SetIconKind(iconKind);
    RunDialog(box);
}

void KeyPage::keyPressEvent(QKeyEvent* event)
{
    // Enter never closes the page nor clicks one of its buttons.
    if (IsEnterOrEscape(event)) {
        event->accept();
        return;
    }
    SkinnedDialog::keyPressEvent(event);
}
