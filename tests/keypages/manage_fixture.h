// The management pages against a simulated key in process, opened the way the monitor opens
// it, with a scripted device in front of it and a driver for the dialogs they open.
#pragma once

#include "app/auto_type_state.h"
#include "app/device_session.h"
#include "device/device_access.h"
#include "device/device_commands.h"
#include "manage_sim_key.h"
#include "modal_driver.h"
#include "scripted_device.h"
#include "support/wait_until.h"
#include "ui/message_dialog.h"
#include "ui/skinned_dialog.h"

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

// "title: message" of a message dialog; empty for any other dialog.
inline QString MessageOf(QWidget* dialog)
{
    auto* box = qobject_cast<MessageDialog*>(dialog);
    if (box == nullptr) {
        return QString();
    }
    const auto text = [box](int id) { return static_cast<QLabel*>(box->GetDlgItem(id))->text(); };
    return text(MessageDialog::kTitleId) + QStringLiteral(": ") + text(MessageDialog::kMessageId);
}

inline QLineEdit* BoxOf(QWidget* dialog, int controlId)
{
    return qobject_cast<QLineEdit*>(static_cast<SkinnedDialog*>(dialog)->GetDlgItem(controlId));
}

inline void ClickOn(QWidget* dialog, int controlId)
{
    static_cast<QAbstractButton*>(static_cast<SkinnedDialog*>(dialog)->GetDlgItem(controlId))->click();
}

// Records the message a dialog shows and closes it.
inline ModalDriver::Step ReadMessage(QString& into)
{
    return [&into](QWidget* dialog) {
        into = MessageOf(dialog);
        dialog->close();
    };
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
        if (session.CurrentDevice() != kNoDevice) {
            CloseDevice(session.CurrentDevice());
        }
        SetHidBackend(nullptr);
        SetDeviceSleep({});
    }

    // Plugs a key and opens it the way the monitor does.
    void PlugKey(const ManageKeyOptions& options = {})
    {
        key = std::make_unique<ManageSimKey>(options);
        SetHidBackend(key->Backend());
        char pathList[1300] = {};
        unsigned length = sizeof pathList;
        ASSERT_EQ(EnumerateDevices(pathList, &length), kResultOk);
        const std::string path = SelectDevicePath(pathList, length);
        DeviceHandle handle = kNoDevice;
        ASSERT_EQ(OpenDevice(path.c_str(), &handle), kResultOk);
        DeviceInfo info{};
        ASSERT_EQ(GetDeviceInfo(handle, &info), kResultOk);
        session.SetCurrentDevice(handle);
        session.SetInfo(info);
    }

    // The key's record with one field changed, as if the key had reported it.
    void ChangeInfo(const std::function<void(DeviceInfo&)>& change)
    {
        DeviceInfo info = session.Info();
        change(info);
        session.SetInfo(info);
    }

    // Whether the key opens with this PIN.
    bool KeyOpensWith(const std::string& pin)
    {
        std::uint8_t token[kPinTokenSize] = {};
        return ::GetPinToken(session.CurrentDevice(), pin.c_str(), token) == kResultOk;
    }

    std::unique_ptr<ManageSimKey> key;
    std::shared_ptr<ScriptedDevice> device = std::make_shared<ScriptedDevice>();
    DeviceSession session;
    AutoTypeState autoType;
    ModalDriver driver;
};
