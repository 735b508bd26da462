// libFuzzer target over the web console's request handling: request bytes through the HTTP
// reading, the routing, the JSON parser and the handlers, on a running system with a null
// audio output, a missing serial device and a shell that runs nothing. The first input byte
// chooses whether the requests carry a valid session (so the handlers behind the login are
// reached). Logins and speech are left out: a password check takes 64 MB and a tenth of a
// second by design, and speech runs the synthesiser, both far too slow for fuzzing; their
// input handling is the same JSON reading the other handlers use.
#include "FuzzSupport.h"
#include "engine/Engine.h"
#include "platform/Clock.h"
#include "platform/PasswordHash.h"
#include "web/HttpRequest.h"
#include "web/WebApi.h"

#include <QCoreApplication>
#include <clocale>

namespace {

struct System
{
    QTemporaryDir dir;
    SystemClock clock;
    NullShell shell;
    Engine engine;
    WebApi api{engine};
    QByteArray cookie;

    explicit System(const QString& starterDatabase)
        : engine({preparedFolder(dir, starterDatabase), QStringLiteral("null"), {}}, clock, shell)
    {
        engine.load();
        [[maybe_unused]] const bool stored = engine.settings.setWebPasswordHash(*passwords::hash("fuzz"));
        HttpRequest login;
        login.method = "POST";
        login.path = QStringLiteral("/api/login");
        login.body = R"({"password":"fuzz"})";
        bool done = false;
        api.handle(login, QHostAddress::LocalHost, false, [&](const HttpResponse& response) {
            for (const auto& [name, value] : response.headers)
                if (name == "Set-Cookie")
                    cookie = value.left(value.indexOf(';'));
            done = true;
        });
        while (!done)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
};

System* g_system = nullptr;

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    qputenv("QT_LOGGING_RULES", "qcring.*=false");
    static QCoreApplication app(*argc, *argv);
    std::setlocale(LC_NUMERIC, "C");
    g_system = new System(QStringLiteral(QCRING_STARTER_DATABASE));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const bool withSession = data[0] & 1;
    HttpRequestParser parser(
        [](const QByteArray& method, const QString& path) { return g_system->api.bodyLimit(method, path); });
    parser.feed(QByteArray(reinterpret_cast<const char*>(data + 1), static_cast<qsizetype>(size - 1)));
    while (std::optional<HttpRequest> request = parser.next()) {
        if (request->path == QStringLiteral("/api/login") || request->path == QStringLiteral("/api/speak"))
            continue;
        if (withSession)
            request->headers.insert("cookie", g_system->cookie);
        g_system->api.handle(*request, QHostAddress::LocalHost, false,
                             [](const HttpResponse& response) { (void)response.serialize(false); });
    }
    QCoreApplication::processEvents();
    return 0;
}
