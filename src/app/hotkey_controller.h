// The main window's side of the global hotkey: the registration the settings file asks for,
// the Hotkey Setting dialog, and typing the tagged account's code when the combination is
// pressed.
#pragma once

#include "platform/hotkey.h"
#include "platform/typing.h"

#include <QFuture>
#include <QObject>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class HotkeySettingsDialog;
class QWidget;
class SettingsFile;

// The global hotkey and the typer the controller drives.
struct HotkeyDevices
{
    std::unique_ptr<GlobalHotkey> hotkey;
    std::unique_ptr<Typer> typer;
    QString note = {}; // what does not work in this session, for the Hotkey Setting dialog
};

// Those of the X server of $DISPLAY. Without a reachable X server nothing is registered and
// nothing is typed.
HotkeyDevices X11HotkeyDevices();

// Those of the desktop's portals on the session bus, the typing permission kept in the
// settings folder.
HotkeyDevices PortalHotkeyDevices();

// Those of the backend ApplyDesktopPlatform chose.
HotkeyDevices DesktopHotkeyDevices();

class HotkeyController : public QObject
{
    Q_OBJECT

public:
    // The tagged account's current code: a finished future when the list holds it, a pending
    // one while it is asked of the key (cancelled when the key does not answer in time); an
    // empty code when there is none to type (no key, no tagged account).
    using CodeSource = std::function<QFuture<std::string>()>;

    // window: the main window, parent of the Hotkey Setting dialog.
    HotkeyController(HotkeyDevices devices, const SettingsFile& settings, CodeSource currentCode,
                     QWidget* window);
    ~HotkeyController() override;

    // Start-up: reads "autoEnter" and "hotKey" and registers the stored letter, if any.
    void LoadHotkeySettings();
    // Rewrites the settings file with these values and replaces the registration (none for an
    // index outside the letter table). The dialog calls it on every change.
    void ApplyHotkeySettings(int index, bool autoEnter);
    // The menu's and the tray's "Hotkey Setting".
    void RunSettingDialog();
    // The main window closes: the combination is given back.
    void Unregister();

    bool AutoEnter() const { return m_autoEnter; }
    HotkeySettingsDialog& SettingDialog() { return *m_dialog; }

    // The combination was pressed: types the current code, and Enter when chosen, into the
    // window that had the focus at the press. A press while the code of the last one is still
    // on its way is ignored; a code not there within kCodeWaitLimit is given up.
    void TypeCurrentCode();
    static constexpr std::chrono::milliseconds kCodeWaitLimit{3500};

    // What the Hotkey Setting dialog says about the desktop: why the hotkey or the typing
    // does not work, and whether the last press typed nothing. Empty when all is well.
    QString StatusText() const;

signals:
    // A press typed nothing, for a reason in words (also in StatusText) worth a notification.
    void pressTypedNothing(const QString& reason);

private:
    enum class LastPress
    {
        Typed,
        TypingRefused, // the typer could not produce every key
        FocusMoved,
        KeyTooSlow,
    };

    // Whether `press` is the one waiting for its code; it then waits no longer.
    bool EndPress(std::uint64_t press);
    void TypeInto(const std::optional<std::uint64_t>& focusAtPress, const std::string& code);
    void SetLastPress(LastPress outcome);

    void Register(int index);
    void ShowDesktopStatus();

    HotkeyDevices m_devices;
    const SettingsFile& m_settings;
    CodeSource m_currentCode;
    HotkeySettingsDialog* m_dialog; // a child of the main window
    bool m_autoEnter = false;
    bool m_codePending = false;
    std::uint64_t m_pressNumber = 0;
    LastPress m_lastPress = LastPress::Typed;
};
