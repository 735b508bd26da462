/*
 * Makes a self-signed certificate and key for the web console and enters both in Set.ini. run
 * first makes sure that the two file names are free or hold its own earlier work, then gathers the
 * host name and addresses for subjectAltNames and has makePair build both texts in memory. Only
 * when that has succeeded are the key, the certificate and the settings written, in this order, so
 * Set.ini never gets names whose files could not be written. OpenSSL objects sit in the unique_ptr
 * aliases, which free them on each early return.
 */
#include "CertificateCommand.h"

#include "app/CommandLine.h"
#include "model/ProgramFolder.h"
#include "model/Settings.h"
#include "model/SettingsFile.h"
#include "platform/FileReplacement.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QHostInfo>
#include <QNetworkInterface>
#include <QRegularExpression>
#include <QTextStream>
#include <memory>
#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

namespace certificatecommand {

namespace {

const char* const kOption = "--make-certificate";
// Fixed names, so a later run finds the files of an earlier one and replaces them.
const QString kCertificateFile = QStringLiteral("https-cert.pem");
const QString kKeyFile = QStringLiteral("https-key.pem");
// Also the mark by which run knows its own certificates: with another text here, those made before
// would be refused as foreign.
const QString kCommonName = QStringLiteral("青澄铃声系统");
// The message at the end of run gives this as 10 years in words, so the two have to change
// together.
constexpr long kValidDays = 3650;

// A deleter with no state, built from a free function that returns void. That is why Bio uses
// BIO_free_all: BIO_free returns int and does not fit the parameter.
template <typename T, void (*Free)(T*)> struct Freer
{
    void operator()(T* p) const { Free(p); }
};
using Key = std::unique_ptr<EVP_PKEY, Freer<EVP_PKEY, EVP_PKEY_free>>;
using Certificate = std::unique_ptr<X509, Freer<X509, X509_free>>;
using Extension = std::unique_ptr<X509_EXTENSION, Freer<X509_EXTENSION, X509_EXTENSION_free>>;
using Bio = std::unique_ptr<BIO, Freer<BIO, BIO_free_all>>;
using Number = std::unique_ptr<BIGNUM, Freer<BIGNUM, BN_free>>;

// Reports the oldest error in OpenSSL's queue, usually the cause of those after it, and clears the
// rest so they don't surface in a later message. With an empty queue the brackets stay empty.
QString openSslError(const char* what)
{
    const unsigned long code = ERR_get_error();
    char text[256] = {};
    if (code != 0)
        ERR_error_string_n(code, text, sizeof text);
    ERR_clear_error();
    return QStringLiteral("%1 失败（%2）").arg(QString::fromLatin1(what), QString::fromLatin1(text));
}

// The pointer leads into the BIO's own memory; QByteArray copies it, so the result outlives the
// BIO.
QByteArray bioText(BIO* bio)
{
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio, &data);
    return QByteArray(data, int(size));
}

bool addExtension(X509* certificate, int nid, const QByteArray& value)
{
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    // The certificate stands as both issuer and subject because it signs itself. The "hash" value
    // is computed from the subject's public key, so the key must be set before that extension is
    // added.
    X509V3_set_ctx(&context, certificate, certificate, nullptr, nullptr, 0);
    const Extension extension(X509V3_EXT_conf_nid(nullptr, &context, nid, value.constData()));
    // X509_add_ext stores a copy, so the local extension is still freed here; -1 appends it after
    // those already present.
    return extension && X509_add_ext(certificate, extension.get(), -1) == 1;
}

// The common name of the certificate in `file`, when it is one.
std::optional<QString> commonNameIn(const QString& file)
{
    // No result means the file can't be read or holds no certificate; an empty text means a
    // certificate without a common name. Neither equals kCommonName, so run leaves such a file
    // alone.
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return std::nullopt;
    // At most 1 MiB is read, so a huge file under this name is not loaded whole.
    const QByteArray text = f.read(1 << 20);
    const Bio bio(BIO_new_mem_buf(text.constData(), int(text.size())));
    const Certificate certificate(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
    // A failed parse leaves entries in the error queue, which openSslError would otherwise report
    // for a later, unrelated step.
    ERR_clear_error();
    if (!certificate)
        return std::nullopt;
    char name[256] = {};
    if (X509_NAME_get_text_by_NID(X509_get_subject_name(certificate.get()), NID_commonName, name,
                                  sizeof name) < 0)
        return QString();
    return QString::fromUtf8(name);
}

// Writes `data` to `path` whole or not at all (FileReplacement), readable by its owner
// alone when `secret`.
bool writeWhole(const QString& path, const QByteArray& data, bool secret, QString* error)
{
    const std::optional<QString> failure = FileReplacement::replace(
        path, data, secret ? FileReplacement::Access::OwnerOnly : FileReplacement::Access::AsBefore);
    if (failure)
        *error = *failure;
    return !failure;
}

QStringList machineAddresses()
{
    QStringList addresses;
    // A copy of each address, because the scope is taken off it below.
    for (QHostAddress address : QNetworkInterface::allAddresses()) {
        if (address.isLoopback())
            continue;
        // A scope such as %eth0 in fe80::1%eth0 names an interface of this machine only and has no
        // place in a certificate.
        address.setScopeId(QString());
        addresses << address.toString();
    }
    return addresses;
}

// The https:// addresses to open, in the order of the certificate's names.
QStringList consoleAddresses(const QStringList& altNames, quint16 port)
{
    QStringList urls;
    for (const QString& name : altNames) {
        // Cut at the first colon only, since an IPv6 address has more: IP:::1 gives ::1, and
        // DNS:localhost gives localhost.
        QString host = name.mid(name.indexOf(':') + 1);
        // A link-local address is no address a browser opens.
        if (name.startsWith(QLatin1String("IP:")) && QHostAddress(host).isLinkLocal())
            continue;
        if (name.startsWith(QLatin1String("IP:")) && host.contains(':'))
            host = '[' + host + ']';
        urls << QStringLiteral("https://%1:%2/").arg(host).arg(port);
    }
    return urls;
}

int fail(const QString& message)
{
    QTextStream(stderr) << message << Qt::endl;
    return 1;
}

} // namespace

// Returns entries in OpenSSL's own notation, which makePair joins with commas. The order is kept
// through to the addresses printed by run.
QStringList subjectAltNames(const QString& hostName, const QStringList& addresses)
{
    // Present whatever the machine is called, so the console can be opened on the box itself
    // without a network.
    QStringList names{QStringLiteral("DNS:localhost"), QStringLiteral("IP:127.0.0.1"),
                      QStringLiteral("IP:::1")};
    // Keeps the first of equal names, for instance when two interfaces have the same link-local
    // address.
    auto add = [&names](const QString& name) {
        if (!names.contains(name))
            names << name;
    };
    // Only a plain host name goes in: anything else could not be matched, nor written safely.
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9]([A-Za-z0-9-]*[A-Za-z0-9])?$"));
    const QString host = hostName.toLower();
    // Bell-PC gives DNS:bell-pc and DNS:bell-pc.local. A name with a dot, such as bell.lan, does
    // not match and adds nothing; a comma would split the joined list.
    if (plain.match(host).hasMatch() && host != QStringLiteral("localhost")) {
        add(QStringLiteral("DNS:") + host);
        add(QStringLiteral("DNS:") + host + QStringLiteral(".local"));
    }
    for (const QString& text : addresses) {
        QHostAddress address(text);
        // Text that is no address parses to null and is skipped; loopback is in the list already.
        if (address.isNull() || address.isLoopback())
            continue;
        address.setScopeId(QString());
        add(QStringLiteral("IP:") + address.toString());
    }
    return names;
}

