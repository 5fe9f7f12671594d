#include "platform/keyboard_grab.h"

#include "platform/x11_keyboard_calls.h"

#include <QGuiApplication>
#include <QWindow>

namespace {

class X11KeyboardGrab final : public KeyboardGrab
{
public:
    bool Grab(QWindow* window) override
    {
        Release();
        auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
        if (x11 == nullptr || x11->display() == nullptr || window == nullptr) {
            return false;
        }
        // On the application's own connection, so that the keys still reach its window.
        if (!GrabX11Keyboard(x11->display(), static_cast<unsigned long>(window->winId()))) {
            return false;
        }
        m_display = x11->display();
        return true;
    }

    void Release() override
    {
        if (m_display != nullptr) {
            UngrabX11Keyboard(m_display);
            m_display = nullptr;
        }
    }

private:
    _XDisplay* m_display = nullptr; // set while the grab is held
};

} // namespace

KeyboardGrab& SystemKeyboardGrab()
{
    static X11KeyboardGrab grab;
    return grab;
}
