// A second start of the application asks the running one to come to the front, over a
// per-user local socket that sits next to the single-instance lock.
#pragma once

#include <QObject>
#include <QString>

class QLocalServer;

// The running instance's side: listens while it lives and reports each request.
class ActivationListener : public QObject
{
    Q_OBJECT
public:
    explicit ActivationListener(QObject* parent = nullptr);
    ~ActivationListener() override;

    // Only the holder of the single-instance lock listens, so a leftover socket of an instance
    // that crashed is removed first. Returns false when the socket cannot be used.
    bool Listen(const QString& socketPath);

signals:
    void activationRequested();

private:
    void OnNewConnection();

    QLocalServer* m_server = nullptr;
};

// The second instance's side: asks the running one to come to the front. Returns false when
// nobody answered within timeoutMs.
bool RequestActivation(const QString& socketPath, int timeoutMs);
