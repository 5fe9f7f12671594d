/*
 * Carries a one-line activation request from one process to another over a local socket. The
 * listening side owns the server, hooks up each client as it connects and turns a complete,
 * matching line into activationRequested. The asking side blocks through connect, write and
 * hang-up, so it needs no event loop.
 */
#include "platform/instance_activation.h"

#include <QLocalServer>
#include <QLocalSocket>

namespace {

// The one request there is; anything else on the socket is ignored.
constexpr char kActivateRequest[] = "activate\n";

} // namespace

ActivationListener::ActivationListener(QObject* parent) : QObject(parent) {}

ActivationListener::~ActivationListener() = default;

bool ActivationListener::Listen(const QString& socketPath)
{
    // Deleting the previous server lets Listen be called again; after a failure m_server is null.
    delete m_server;
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    QLocalServer::removeServer(socketPath);
    if (!m_server->listen(socketPath)) {
        delete m_server;
        m_server = nullptr;
        return false;
    }
    connect(m_server, &QLocalServer::newConnection, this, &ActivationListener::OnNewConnection);
    return true;
}

void ActivationListener::OnNewConnection()
{
    while (QLocalSocket* client = m_server->nextPendingConnection()) {
        connect(client, &QLocalSocket::disconnected, client, &QObject::deleteLater);
        connect(client, &QLocalSocket::readyRead, this, [this, client] {
            // The line may arrive in pieces, so nothing is read until its newline is there; the
            // next readyRead tries again.
            if (!client->canReadLine()) {
                return;
            }
            if (client->readLine(64) == kActivateRequest) {
                emit activationRequested();
            }
            client->disconnectFromServer();
        });
    }
}

bool RequestActivation(const QString& socketPath, int timeoutMs)
{
    QLocalSocket socket;
    socket.connectToServer(socketPath);
    if (!socket.waitForConnected(timeoutMs)) {
        return false;
    }
    socket.write(kActivateRequest);
    if (!socket.waitForBytesWritten(timeoutMs)) {
        return false;
    }
    // The running instance hangs up once it has read the request.
    if (socket.state() != QLocalSocket::UnconnectedState) {
        // The request is already written, so the outcome of this wait does not change the result.
        socket.waitForDisconnected(timeoutMs);
    }
    return true;
}
