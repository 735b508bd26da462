/*
 * Turns Beast's reading of a request head into a Refusal or into the WebRequest the handlers get.
 * check goes through its tests in order and the first that fails decides the answer; forParseError
 * does the same for heads the parser itself gave up on. A Refusal carries the text for the client
 * apart from the short reason for the log.
 */
#include "RequestHead.h"

#include <QUrl>

namespace http = boost::beast::http;

namespace requesthead {

namespace {

const QString kBadRequest = QStringLiteral("请求格式不正确。");

// Copies the bytes, so the result does not depend on the parser's buffer, which the view points
// into.
QByteArray toBytes(boost::beast::string_view text)
{
    return QByteArray(text.data(), qsizetype(text.size()));
}

} // namespace

Refusal forParseError(boost::beast::error_code ec)
{
    if (ec == http::error::header_limit || ec == http::error::buffer_overflow)
        return {431, QStringLiteral("请求头太大。"), "head too large"};
    if (ec == http::error::body_limit)
        return {413, QStringLiteral("请求内容太大。"), "body too large"};
    return {400, kBadRequest, "malformed request"};
}

std::optional<Refusal> check(const Parser& parser, const HostCheck& hosts, bool secure)
{
    const auto& head = parser.get();
    // Beast gives the version as major * 10 + minor, so 11 is HTTP/1.1.
    if (head.version() != 11 && head.version() != 10)
        return Refusal{400, kBadRequest, "not HTTP/1.0 or 1.1"};
    if (!head.target().starts_with('/'))
        return Refusal{400, kBadRequest, "malformed target"};
    const auto host = head.find(http::field::host);
    if (host == head.end())
        return Refusal{400, kBadRequest, "no Host"};
    if (!hosts.allowsHost(toBytes(host->value())))
        return Refusal{421,
                       QStringLiteral("请用本机的地址或名称打开网页控制台（可在“网页主机名”中添加名称）。"),
                       "foreign Host"};
    const auto origin = head.find(http::field::origin);
    // A request without an Origin passes; only one that names an origin has to name an allowed
    // one.
    if (origin != head.end() && !hosts.allowsOrigin(toBytes(origin->value()), secure))
        return Refusal{403, QStringLiteral("请求来自其他网站，已拒绝。"), "foreign Origin"};
    // Beast takes two equal lengths (or "5, 5") as one; a server before us or behind a proxy
    // may not, so a body framed twice is refused.
    const auto lengths = head.equal_range(http::field::content_length);
    if (std::distance(lengths.first, lengths.second) > 1 ||
        (lengths.first != lengths.second &&
         lengths.first->value().find(',') != boost::beast::string_view::npos))
        return Refusal{400, kBadRequest, "Content-Length twice"};
    if (parser.chunked())
        return Refusal{411, QStringLiteral("需要 Content-Length。"), "chunked body"};
    return std::nullopt;
}

WebRequest toWebRequest(const Parser& parser)
{
    const auto& head = parser.get();
    WebRequest request;
    request.method = toBytes(head.method_string());
    const QByteArray target = toBytes(head.target());
    const qsizetype question = target.indexOf('?');
    // Split first and decoded after, so an encoded question mark stays in the path: /a%3Fb?x=1
    // gives the path /a?b and the query x=1.
    request.path = QUrl::fromPercentEncoding(question < 0 ? target : target.first(question));
    if (question >= 0)
        request.query = QUrlQuery(QString::fromUtf8(target.mid(question + 1)));
    // Names are stored in lower case, which is how the handlers ask for them ("if-match",
    // "cookie").
    for (const auto& field : head)
        request.headers.insert(toBytes(field.name_string()).toLower(), toBytes(field.value()));
    return request;
}

} // namespace requesthead
