/*
 * Answers later starts of the program over a local socket. Each connection's peer is identified by
 * its uid: the same user gets the main window raised, another user's try goes through a
 * rate-limited log, and both are then sent one answer. That answer is built from the settings and
 * the web server as they stand at that moment; both are held by reference, so they must outlive
 * this object.
 */
#include "SingleInstance.h"

#include "app/RunningSystem.h"
#include "model/Settings.h"
#include "platform/LocalUsers.h"
#include "platform/Log.h"
#include "web/WebServer.h"

#include <QCoreApplication>
#include <QLocalServer>
#include <QLocalSocket>
#include <unistd.h>

SingleInstance::SingleInstance(const Settings& settings, const WebServer& web, const QString& folder,
                               QObject* parent)
    : QObject(parent), m_settings(settings), m_web(web), m_folder(folder), m_server(new QLocalServer(this))
{
    m_server->setSocketOptions(QLocalServer::AbstractNamespaceOption);
    connect(m_server, &QLocalServer::newConnection, this, [this] {
        // One signal can stand for several waiting connections, so the queue is emptied each time.
        while (QLocalSocket* later = m_server->nextPendingConnection())
            answer(later);
    });
    if (!m_server->listen(socketName()))
        qCWarning(lcApp) << "cannot listen for later starts on" << socketName() << m_server->errorString();
}

QString SingleInstance::lockFile()
{
    return QStringLiteral("/run/lock/qcring.lock");
}

QString SingleInstance::socketName()
{
    return QStringLiteral("qcring-bell-system");
}

void SingleInstance::answer(QLocalSocket* later)
{
    connect(later, &QLocalSocket::disconnected, later, &QObject::deleteLater);
    const std::optional<uid_t> user = localusers::peer(later->socketDescriptor());
    // An unidentified peer is an empty optional, which equals no uid, so it is logged as "?".
    if (user == ::geteuid()) {
        qCInfo(lcApp) << "a later start asked for the main window";
        emit showRequested();
    } else {
        noteAttempt(user ? localusers::name(*user) : QStringLiteral("?"));
    }
    RunningSystem self;
    if (const quint16 port = m_web.serverPort())
        self.console = RunningSystem::consoleUrl(
            m_web.isSecure() ? QStringLiteral("https") : QStringLiteral("http"), port);
    self.passwordSet = !m_settings.webPasswordHash().isEmpty();
    self.folder = m_folder;
    self.program = QCoreApplication::applicationFilePath();
    later->write(self.answer());
    later->disconnectFromServer();
}

void SingleInstance::noteAttempt(const QString& user)
{
    Attempts& attempts = m_attempts[user];
    // A user's first try finds a timer not yet started and is logged at once. With tries at 0, 10,
    // 20 and 70 s, those at 10 and 20 are only counted, and the line at 70 reports 2 more.
    if (attempts.sinceLogged.isValid() && attempts.sinceLogged.elapsed() < kLogGapMs) {
        ++attempts.unlogged;
        return;
    }
    QString line =
        QStringLiteral("user %1 started qcring while this bell system runs; it was told where this "
                       "one runs and started none")
            .arg(user);
    if (attempts.unlogged)
        line += QStringLiteral(" (%1 more starts since the last such line)").arg(attempts.unlogged);
    qCWarning(lcApp).noquote() << line;
    attempts.sinceLogged.start();
    attempts.unlogged = 0;
}
