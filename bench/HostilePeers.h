#pragma once
// What a stranger on the school network can send to the bell box, one kind of attack at a
// time, from loopback addresses other than 127.0.0.1 (the whole 127/8 reaches the box), and
// the administrator who must still be served meanwhile: a login and a status request every
// two seconds from 127.0.0.1, each timed.
#include <QByteArray>
#include <QList>
#include <QString>
#include <atomic>
#include <optional>

enum class Hostile
{
    None,
    BigLogins,       // 48 kept-alive connections from 3 addresses, two 1 MB logins in flight each
    Firehose,        // 11 clients on the remote port sending text without a command, unthrottled
    Slots4,          // 16 idle connections from each of 4 addresses, reopened when closed
    Slots40,         // the same from 40 addresses
    RotatingGuesses, // wrong passwords, each from the next of 300 addresses
    TlsHalfOpen,     // 16 connections from each of 13 addresses that never finish a TLS handshake
};

struct HostileMode
{
    Hostile kind;
    const char* name;
    const char* what;
};

// Every mode, None (the plain run) first.
const QList<HostileMode>& hostileModes();

// Runs `kind` against the web console on `webPort` (and the remote port) until `stop`;
// returns the bytes the box took from the attackers.
qint64 runHostile(Hostile kind, const std::atomic<bool>& stop, quint16 webPort);

struct AdminVisits
{
    int asked = 0;
    int servedInTime = 0; // logged in and had the status within kAdminLimitMs
    QList<double> tookMs; // each visit served, login to status
    static constexpr int kAdminLimitMs = 3000;
};

// One visit of the administrator: a login and the status on a new connection, over TLS when
// `secure`; how long it took, or none when it was not served within kAdminLimitMs.
std::optional<double> visitOnce(quint16 webPort, const QByteArray& password, bool secure);

// The administrator's visits every two seconds until `stop`, over TLS when `secure`.
AdminVisits visitAsAdministrator(const std::atomic<bool>& stop, quint16 webPort, const QByteArray& password,
                                 bool secure);
