#include "hotkey_controller.h"

#include "HotkeySettingDlg.h"
#include "hotkey.h"
#include "hotkey_x11.h"
#include "settings_file.h"
#include "typing.h"
#include "typing_x11.h"

HotkeyDevices X11HotkeyDevices()
{
    return {std::make_unique<X11GlobalHotkey>(), std::make_unique<X11Typer>()};
}

HotkeyController::HotkeyController(HotkeyDevices devices, const SettingsFile& settings,
                                   CodeSource currentCode, QWidget* window)
    : m_devices(std::move(devices)), m_settings(settings), m_currentCode(std::move(currentCode)),
      m_dialog(new HotkeySettingDlg(settings, window))
{
    connect(m_devices.hotkey.get(), &GlobalHotkey::activated, this, &HotkeyController::TypeCurrentCode);
    connect(m_dialog, &HotkeySettingDlg::settingsChanged, this,
            [this] { ApplyHotkeySettings(m_dialog->SelectedIndex(), m_dialog->AutoEnterChecked()); });
}

HotkeyController::~HotkeyController() = default;

void HotkeyController::LoadHotkeySettings()
{
    const HotkeySettings settings = m_settings.Load();
    m_autoEnter = settings.autoEnter;
    Register(settings.hotKey);
}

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
    // The plan is empty when there is no complete code, and then nothing at all is typed.
    const TypingPlan plan = planCodeTyping(m_currentCode(), m_autoEnter);
    if (!plan.empty()) {
        m_devices.typer->type(plan);
    }
}

void HotkeyController::Register(int index)
{
    // The old combination goes first, so it stops reaching the application even when the new
    // one is refused (another program holds it) or there is no new one.
    m_devices.hotkey->clear();
    if (const auto combination = hotkeyForIndex(index)) {
        m_devices.hotkey->setCombination(*combination);
    }
}
