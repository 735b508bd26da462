#pragma once
// A certificate for the web console's HTTPS, from the command line:
//   qcring --make-certificate [--folder DIR]
// Writes a self-signed certificate and its key into the program folder (https-cert.pem and
// https-key.pem, the key readable by its owner alone, each replaced whole or not at all), sets
// 网页证书 and 网页私钥 in Set.ini to their full paths, and prints the addresses to open and
// that qcring must be restarted. Runs beside a running qcring (the console reads both keys
// when it starts), never as a second copy of it, and ends when done.
#include <QString>
#include <QStringList>
#include <optional>

namespace certificatecommand {

bool isRequested(int argc, char* argv[]);
// 0 when written (and says what and where), 1 with a message on standard error when not.
int run(int argc, char* argv[]);

// The names and addresses the certificate is made for: localhost, 127.0.0.1, ::1, `hostName`
// and `hostName`.local (when it is a host name), and `addresses` (this machine's, without
// loopback), each once, in the form of subjectAltName ("DNS:localhost", "IP:127.0.0.1").
QStringList subjectAltNames(const QString& hostName, const QStringList& addresses);

// A new EC P-256 key and a certificate for `altNames`, signed by it, valid for ten years from
// an hour ago, named 青澄铃声系统: PEM texts, or the reason OpenSSL failed.
struct Pair
{
    QByteArray certificate;
    QByteArray key;
};
std::optional<Pair> makePair(const QStringList& altNames, QString* error);

} // namespace certificatecommand
