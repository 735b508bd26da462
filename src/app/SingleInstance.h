#pragma once
// One bell system per machine, whoever starts it. The copy that holds the machine-wide lock
// (lockFile(): every user can open it) runs the system and answers on a local socket that
// every user of the machine can reach (socketName(), in Linux's abstract namespace: no file
// that a crash leaves behind or that belongs to one user). Asked by a later start of its own
// user, it brings its main window to the front; asked by another user's, it logs who tried
// (the log line has the time) and says where it runs. A user whose starts repeat (a service
// restarted every second while this copy holds the machine) is logged at most once a
// minute, with the count of the starts in between, so the log keeps its history. It writes
// one answer and closes, so a peer that never reads holds nothing. UI thread.
#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QString>

class QLocalServer;
class QLocalSocket;
class Settings;
class WebServer;

class SingleInstance : public QObject
{
    Q_OBJECT
public:
    // Listens (a failure is logged). `settings` and `web` tell where the console is and whether
    // it has a password at the moment of each answer; `folder` is the program folder.
    SingleInstance(const Settings& settings, const WebServer& web, const QString& folder,
                   QObject* parent = nullptr);

    static QString lockFile();
    static QString socketName();
    static constexpr qint64 kLogGapMs = 60 * 1000;

signals:
    // A later start of this copy's user asked for the main window.
    void showRequested();

private:
    void answer(QLocalSocket* later);
    void noteAttempt(const QString& user);

    struct Attempts
    {
        QElapsedTimer sinceLogged;
        int unlogged = 0;
    };

    const Settings& m_settings;
    const WebServer& m_web;
    QString m_folder;
    QLocalServer* m_server;
    QHash<QString, Attempts> m_attempts; // by user
};
