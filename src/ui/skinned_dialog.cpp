#include "ui/skinned_dialog.h"

#include "ui/top_strip_dragger.h"

#include <QAbstractButton>
#include <QKeyEvent>

namespace {

const char* const kControlIdProperty = "controlId";

constexpr QSize kPageSize(500, 450);

} // namespace

SkinnedDialog::SkinnedDialog(QWidget* parent) : SkinnedDialog(0, parent, Kind::Modal) {}

SkinnedDialog::SkinnedDialog(int templateId, QWidget* parent, Kind kind)
    : QDialog(parent), m_templateId(templateId), m_kind(kind)
{
    if (kind == Kind::Page) {
        setWindowFlags(Qt::Widget);
    } else {
        setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
        setModal(true);
        new TopStripDragger(this, [this](const QPoint& pos) { return IsDragArea(pos); });
    }
    QPalette white = palette();
    white.setColor(QPalette::Window, Qt::white);
    setPalette(white);
    setAutoFillBackground(true);
}

void SkinnedDialog::Create()
{
    EnsureInitialised();
}

int SkinnedDialog::DoModal()
{
    EnsureInitialised();
    return exec();
}

void SkinnedDialog::EndDialog(int result)
{
    done(result);
}

void SkinnedDialog::RequestClose()
{
    close();
}

void SkinnedDialog::SetControlId(QWidget* control, int controlId)
{
    control->setProperty(kControlIdProperty, controlId);
}

int SkinnedDialog::ControlId(const QWidget* control)
{
    return control->property(kControlIdProperty).toInt();
}

QWidget* SkinnedDialog::GetDlgItem(int controlId) const
{
    const QList<QWidget*> children = findChildren<QWidget*>();
    for (QWidget* child : children) {
        if (ControlId(child) == controlId) {
            return child;
        }
    }
    return nullptr;
}

void SkinnedDialog::OnInitDialog()
{
    if (m_kind == Kind::Page) {
        resize(kPageSize);
    }
}

bool SkinnedDialog::IsDragArea(const QPoint& pos) const
{
    return pos.y() >= 0 && pos.y() < TopStripDragger::kStripHeight;
}

bool SkinnedDialog::IsEnterOrEscape(const QKeyEvent* event)
{
    const int key = event->key();
    return key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape;
}

void SkinnedDialog::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (m_kind == Kind::Page) {
            if (auto* button = qobject_cast<QAbstractButton*>(focusWidget()); button && button->isEnabled()) {
                button->click();
            }
        }
        event->accept();
        return;
    case Qt::Key_Escape:
        event->accept();
        return;
    default:
        QDialog::keyPressEvent(event);
    }
}

void SkinnedDialog::EnsureInitialised()
{
    if (!m_initialised) {
        m_initialised = true;
        OnInitDialog();
    }
}
