// libFuzzer target over the web console's request handling: request bytes through Beast's
// parser with the server's limits, the checks of the head (version, Host, Origin, framing),
// the routing, the JSON parser and the handlers, on a running system with a null
// audio output, a missing serial device and a shell that runs nothing. The first input byte
// chooses whether the requests carry a valid session (so the handlers behind the login are
// reached). Logins and speech are left out: a password check takes 64 MB and a tenth of a
// second by design, and speech runs the synthesiser, both far too slow for fuzzing; their
// input handling is the same JSON reading the other handlers use.
#include "FuzzSupport.h"
#include "engine/Engine.h"
#include "platform/Clock.h"
#include "platform/PasswordHash.h"
#include "web/BodyLimits.h"
#include "web/JsonBody.h"
#include "web/RefusalLog.h"
#include "web/RequestHead.h"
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
    RefusalLog refusals;
    WebApi api{engine.operations, refusals};
    HostCheck hosts{{QStringLiteral("bell.school.cn")}, [] { return QList<QHostAddress>{}; }};
    QByteArray cookie;

    explicit System(const QString& starterDatabase)
        : engine({preparedFolder(dir, starterDatabase), QStringLiteral("null"), {}}, clock, shell)
    {
        engine.load();
        engine.settings.setWebPasswordHash(*passwords::hash("fuzz"));
        WebRequest login;
        login.method = "POST";
        login.path = QStringLiteral("/api/login");
        login.body = R"({"password":"fuzz"})";
        login.peer = QHostAddress::LocalHost;
        bool done = false;
        api.handle(login, [&](const HttpResponse& response) {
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
    namespace http = boost::beast::http;
    boost::asio::const_buffer input(data + 1, size - 1);
    // Requests one after another, as a kept-alive connection reads them.
    while (input.size() > 0) {
        requesthead::Parser head;
        head.header_limit(HttpServer::kMaxHeaderBytes);
        head.body_limit(HttpServer::kMaxBodyBytes);
        head.eager(false);
        boost::beast::error_code ec;
        while (!ec && !head.is_header_done() && input.size() > 0) {
            const std::size_t n = head.put(input, ec);
            input += n;
            if (n == 0 && !ec)
                break; // needs more than there is
        }
        if (ec) {
            (void)requesthead::forParseError(ec);
            break;
        }
        if (!head.is_header_done() || requesthead::check(head, g_system->hosts, false))
            break;
        WebRequest request = requesthead::toWebRequest(head);
        request.peer = QHostAddress::LocalHost;
        http::request_parser<http::string_body> full(std::move(head));
        full.body_limit(HttpServer::kMaxBodyBytes);
        full.eager(true);
        while (!ec && !full.is_done() && input.size() > 0) {
            const std::size_t n = full.put(input, ec);
            input += n;
            if (n == 0 && !ec)
                break;
        }
        if (ec || !full.is_done())
            break;
        request.body = QByteArray::fromStdString(full.get().body());
        // As the transport does: a JSON body is parsed before the handlers see it.
        if (bodylimits::forRoute(request.method, request.path).json && !request.body.isEmpty()) {
            HttpResponse malformed;
            const std::optional<QJsonDocument> json = jsonbody::parse(request.body, &malformed);
            if (!json)
                continue;
            request.json = *json;
        }
        if (request.path == QStringLiteral("/api/login") || request.path == QStringLiteral("/api/speak") ||
            WebApi::isUpload(request.method, request.path))
            continue;
        if (withSession)
            request.headers.insert("cookie", g_system->cookie);
        g_system->api.handle(request, [](const HttpResponse&) {});
    }
    QCoreApplication::processEvents();
    return 0;
}
