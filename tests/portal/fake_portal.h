// A private D-Bus session bus with the test portal (fake_portal.py) on it.
#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QProcess>
#include <QStringList>

#include <utility>
#include <vector>

// dbus-daemon on a socket of its own, ended with the object.
class PrivateSessionBus
{
public:
    PrivateSessionBus();
    ~PrivateSessionBus();
    PrivateSessionBus(const PrivateSessionBus&) = delete;
    PrivateSessionBus& operator=(const PrivateSessionBus&) = delete;

    bool isReady() const { return !m_address.isEmpty(); }
    const QString& address() const { return m_address; }
    // A new connection of this process to the bus, under a name of its own; closed with the bus.
    QDBusConnection connect(const QString& name);

private:
    QProcess m_daemon;
    QString m_address;
    QStringList m_connections;
};

// The test portal; `arguments` are fake_portal.py's options (--refuse-typing, ...).
class FakePortal
{
public:
    FakePortal(PrivateSessionBus& bus, const QStringList& arguments);
    ~FakePortal();
    FakePortal(const FakePortal&) = delete;
    FakePortal& operator=(const FakePortal&) = delete;

    // Whether it came up and owns the portal's name.
    bool isReady() const { return m_ready; }

    QStringList calls();                                 // portal methods, in order
    std::vector<std::pair<QString, QString>> bindings(); // (session, preferred trigger)
    std::vector<std::pair<int, unsigned>> keysyms();     // (keysym, 1 pressed / 0 released)
    QStringList restoreTokens();                         // offered by each SelectDevices
    QStringList closedSessions();
    QStringList screenshots(); // files handed out

    void press(const QString& shortcut);
    void release(const QString& shortcut);
    void changeTrigger(const QString& description);
    void endTypingSession();

private:
    QDBusMessage control(const QString& method, const QVariantList& arguments = {});

    QDBusConnection m_bus;
    QProcess m_process;
    bool m_ready = false;
};
