// Holding the keyboard for one window, the way password prompts keep other programs on the
// same display from reading what is typed into them.
#pragma once

class QWindow;

class KeyboardGrab
{
public:
    virtual ~KeyboardGrab() = default;
    // Sends every key press to window until Release. False when the display refused (another
    // program holds a grab) or there is no display to grab on; that is not an error.
    virtual bool Grab(QWindow* window) = 0;
    virtual void Release() = 0;
};

// The grab of the X server the application runs on; does nothing on other platforms.
KeyboardGrab& SystemKeyboardGrab();
