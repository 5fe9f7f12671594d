// The management pages against a simulated key in process, opened the way the monitor opens
// it, with a scripted device in front of it and a driver for the dialogs they open.
#pragma once

#include "device/device_access.h"
#include "device/device_commands.h"
#include "keyservice/key_service.h"
#include "manage_sim_key.h"
#include "modal_driver.h"
#include "scripted_device.h"
#include "session/auto_type_state.h"
#include "session/device_session.h"
#include "support/wait_until.h"
#include "ui/message_dialog.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

// The window's child of this object name; fails the test when there is none.
template <typename T = QWidget>
T* ChildOf(QWidget* window, const char* name)
{
    T* found = window->findChild<T*>(QLatin1String(name));
    EXPECT_NE(found, nullptr) << "no " << name << " in " << window->metaObject()->className();
    return found;
}

inline QLineEdit* BoxOf(QWidget* dialog, const char* name)
{
    return ChildOf<QLineEdit>(dialog, name);
}

inline void ClickOn(QWidget* dialog, const char* name)
{
    if (auto* button = ChildOf<QAbstractButton>(dialog, name)) {
        button->click();
    }
}

// "title: message" of a message dialog; empty for any other dialog.
inline QString MessageOf(QWidget* dialog)
{
    auto* box = qobject_cast<MessageDialog*>(dialog);
    if (box == nullptr) {
        return QString();
    }
    return ChildOf<QLabel>(box, "titleLabel")->text() + QStringLiteral(": ") +
           ChildOf<QLabel>(box, "messageLabel")->text();
}

// Records the message a dialog shows and closes it.
inline ModalDriver::Step ReadMessage(QString& into)
{
    return [&into](QWidget* dialog) {
        into = MessageOf(dialog);
        dialog->close();
    };
}

// "title: message" of each message and question answered in place of the user since the
// last call, oldest first.
inline QStringList TakeAnsweredMessages()
{
    QStringList texts;
    for (const MessageDialogBase::Answered& answered : MessageDialogBase::TakeAnswered()) {
        texts << answered.title + QStringLiteral(": ") + answered.message;
    }
    return texts;
}

class ManageFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SetDeviceSleep([](int) { std::this_thread::sleep_for(std::chrono::milliseconds(1)); });
    }

    void TearDown() override
    {
        // Answers a test queued for messages that never came go with it.
        MessageDialogBase::TakeAnswered();
        if (m_session.CurrentDevice() != kNoDevice) {
            CloseDevice(m_session.CurrentDevice());
        }
        SetHidBackend(nullptr);
        SetDeviceSleep({});
    }

    // Plugs a key and opens it the way the monitor does.
    void PlugKey(const ManageKeyOptions& options = {})
    {
        m_key = std::make_unique<ManageSimKey>(options);
        SetHidBackend(m_key->Backend());
        char pathList[1300] = {};
        unsigned length = sizeof pathList;
        ASSERT_EQ(EnumerateDevices(pathList, &length), kResultOk);
        const std::string path = SelectDevicePath(pathList, length);
        DeviceHandle handle = kNoDevice;
        ASSERT_EQ(OpenDevice(path.c_str(), &handle), kResultOk);
        DeviceInfo info{};
        ASSERT_EQ(GetDeviceInfo(handle, &info), kResultOk);
        m_session.SetCurrentDevice(handle);
        m_session.SetInfo(info);
    }

    // The key's record with one field changed, as if the key had reported it.
    void ChangeInfo(const std::function<void(DeviceInfo&)>& change)
    {
        DeviceInfo info = m_session.Info();
        change(info);
        m_session.SetInfo(info);
    }

    // Whether the key opens with this PIN.
    bool KeyOpensWith(const std::string& pin)
    {
        std::uint8_t token[kPinTokenSize] = {};
        return ::GetPinToken(m_session.CurrentDevice(), pin.c_str(), token) == kResultOk;
    }

    std::unique_ptr<ManageSimKey> m_key;
    std::shared_ptr<ScriptedDevice> m_device = std::make_shared<ScriptedDevice>();
    DeviceSession m_session;
    // The pages' one path to the key, as the window builds it.
    KeyService m_keys{[this] { return m_session.CurrentDevice(); }};
    AutoTypeState m_autoType;
    ModalDriver m_driver;
};
