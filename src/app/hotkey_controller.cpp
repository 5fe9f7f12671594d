/*
 * Turns a press of the global hotkey into typed text. A press asks m_currentCode for the code,
 * which arrives later through a future; TypeInto then checks the focus and hands the plan to the
 * typer. Three handlers may end a press, namely the answer, the cancellation and the time limit,
 * and EndPress lets only the first of them act. Outcomes and the devices' own problems flow into
 * StatusText, which the settings dialog shows. Settings come from the file at the start and from
 * the dialog later, and both ways end in Register.
 */
#include "app/hotkey_controller.h"

#include "app/desktop_platform.h"
#include "app/hotkey_settings_dialog.h"
#include "platform/app_paths.h"
#include "platform/hotkey.h"
#include "platform/hotkey_portal.h"
#include "platform/hotkey_x11.h"
#include "platform/settings_file.h"
#include "platform/typing.h"
#include "platform/typing_portal.h"
#include "platform/typing_x11.h"

#include <QDBusConnection>
#include <QTimer>

HotkeyDevices X11HotkeyDevices()
{
    return {std::make_unique<X11GlobalHotkey>(), std::make_unique<X11Typer>(), {}};
}

HotkeyDevices PortalHotkeyDevices()
{
    const QDBusConnection bus = QDBusConnection::sessionBus();
    return {std::make_unique<PortalGlobalHotkey>(bus),
            std::make_unique<PortalTyper>(bus, PortalTokenFile(AppPaths::PortalTokenPath())),
            {}};
}

HotkeyDevices DesktopHotkeyDevices()
{
    const DesktopPlatform& platform = CurrentDesktopPlatform();
    HotkeyDevices devices =
        platform.backend == HotkeyBackend::Portal ? PortalHotkeyDevices() : X11HotkeyDevices();
    // Carries the reason for a fallback to X11 into the status text of the settings dialog.
    devices.note = platform.note;
    return devices;
}

HotkeyController::HotkeyController(HotkeyDevices devices, const SettingsFile& settings,
                                   CodeSource currentCode, QWidget* window)
    : m_devices(std::move(devices)), m_settings(settings), m_currentCode(std::move(currentCode)),
      m_dialog(new HotkeySettingsDialog(settings, window))
{
    connect(m_devices.hotkey.get(), &GlobalHotkey::activated, this, &HotkeyController::TypeCurrentCode);
    connect(m_dialog, &HotkeySettingsDialog::settingsChanged, this,
            [this] { ApplyHotkeySettings(m_dialog->SelectedIndex(), m_dialog->AutoEnterChecked()); });
    connect(m_devices.hotkey.get(), &GlobalHotkey::statusChanged, this, &HotkeyController::ShowDesktopStatus);
    m_devices.typer->onProblemChanged([this] { ShowDesktopStatus(); });
    // Shows the note and any problem the devices already have, as no signal will report those.
    ShowDesktopStatus();
}

HotkeyController::~HotkeyController()
{
    // The callback holds this object, and the typer is destroyed only after this body, so it is
    // detached first.
    m_devices.typer->onProblemChanged({});
}

void HotkeyController::LoadHotkeySettings()
{
    const HotkeySettings settings = m_settings.Load();
    m_autoEnter = settings.autoEnter;
    Register(settings.hotKey);
}

// Keeps the choice in memory and in the file before registering, so it is remembered even when the
// combination is refused.
void HotkeyController::ApplyHotkeySettings(int index, bool autoEnter)
{
    m_autoEnter = autoEnter;
    m_settings.Write(index, autoEnter);
    Register(index);
}

void HotkeyController::RunSettingDialog()
{
    m_dialog->Run();
}

void HotkeyController::Unregister()
{
    m_devices.hotkey->clear();
}

