#pragma once
// One running copy per user: the first copy holds a lock in the user's runtime folder and
// listens on a local socket beside it; a copy started later finds the lock taken, asks the
// running copy to show its main window, and ends. UI thread.
#include "platform/InstanceLock.h"

#include <QObject>
#include <QString>

class QLocalServer;

class SingleInstance : public QObject
{
    Q_OBJECT
public:
    // `folder`: where the lock and the socket live (the user's runtime folder).
    explicit SingleInstance(const QString& folder, QObject* parent = nullptr);

    // True for the copy that is to run; it then listens for later starts.
    bool isFirst() const { return m_lock.acquired(); }

    // For a later copy: asks the running one to come to the front, then quits the event
    // loop (at the latest after kAskTimeoutMs). Run the application's loop after it.
    void askRunningCopyToShow();

    static QString runtimeFolder();
    static constexpr int kAskTimeoutMs = 3000;

signals:
    // A later start asked for the main window.
    void showRequested();

private:
    QString m_socketPath;
    InstanceLock m_lock;
    QLocalServer* m_server = nullptr;
};
