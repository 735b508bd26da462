#include "SingleInstance.h"

#include "platform/Log.h"

#include <QCoreApplication>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QTimer>

SingleInstance::SingleInstance(const QString& folder, QObject* parent)
    : QObject(parent), m_socketPath(folder + QStringLiteral("/qcring.sock")),
      m_lock(folder + QStringLiteral("/qcring.lock"))
{
    if (!isFirst())
        return;
    // We hold the lock, so a socket file left there belongs to a copy that has ended.
    QLocalServer::removeServer(m_socketPath);
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(m_socketPath))
        qCWarning(lcApp) << "cannot listen on" << m_socketPath << m_server->errorString();
    connect(m_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* later = m_server->nextPendingConnection()) {
            connect(later, &QLocalSocket::disconnected, later, &QObject::deleteLater);
            qCInfo(lcApp) << "a later start asked for the main window";
            emit showRequested();
        }
    });
}

QString SingleInstance::runtimeFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
}

void SingleInstance::askRunningCopyToShow()
{
    auto* socket = new QLocalSocket(this);
    connect(socket, &QLocalSocket::connected, socket, [socket] { socket->write("show\n"); });
    connect(socket, &QLocalSocket::bytesWritten, socket, [socket] { socket->disconnectFromServer(); });
    connect(socket, &QLocalSocket::disconnected, qApp, &QCoreApplication::quit, Qt::QueuedConnection);
    connect(socket, &QLocalSocket::errorOccurred, qApp, &QCoreApplication::quit, Qt::QueuedConnection);
    QTimer::singleShot(kAskTimeoutMs, qApp, &QCoreApplication::quit);
    socket->connectToServer(m_socketPath);
}
