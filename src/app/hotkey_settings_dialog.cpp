/*
 * Lets the user choose the hotkey letter and Auto Enter but stores nothing itself: a change emits
 * settingsChanged, and the new values can then be read through AutoEnterChecked and SelectedIndex.
 * Run reloads both controls from the settings file before each modal session, with their signals
 * blocked so that loading does not count as a change. The desktop's trigger and status are set
 * separately through ShowDesktopStatus.
 */
#include "app/hotkey_settings_dialog.h"

#include "platform/settings_file.h"
#include "platform/hotkey_combination.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalBlocker>
#include <QVBoxLayout>

HotkeySettingsDialog::HotkeySettingsDialog(const SettingsFile& settings, QWidget* parent)
    : QDialog(parent), m_settings(settings), m_autoEnter(new QCheckBox(tr("Auto Enter"))),
      m_letters(new QComboBox), m_desktopTrigger(new QLabel), m_status(new QLabel)
{
    setWindowTitle(QStringLiteral("Hotkey Setting"));
    m_autoEnter->setObjectName(QStringLiteral("autoEnter"));
    m_letters->setObjectName(QStringLiteral("hotkeyLetter"));
    m_letters->setAccessibleName(tr("Hotkey letter"));
    m_desktopTrigger->setObjectName(QStringLiteral("desktopTrigger"));
    m_desktopTrigger->hide();
    m_status->setObjectName(QStringLiteral("desktopStatus"));
    m_status->setWordWrap(true);
    m_status->setMinimumWidth(320);
    m_status->hide();
    // Items are added in table order, so an index in the list is also the index stored as hotKey.
    for (char letter : kHotkeyLetters) {
        m_letters->addItem(QString(QLatin1Char(letter)));
    }

    auto* letterRow = new QHBoxLayout;
    letterRow->addWidget(new QLabel(QStringLiteral("Hotkey: Ctrl + Alt + ")));
    letterRow->addWidget(m_letters);
    letterRow->addWidget(m_desktopTrigger);
    letterRow->addStretch();

    auto* group = new QGroupBox(QStringLiteral("Settings"));
    auto* groupLayout = new QVBoxLayout(group);
    groupLayout->addWidget(m_autoEnter);
    groupLayout->addLayout(letterRow);
    groupLayout->addWidget(m_status);

    auto* buttons = new QDialogButtonBox;
    QPushButton* close = buttons->addButton(QStringLiteral("Close"), QDialogButtonBox::AcceptRole);
    close->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(group);
    layout->addWidget(buttons);
    // The dialog keeps to its size hint, so it grows and shrinks as the two desktop labels appear
    // and disappear.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    // Only the user's changes count: presetting the controls happens with signals blocked.
    connect(m_autoEnter, &QCheckBox::clicked, this, &HotkeySettingsDialog::settingsChanged);
    // Unlike clicked, currentIndexChanged also fires for changes made in code, so
    // LoadFromSettingsFile has to block it.
    connect(m_letters, &QComboBox::currentIndexChanged, this, &HotkeySettingsDialog::settingsChanged);
}

void HotkeySettingsDialog::Run()
{
    // exec() runs a nested event loop, so a second request can get here while the first call is
    // still on the stack.
    if (m_running) {
        raise();
        activateWindow();
        return;
    }
    m_running = true;
    const auto done = qScopeGuard([this] { m_running = false; });
    LoadFromSettingsFile();
    exec();
}

bool HotkeySettingsDialog::AutoEnterChecked() const
{
    return m_autoEnter->isChecked();
}

int HotkeySettingsDialog::SelectedIndex() const
{
    return m_letters->currentIndex();
}

void HotkeySettingsDialog::ShowDesktopStatus(const QString& trigger, const QString& status)
{
    m_desktopTrigger->setText(tr("The desktop uses: %1").arg(trigger));
    m_desktopTrigger->setVisible(!trigger.isEmpty());
    m_status->setText(status);
    m_status->setVisible(!status.isEmpty());
}

void HotkeySettingsDialog::LoadFromSettingsFile()
{
    const HotkeySettings settings = m_settings.Load();
    const QSignalBlocker blockAutoEnter(m_autoEnter);
    const QSignalBlocker blockLetters(m_letters);
    m_autoEnter->setChecked(settings.autoEnter);
    // An index below 0 or equal to count() and above selects no letter, and SelectedIndex then
    // gives -1.
    const bool inTable = settings.hotKey >= 0 && settings.hotKey < m_letters->count();
    m_letters->setCurrentIndex(inTable ? settings.hotKey : -1);
}
