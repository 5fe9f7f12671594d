/*
 * Types a plan on an X11 display by faking key events through XTest. type() gives back the
 * keycodes borrowed by the previous call, reads the keymap, resolves each planned key to a stroke,
 * borrowing a spare keycode where the layout has none, and only then sends the strokes. The
 * constructor opens the connection in m_display and leaves it empty when the display or an
 * extension is missing. m_borrowed lists the keycodes whose mapping is currently changed, and they
 * can be restored only while that connection is open.
 */
#include "platform/typing_x11.h"

#include "platform/typing_keymap.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>

namespace {

// Every key of the current group as it types with the lock keys in their present state, so
// that Caps Lock or Num Lock cannot change what a key yields behind our back.
std::vector<KeyLevels> readKeymap(Display* display)
{
    std::vector<KeyLevels> keymap;
    XkbStateRec state = {};
    if (XkbGetState(display, XkbUseCoreKbd, &state) != Success) {
        // With an empty table type() finds no key at all, and each character has to go through
        // borrowKeycode().
        return keymap;
    }
    XkbDescPtr xkb = XkbGetMap(display, XkbAllClientInfoMask, XkbUseCoreKbd);
    if (xkb == nullptr) {
        return keymap;
    }
    // Locked modifiers and the group count here. Modifiers merely held down do not: Control and
    // Alt from the hotkey are released before the digits are typed.
    const unsigned base = XkbBuildCoreState(state.locked_mods, state.group);
    for (unsigned keycode = xkb->min_key_code; keycode <= xkb->max_key_code; ++keycode) {
        unsigned consumed = 0;
        KeySym plain = NoSymbol;
        KeySym shifted = NoSymbol;
        XkbTranslateKeyCode(xkb, static_cast<KeyCode>(keycode), base, &consumed, &plain);
        XkbTranslateKeyCode(xkb, static_cast<KeyCode>(keycode), base | ShiftMask, &consumed, &shifted);
        if (plain != NoSymbol || shifted != NoSymbol) {
            keymap.push_back({keycode, static_cast<Keysym>(plain), static_cast<Keysym>(shifted)});
        }
    }
    XkbFreeKeyboard(xkb, 0, True);
    return keymap;
}

// The user may still hold Control and Alt from the hotkey; typed digits must not combine with them.
void releaseHeldControlAndAlt(Display* display)
{
    char down[32] = {};
    XQueryKeymap(display, down);
    XModifierKeymap* modifiers = XGetModifierMapping(display);
    if (modifiers == nullptr) {
        return;
    }
    for (int index : {ControlMapIndex, Mod1MapIndex}) {
        for (int i = 0; i < modifiers->max_keypermod; ++i) {
            // The map has one row of max_keypermod keycodes for each modifier. With 4 to a row,
            // Control (index 2) has slots 8 to 11 and Mod1 (index 3) slots 12 to 15; 0 marks an
            // unused slot.
            const KeyCode keycode = modifiers->modifiermap[index * modifiers->max_keypermod + i];
            // One bit for each keycode: keycode 37 is bit 5 of byte 4. Only keys that are really
            // down get a release event.
            if (keycode != 0 && (down[keycode / 8] & (1 << (keycode % 8))) != 0) {
                XTestFakeKeyEvent(display, keycode, False, CurrentTime);
            }
        }
    }
    XFreeModifiermap(modifiers);
}

// Shift is pressed and released around the single stroke, so the next stroke starts without it.
// shiftKeycode matters only when stroke.shift is set, and type() lets no such stroke through
// without a usable Shift key.
void tap(Display* display, const KeyStroke& stroke, unsigned shiftKeycode)
{
    if (stroke.shift) {
        XTestFakeKeyEvent(display, shiftKeycode, True, CurrentTime);
    }
    XTestFakeKeyEvent(display, stroke.keycode, True, CurrentTime);
    XTestFakeKeyEvent(display, stroke.keycode, False, CurrentTime);
    if (stroke.shift) {
        XTestFakeKeyEvent(display, shiftKeycode, False, CurrentTime);
    }
}

Keysym keysymFor(const TypedKey& key)
{
    return key.kind == TypedKeyKind::Return ? XK_Return : keysymForCharacter(key.character);
}

} // namespace

void X11Typer::DisplayCloser::operator()(_XDisplay* display) const
{
    XCloseDisplay(display);
}

X11Typer::X11Typer(const char* displayName)
{
    Display* display = XOpenDisplay(displayName);
    if (display == nullptr) {
        return;
    }
    // Owned from here on, so that the reset() below also closes the connection.
    m_display.reset(display);
    int event = 0, error = 0, major = 0, minor = 0;
    // The XKB versions go in as the ones this program was built with, and the call replaces them
    // with the server's.
    int xkbOpcode = 0, xkbMajor = XkbMajorVersion, xkbMinor = XkbMinorVersion;
    if (!XTestQueryExtension(display, &event, &error, &major, &minor) ||
        !XkbQueryExtension(display, &xkbOpcode, &event, &error, &xkbMajor, &xkbMinor)) {
        m_display.reset();
    }
}

