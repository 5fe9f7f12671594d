/*
 * Takes the hotkey as passive key grabs on the root window, over its own connection to the X
 * server. setCombination locates the letter's keycode and grabs it; readEvents, driven by a socket
 * notifier, turns key presses into activated() and layout changes into followMappingChange. m_grab
 * records what is held on the server, and m_combination is set only while a grab has succeeded.
 * Without a display, setCombination fails and clear does nothing.
 */
#include "platform/hotkey_x11.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <QSocketNotifier>

#include <array>

namespace {

// Global because an Xlib error handler gets no user data. grab() resets it before each attempt.
bool g_grabRefused = false;

// Stands in only during grab(). Other errors are swallowed meanwhile, and Xlib ignores the return
// value.
int noteGrabRefusal(Display*, XErrorEvent* error)
{
    if (error->error_code == BadAccess) {
        g_grabRefused = true;
    }
    return 0;
}

// Read from the server each time rather than from Xlib's cache, which lags behind layout changes.
KeyCode keycodeFor(Display* display, KeySym keysym)
{
    int minKeycode = 0, maxKeycode = 0, perKeycode = 0;
    XDisplayKeycodes(display, &minKeycode, &maxKeycode);
    KeySym* mapping = XGetKeyboardMapping(display, static_cast<KeyCode>(minKeycode),
                                          maxKeycode - minKeycode + 1, &perKeycode);
    if (mapping == nullptr) {
        return 0;
    }
    KeyCode found = 0;
    for (int keycode = minKeycode; keycode <= maxKeycode && found == 0; ++keycode) {
        for (int level = 0; level < perKeycode; ++level) {
            // The table has one row of perKeycode entries per keycode: with a minimum of 8 and 7
            // per row, keycode 10 at level 1 is entry 15. The lowest matching keycode wins, and 0
            // means none.
            if (mapping[(keycode - minKeycode) * perKeycode + level] == keysym) {
                found = static_cast<KeyCode>(keycode);
                break;
            }
        }
    }
    XFree(mapping);
    return found;
}

// Finds which of the eight modifier bits Num Lock sits on, since that is up to the server's
// configuration. Row 4 gives 1 << 4 = 16; the result is 0 when it is on none.
unsigned numLockMask(Display* display)
{
    const KeyCode numLock = keycodeFor(display, XK_Num_Lock);
    XModifierKeymap* modifiers = XGetModifierMapping(display);
    if (numLock == 0 || modifiers == nullptr) {
        if (modifiers != nullptr) {
            XFreeModifiermap(modifiers);
        }
        return 0;
    }
    unsigned mask = 0;
    for (int index = 0; index < 8 && mask == 0; ++index) {
        for (int i = 0; i < modifiers->max_keypermod; ++i) {
            if (modifiers->modifiermap[index * modifiers->max_keypermod + i] == numLock) {
                mask = 1u << index;
            }
        }
    }
    XFreeModifiermap(modifiers);
    return mask;
}

unsigned xModifiers(unsigned hotkeyModifiers)
{
    unsigned mask = 0;
    if (hotkeyModifiers & HotkeyShift) {
        mask |= ShiftMask;
    }
    if (hotkeyModifiers & HotkeyControl) {
        mask |= ControlMask;
    }
    if (hotkeyModifiers & HotkeyAlt) {
        mask |= Mod1Mask;
    }
    return mask;
}

std::array<unsigned, 4> lockVariants(unsigned numLock)
{
    // X matches a grab's modifiers exactly, so Caps Lock or Num Lock would otherwise disable the
    // hotkey. With Num Lock on 16 the masks are 0, 2, 16 and 18; with 0 they repeat, and the same
    // client may grab a combination again.
    return {0u, static_cast<unsigned>(LockMask), numLock, LockMask | numLock};
}

} // namespace

void X11GlobalHotkey::DisplayCloser::operator()(_XDisplay* display) const
{
    XCloseDisplay(display);
}

X11GlobalHotkey::X11GlobalHotkey(const char* displayName, QObject* parent) : GlobalHotkey(parent)
{
    m_display.reset(XOpenDisplay(displayName));
    if (!m_display) {
        return;
    }
    // A new layout (setxkbmap, a layout switcher) is announced by XKB events only.
    int opcode = 0, error = 0, major = XkbMajorVersion, minor = XkbMinorVersion;
    if (XkbQueryExtension(m_display.get(), &opcode, &m_xkbEventBase, &error, &major, &minor)) {
        const unsigned changes = XkbNewKeyboardNotifyMask | XkbMapNotifyMask;
        XkbSelectEvents(m_display.get(), XkbUseCoreKbd, changes, changes);
    } else {
        // Event types are never negative, so readEvents then relies on MappingNotify alone.
        m_xkbEventBase = -1;
    }
    m_notifier = new QSocketNotifier(ConnectionNumber(m_display.get()), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &X11GlobalHotkey::readEvents);
}

