/*
 * Turns the focus events of the watched line edits into grabs and releases of the keyboard. The
 * flag m_holding pairs the two calls: it takes what Grab returned, so a refused grab is tried
 * again at the next FocusIn and is not released.
 */
#include "keypages/pin_entry_guard.h"

#include "platform/keyboard_grab.h"

#include <QEvent>
#include <QLineEdit>
#include <QWindow>

namespace {

KeyboardGrab* defaultGrab = nullptr;

KeyboardGrab& grabToUse(KeyboardGrab* grab)
{
    if (grab != nullptr) {
        return *grab;
    }
    return defaultGrab != nullptr ? *defaultGrab : SystemKeyboardGrab();
}

} // namespace

PinEntryGuard::PinEntryGuard(QObject* parent, KeyboardGrab* grab) : QObject(parent), m_grab(grabToUse(grab))
{}

PinEntryGuard::~PinEntryGuard()
{
    Release();
}

void PinEntryGuard::SetDefaultGrab(KeyboardGrab* grab)
{
    defaultGrab = grab;
}

void PinEntryGuard::Watch(QLineEdit* edit)
{
    edit->installEventFilter(this);
}

bool PinEntryGuard::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::FocusIn:
        if (!m_holding) {
            auto* edit = static_cast<QWidget*>(watched);
            m_holding = m_grab.Grab(edit->window()->windowHandle());
        }
        break;
    // Moving from one box to the next releases here and grabs again on the new box's FocusIn.
    case QEvent::FocusOut:
    case QEvent::Hide:
        Release();
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

void PinEntryGuard::Release()
{
    if (m_holding) {
        m_grab.Release();
        m_holding = false;
    }
}