X11Typer::~X11Typer()
{
    // The connection is still open here: m_display is destroyed only after this body has run.
    if (m_display) {
        returnBorrowedKeycodes();
    }
}

std::optional<std::uint64_t> X11Typer::focusedWindow() const
{
    if (!m_display) {
        return std::nullopt;
    }
    Window focus = None;
    int revertTo = 0;
    XGetInputFocus(m_display.get(), &focus, &revertTo);
    // None and PointerRoot are passed on as plain numbers; nullopt stands only for a missing
    // connection.
    return static_cast<std::uint64_t>(focus);
}

bool X11Typer::type(const TypingPlan& plan)
{
    if (!m_display) {
        return false;
    }
    // Nothing to type counts as success, and keycodes borrowed earlier stay borrowed.
    if (plan.empty()) {
        return true;
    }
    Display* display = m_display.get();
    // Must come before the keymap is read, or a keycode about to be given back could be picked as
    // a key of the layout.
    returnBorrowedKeycodes();

    std::vector<KeyLevels> keymap = readKeymap(display);
    std::optional<KeyStroke> shift = findKeyStroke(keymap, XK_Shift_L);
    // A Shift keysym that itself needs Shift is of no use for pressing Shift, so the right one is
    // tried. If that fails too, characters on a shifted level are typed through borrowed keycodes.
    if (!shift || shift->shift) {
        shift = findKeyStroke(keymap, XK_Shift_R);
    }
    const bool canShift = shift && !shift->shift;

    // Resolve every key before sending any, so that a key we cannot produce types nothing at all.
    std::vector<std::optional<KeyStroke>> strokes;
    for (const TypedKey& key : plan) {
        if (key.kind == TypedKeyKind::ReleaseHotkeyModifiers) {
            // An empty entry marks the release step in the sending loop. It cannot be mistaken for
            // an unresolved key, since that ends the call below.
            strokes.emplace_back();
            continue;
        }
        const Keysym keysym = keysymFor(key);
        std::optional<KeyStroke> stroke = findKeyStroke(keymap, keysym);
        if (stroke && stroke->shift && !canShift) {
            stroke.reset();
        }
        if (!stroke && keysym != 0) {
            if (const std::optional<unsigned> keycode = borrowKeycode(keysym)) {
                // Entered in the local table so that a repeated character finds it again: if the
                // layout has no digits, "0070" borrows two keycodes, not four.
                keymap.push_back({*keycode, keysym, keysym});
                stroke = KeyStroke{*keycode, false};
            }
        }
        if (!stroke) {
            returnBorrowedKeycodes();
            return false;
        }
        strokes.push_back(stroke);
    }

    for (const std::optional<KeyStroke>& stroke : strokes) {
        if (stroke) {
            tap(display, *stroke, canShift ? shift->keycode : 0);
        } else {
            releaseHeldControlAndAlt(display);
        }
    }
    // The fake events may still sit in Xlib's buffer; this sends them and waits until the server
    // has handled them.
    XSync(display, False);
    return true;
}

std::optional<unsigned> X11Typer::borrowKeycode(unsigned long keysym)
{
    Display* display = m_display.get();
    int minKeycode = 0, maxKeycode = 0, perKeycode = 0;
    XDisplayKeycodes(display, &minKeycode, &maxKeycode);
    KeySym* mapping = XGetKeyboardMapping(display, static_cast<KeyCode>(minKeycode),
                                          maxKeycode - minKeycode + 1, &perKeycode);
    if (mapping == nullptr) {
        return std::nullopt;
    }
    std::optional<unsigned> spare;
    // From the top: the highest keycodes are the least likely to belong to a real key.
    for (int keycode = maxKeycode; keycode >= minKeycode && !spare; --keycode) {
        // One row of perKeycode symbols for each keycode, starting at minKeycode: with minKeycode
        // 8 and 7 symbols to a row, keycode 10 starts at index 14.
        const KeySym* symbols = mapping + (keycode - minKeycode) * perKeycode;
        const bool unused =
            std::all_of(symbols, symbols + perKeycode, [](KeySym s) { return s == NoSymbol; });
        if (unused && std::find(m_borrowed.begin(), m_borrowed.end(), keycode) == m_borrowed.end()) {
            spare = static_cast<unsigned>(keycode);
        }
    }
    XFree(mapping);
    if (spare) {
        // The same keysym with and without Shift, so the Shift state does not change what is
        // typed.
        KeySym symbols[2] = {keysym, keysym};
        XChangeKeyboardMapping(display, static_cast<int>(*spare), 2, symbols, 1);
        m_borrowed.push_back(*spare);
    }
    return spare;
}

void X11Typer::returnBorrowedKeycodes()
{
    if (m_borrowed.empty()) {
        return;
    }
    for (unsigned keycode : m_borrowed) {
        // With only NoSymbol left in its row, the keycode counts as unused for borrowKeycode()
        // again.
        KeySym none[2] = {NoSymbol, NoSymbol};
        XChangeKeyboardMapping(m_display.get(), static_cast<int>(keycode), 2, none, 1);
    }
    m_borrowed.clear();
    XSync(m_display.get(), False);
}
