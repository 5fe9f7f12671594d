/*
 * Holds the X11 keyboard for one window. Grab first drops any earlier grab and sets m_display only
 * once the server has granted the new one, so Release knows from it whether there is anything to
 * undo. All callers share one static object, and with it one grab.
 */
#include "keyboard_grab.h"

#include <X11/Xlib.h>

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
        Display* display = x11->display();
        if (XGrabKeyboard(display, static_cast<Window>(window->winId()), False, GrabModeAsync, GrabModeAsync,
                          CurrentTime) != GrabSuccess) {
            return false;
        }
        m_display = display;
        return true;
    }

    void Release() override
    {
        if (m_display != nullptr) {
            XUngrabKeyboard(m_display, CurrentTime);
            // Xlib only queues the ungrab; without the flush the keyboard could stay held until
            // something else sends the queue.
            XFlush(m_display);
            m_display = nullptr;
        }
    }

private:
    Display* m_display = nullptr; // set while the grab is held
};

} // namespace

KeyboardGrab& SystemKeyboardGrab()
{
    static X11KeyboardGrab grab;
    return grab;
}
