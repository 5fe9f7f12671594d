// The "Hotkey Setting" dialog: which letter completes Ctrl+Alt and whether Enter follows the code.
#pragma once

#include <QDialog>

class QCheckBox;
class QComboBox;
class QLabel;
class SettingsFile;

// Created once by the main window and run modally on demand. Each change is applied at once
// through settingsChanged(); "Close" only ends the dialog.
class HotkeySettingsDialog : public QDialog
{
    Q_OBJECT

public:
    HotkeySettingsDialog(const SettingsFile& settings, QWidget* parent);

    // Presets the controls from the settings file and runs the dialog modally. While a run is
    // open (a second request from the tray menu), the open dialog is only brought to the front.
    void Run();

    bool AutoEnterChecked() const;
    // Index into the hotkey letter table; -1 when no letter is selected.
    int SelectedIndex() const;

    // Shows the trigger the desktop reports beside the letter list (the letter stays the
    // user's preference for the next bind) and `status`, why the hotkey or the typing does not
    // work; each is hidden when empty.
    void ShowDesktopStatus(const QString& trigger, const QString& status);

signals:
    // "Auto Enter" was clicked or another letter was chosen.
    void settingsChanged();

private:
    void LoadFromSettingsFile();

    const SettingsFile& m_settings;
    QCheckBox* m_autoEnter;
    QComboBox* m_letters;
    QLabel* m_desktopTrigger;
    QLabel* m_status;
    bool m_running = false;
};