// Returns both PEM texts, or nothing with *error set. No file is touched here.
std::optional<Pair> makePair(const QStringList& altNames, QString* error)
{
    const Key key(EVP_EC_gen("P-256"));
    if (!key) {
        *error = openSslError("EVP_EC_gen");
        return std::nullopt;
    }
    const Certificate certificate(X509_new());
    const Number serial(BN_new());
    // The chain stops at the first failing step. Version 2 means X.509 v3, as the field counts
    // from zero, and extensions need v3. A serial of 159 random bits stays positive and fits the
    // 20 bytes the standard allows.
    bool made = certificate && serial && X509_set_version(certificate.get(), 2) == 1 &&
                BN_rand(serial.get(), 159, BN_RAND_TOP_ANY, BN_RAND_BOTTOM_ANY) == 1 &&
                BN_to_ASN1_INTEGER(serial.get(), X509_get_serialNumber(certificate.get())) != nullptr &&
                // An hour back, for a box whose clock is a little behind the browser's.
                X509_gmtime_adj(X509_getm_notBefore(certificate.get()), -3600) != nullptr &&
                X509_time_adj_ex(X509_getm_notAfter(certificate.get()), kValidDays, 0, nullptr) != nullptr &&
                X509_set_pubkey(certificate.get(), key.get()) == 1;
    if (made) {
        // Points into the certificate and is freed with it, so it has no holder of its own.
        X509_NAME* name = X509_get_subject_name(certificate.get());
        const QByteArray commonName = kCommonName.toUtf8();
        // The subject is copied as issuer, which makes the certificate self-signed. Signing comes
        // last because the signature covers all that was set before, and X509_sign returns the
        // signature's length, hence the test for more than 0.
        made = X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                                          reinterpret_cast<const unsigned char*>(commonName.constData()), -1,
                                          -1, 0) == 1 &&
               X509_set_issuer_name(certificate.get(), name) == 1 &&
               addExtension(certificate.get(), NID_basic_constraints, "critical,CA:FALSE") &&
               addExtension(certificate.get(), NID_ext_key_usage, "serverAuth") &&
               addExtension(certificate.get(), NID_subject_key_identifier, "hash") &&
               addExtension(certificate.get(), NID_subject_alt_name, altNames.join(',').toLatin1()) &&
               X509_sign(certificate.get(), key.get(), EVP_sha256()) > 0;
    }
    if (!made) {
        *error = openSslError("X509");
        return std::nullopt;
    }
    const Bio certificateText(BIO_new(BIO_s_mem()));
    const Bio keyText(BIO_new(BIO_s_mem()));
    // Without a cipher the key is written unencrypted, so a server can load it without a
    // passphrase; run gives its file owner-only access.
    if (!certificateText || !keyText || PEM_write_bio_X509(certificateText.get(), certificate.get()) != 1 ||
        PEM_write_bio_PrivateKey(keyText.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1) {
        *error = openSslError("PEM_write");
        return std::nullopt;
    }
    return Pair{bioText(certificateText.get()), bioText(keyText.get())};
}

