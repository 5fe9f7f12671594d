// The "Hotkey Setting" dialog: which letter completes Ctrl+Alt and whether Enter follows the code.
#pragma once

#include <QDialog>

class QCheckBox;
class QComboBox;
class SettingsFile;

// Created once by the main window and run modally on demand. Each change is applied at once
// through settingsChanged(); "Close" only ends the dialog.
class HotkeySettingDlg : public QDialog
{
    Q_OBJECT

public:
    HotkeySettingDlg(const SettingsFile& settings, QWidget* parent);

    // Presets the controls from the settings file and runs the dialog modally. While a run is
    // open (a second request from the tray menu), the open dialog is only brought to the front.
    void Run();

    bool AutoEnterChecked() const;
    // Index into the hotkey letter table; -1 when no letter is selected.
    int SelectedIndex() const;

signals:
    // "Auto Enter" was clicked or another letter was chosen.
    void settingsChanged();

private:
    void LoadFromSettingsFile();

    const SettingsFile& m_settings;
    QCheckBox* m_autoEnter;
    QComboBox* m_letters;
    bool m_running = false;
};