void HotkeyController::TypeCurrentCode()
{
    // One press at a time: a further press while the code is awaited is dropped, not queued.
    if (m_codePending) {
        return;
    }
    m_codePending = true;
    // Numbers the press so that a late handler can tell its own press from a newer one.
    const std::uint64_t press = ++m_pressNumber;
    // Taken before the code is requested, since the focus may move while the key answers.
    const std::optional<std::uint64_t> focusAtPress = m_devices.typer->focusedWindow();
    QFuture<std::string> code = m_currentCode();
    // The answer may sit behind a long request of the key's queue: the press is given up at
    // its own limit, whenever the key gets to it.
    QTimer::singleShot(kCodeWaitLimit, this, [this, press, code]() mutable {
        // The press is ended before the cancel, so the onCanceled handler that the cancel sets off
        // finds it over and does not report it again.
        if (EndPress(press)) {
            code.cancel();
            SetLastPress(LastPress::KeyTooSlow);
        }
    });
    // With this object as context the handlers run on its thread, as the timer's does, so
    // m_codePending needs no lock.
    code.then(this,
              [this, press, focusAtPress](const std::string& answer) {
                  if (EndPress(press)) {
                      TypeInto(focusAtPress, answer);
                  }
              })
        .onCanceled(this, [this, press] {
            if (EndPress(press)) {
                SetLastPress(LastPress::KeyTooSlow);
            }
        });
}

// Returns true once for each press, to the first handler that gets here. If press 7 is answered
// and press 8 is waiting when the timer of press 7 fires, 7 differs from 8, so the timer does
// nothing and press 8 goes on.
bool HotkeyController::EndPress(std::uint64_t press)
{
    if (!m_codePending || press != m_pressNumber) {
        return false;
    }
    m_codePending = false;
    return true;
}

void HotkeyController::TypeInto(const std::optional<std::uint64_t>& focusAtPress, const std::string& code)
{
    // The plan is empty when there is no complete code, and then nothing at all is typed.
    const TypingPlan plan = planCodeTyping(code, m_autoEnter);
    // Leaves m_lastPress as it was, so a press without a code changes no status.
    if (plan.empty()) {
        return;
    }
    // Compared only when the typer could name a window at the press; without one the code is typed
    // wherever the focus is. If a window was known then and none is now, that counts as moved.
    if (focusAtPress && m_devices.typer->focusedWindow() != focusAtPress) {
        SetLastPress(LastPress::FocusMoved);
        return;
    }
    SetLastPress(m_devices.typer->type(plan) ? LastPress::Typed : LastPress::TypingRefused);
}

void HotkeyController::SetLastPress(LastPress outcome)
{
    // Stored before StatusText is used below, because its first line is built from this value.
    m_lastPress = outcome;
    ShowDesktopStatus();
    switch (outcome) {
    case LastPress::FocusMoved:
    case LastPress::KeyTooSlow:
        // Only the first line is sent, which for these two outcomes is the sentence about the
        // press; the lines on the desktop's problems stay in the dialog.
        emit pressTypedNothing(StatusText().section(QLatin1Char('\n'), 0, 0));
        break;
    case LastPress::Typed:
    case LastPress::TypingRefused:
        break;
    }
}

QString HotkeyController::StatusText() const
{
    QStringList lines;
    switch (m_lastPress) {
    case LastPress::Typed:
        break;
    case LastPress::TypingRefused:
        lines << tr("The last press of the hotkey typed nothing.");
        break;
    case LastPress::FocusMoved:
        lines << tr("The last press of the hotkey typed nothing: another window took the focus before "
                    "the key answered.");
        break;
    case LastPress::KeyTooSlow:
        lines << tr("The last press of the hotkey typed nothing: the key did not answer in time.");
        break;
    }
    // The order is fixed: the session's note, then the hotkey's problem, then the typer's, each
    // left out when empty.
    for (const QString& line : {m_devices.note, m_devices.hotkey->problem(), m_devices.typer->problem()}) {
        if (!line.isEmpty()) {
            lines << line;
        }
    }
    return lines.join(QLatin1Char('\n'));
}

void HotkeyController::ShowDesktopStatus()
{
    m_dialog->ShowDesktopStatus(m_devices.hotkey->desktopTrigger(), StatusText());
}

void HotkeyController::Register(int index)
{
    // The old combination goes first, so it stops reaching the application even when the new
    // one is refused (another program holds it) or there is no new one.
    m_devices.hotkey->clear();
    // An index without a combination leaves the hotkey off, and the typer is then not prepared
    // either.
    if (const auto combination = hotkeyForIndex(index)) {
        m_devices.hotkey->setCombination(*combination);
        // Any consent is asked now, not on the first press, when it would take the focus.
        m_devices.typer->prepare();
    }
}