X11GlobalHotkey::~X11GlobalHotkey()
{
    if (m_display) {
        // Needs the connection, which closes only when m_display is destroyed after this body.
        ungrab();
    }
}

bool X11GlobalHotkey::setCombination(const HotkeyCombination& combination)
{
    if (!m_display) {
        return false;
    }
    ungrab();
    const std::optional<Grab> located = locate(combination);
    const bool taken = located && grab(*located);
    if (taken) {
        m_combination = combination;
    }
    readEventsLater();
    return taken;
}

void X11GlobalHotkey::clear()
{
    if (m_display) {
        ungrab();
        readEventsLater();
    }
}

std::optional<X11GlobalHotkey::Grab> X11GlobalHotkey::locate(const HotkeyCombination& combination) const
{
    if (combination.letter < 'A' || combination.letter > 'Z') {
        return std::nullopt;
    }
    Display* display = m_display.get();
    // Looks up the lower-case keysym: 'C' is 2 past 'A', so XK_a + 2 is XK_c.
    const KeyCode keycode = keycodeFor(display, static_cast<KeySym>(XK_a + (combination.letter - 'A')));
    if (keycode == 0) {
        return std::nullopt;
    }
    return Grab{keycode, xModifiers(combination.modifiers), numLockMask(display)};
}

bool X11GlobalHotkey::grab(const Grab& grab)
{
    Display* display = m_display.get();
    const Window root = DefaultRootWindow(display);
    // Another client's grab of the same keys answers BadAccess; catch it here instead of
    // letting Xlib's default handler end the process.
    XSync(display, False);
    // Reset after the sync above, which has delivered errors of earlier requests to the previous
    // handler.
    g_grabRefused = false;
    XErrorHandler previous = XSetErrorHandler(noteGrabRefusal);
    for (unsigned locks : lockVariants(grab.numLock)) {
        XGrabKey(display, static_cast<int>(grab.keycode), grab.modifiers | locks, root, False, GrabModeAsync,
                 GrabModeAsync);
    }
    // Grab requests are buffered, so a refusal would arrive after the handler is restored without
    // this round trip.
    XSync(display, False);
    XSetErrorHandler(previous);
    // Recorded before the result is checked, because some variants may have succeeded and ungrab()
    // must release them.
    m_grab = grab;
    if (g_grabRefused) {
        ungrab();
        return false;
    }
    return true;
}

void X11GlobalHotkey::ungrab()
{
    Display* display = m_display.get();
    if (m_grab.keycode != 0) {
        for (unsigned locks : lockVariants(m_grab.numLock)) {
            XUngrabKey(display, static_cast<int>(m_grab.keycode), m_grab.modifiers | locks,
                       DefaultRootWindow(display));
        }
        XSync(display, False);
    }
    m_grab = {};
    // Callers that grab again must set the combination afterwards.
    m_combination.reset();
}

void X11GlobalHotkey::followMappingChange()
{
    if (!m_combination) {
        return;
    }
    // Copied because ungrab() below resets the member.
    const HotkeyCombination combination = *m_combination;
    const std::optional<Grab> located = locate(combination);
    // One layout change can bring several events; if key and masks are unchanged, the grab stays.
    if (located == m_grab) {
        return;
    }
    ungrab();
    if (located && grab(*located)) {
        m_combination = combination;
    }
}

void X11GlobalHotkey::readEvents()
{
    Display* display = m_display.get();
    while (XPending(display) > 0) {
        XEvent event;
        XNextEvent(display, &event);
        // A press still queued after clear() is ignored, since m_combination is then unset.
        if (event.type == KeyPress && m_combination && event.xkey.keycode == m_grab.keycode) {
            // The passive grab became an active grab of the whole keyboard while the letter is
            // down; end it, or whatever is typed next would come back to us instead of the
            // focused window.
            XUngrabKeyboard(display, CurrentTime);
            XSync(display, False);
            // Emitted after the sync, so the server has released the keyboard before a receiver
            // types.
            emit activated();
        } else if ((event.type == MappingNotify && event.xmapping.request != MappingPointer) ||
                   event.type == m_xkbEventBase) {
            followMappingChange();
        }
    }
}

// Round trips may have queued events inside Xlib that the socket notifier will never announce.
void X11GlobalHotkey::readEventsLater()
{
    // Queued, so activated() is not emitted from inside setCombination() or clear().
    QMetaObject::invokeMethod(this, &X11GlobalHotkey::readEvents, Qt::QueuedConnection);
}
