#pragma once
// What a later start learns about the bell system that runs on this machine, and how it is
// said: the one-line answer the running copy gives on the machine-wide socket, read back with
// every field checked (the answer comes from another process, perhaps another user's), and
// the texts shown to the person who started qcring.
#include <QByteArray>
#include <QString>
#include <QUrl>
#include <optional>

struct RunningSystem
{
    QString user;          // the account it runs as, as the kernel names the socket's peer
    bool sameUser = false; // the account of this process
    QUrl console;          // its web console on this machine; empty when the console is not running
    bool passwordSet = false;
    QString folder;  // its program folder
    QString program; // its executable

    // The answer the running copy gives: console, password, folder and program (the user is
    // learnt from the kernel, never from the answer). One line, ending in '\n'.
    QByteArray answer() const;
    // `line` read back: none when it is not such an answer (not JSON, a scheme other than
    // http or https, no port number, a path that is not absolute and plain).
    static std::optional<RunningSystem> fromAnswer(const QByteArray& line);
    // The console's address on this machine: <scheme>://127.0.0.1:<port>/
    static QUrl consoleUrl(const QString& scheme, int port);

    // "青澄铃声系统已在本机运行（用户 …）。请用网页控制台管理：http://127.0.0.1:…/"
    QString message() const;
    // How to set the console's password when it has none; empty when it has one or there is
    // no console.
    QString passwordNote() const;

    static constexpr int kMaxAnswerBytes = 16384;
};