bool isRequested(int argc, char* argv[])
{
    return commandline::has(argc, argv, kOption);
}

int run(int argc, char* argv[])
{
    QCoreApplication application(argc, argv);
    QCommandLineParser options;
    // The option constant without its two dashes is the name the parser expects.
    const commandline::ToolStart start = commandline::startTool(
        application, options, {QCommandLineOption(QString::fromLatin1(kOption + 2), QString())});
    if (start.exitCode)
        return *start.exitCode;
    const ProgramFolder folder(start.folder);
    const QString certificateFile = folder.file(kCertificateFile);
    const QString keyFile = folder.file(kKeyFile);
    // Both names are checked before anything is generated, so a directory under either one stops
    // the run with no file changed.
    for (const QString& file : {keyFile, certificateFile})
        if (QFileInfo(file).exists() && !QFileInfo(file).isFile())
            return fail(QStringLiteral("%1 不是文件，证书没有生成。").arg(file));
    // A certificate of the school's own under this name is not ours to replace.
    if (QFileInfo::exists(certificateFile) && commonNameIn(certificateFile) != kCommonName)
        return fail(QStringLiteral("%1 已存在，且不是本命令生成的证书，没有覆盖它。请先移走它。")
                        .arg(certificateFile));

    const QStringList altNames = subjectAltNames(QHostInfo::localHostName(), machineAddresses());
    QString error;
    const std::optional<Pair> pair = makePair(altNames, &error);
    if (!pair)
        return fail(QStringLiteral("无法生成证书：%1。").arg(error));
    // The key goes first: if it can't be written, the certificate file is still the one that was
    // there.
    if (!writeWhole(keyFile, pair->key, true, &error))
        return fail(QStringLiteral("无法写入 %1（%2），证书没有生成。").arg(keyFile, error));
    if (!writeWhole(certificateFile, pair->certificate, false, &error))
        return fail(QStringLiteral("无法写入 %1（%2），证书没有生成。").arg(certificateFile, error));
    const SettingsFile settings(folder.path());
    // Read before the write below replaces it, so the closing message can say what was set before.
    const QString previousCertificate = settings.text(SettingsFile::Key::WebCertificate);
    // Both entries go in one call, so the certificate is not named without its key.
    if (!settings.write({{SettingsFile::Key::WebCertificate, certificateFile},
                         {SettingsFile::Key::WebPrivateKey, keyFile}}))
        return fail(QStringLiteral("证书已写入 %1，但无法写入 %2，网页控制台仍按原来的设置运行。")
                        .arg(certificateFile, folder.iniFile()));

    QTextStream out(stdout);
    out << QStringLiteral(
               "已生成网页控制台的自签名证书（有效期 10 年）：\n  证书 %1\n  私钥 %2（只有本用户可读）\n")
               .arg(certificateFile, keyFile);
    out << QStringLiteral("已在 %1 中设置 网页证书 和 网页私钥。").arg(folder.iniFile());
    // Silent when the setting was empty or already named this file, as on a second run.
    if (!previousCertificate.isEmpty() && previousCertificate != certificateFile)
        out << QStringLiteral("原来的证书设置是 %1。").arg(previousCertificate);
    out << QStringLiteral("\n证书适用于：%1\n").arg(altNames.join(QStringLiteral("、")));
    out << QStringLiteral("重启青澄铃声系统后生效（系统服务：sudo systemctl restart qcring），然后打开：\n");
    // The port comes from the folder's settings, so the printed addresses follow a changed port.
    for (const QString& url : consoleAddresses(altNames, Settings(folder.path()).webPort()))
        out << QStringLiteral("  ") << url << '\n';
    out << QStringLiteral(
               "浏览器第一次打开时会提示证书不受信任（它由本机自己签发）：确认地址无误后选择继续访问。")
        << Qt::endl;
    return 0;
}

} // namespace certificatecommand
