/*
 * Parses requests piece by piece: feed collects bytes, and next takes a head off the buffer, then
 * its body, keeping what it has learned between calls until the request is whole. Bytes beyond one
 * request stay buffered for the following one, so next is to be called until it gives none. A
 * refusal is final: later bytes are dropped and next gives nothing more.
 */
#include "HttpRequest.h"

#include <QUrl>

void HttpRequestParser::feed(const QByteArray& bytes)
{
    if (!m_refusal)
        m_buffer += bytes;
}

bool HttpRequestParser::readHeaders()
{
    const qsizetype end = m_buffer.indexOf("\r\n\r\n");
    if (end < 0) {
        // Without this check a client that never sends the blank line would make the buffer grow
        // without end.
        if (m_buffer.size() > kMaxHeaderBytes)
            m_refusal = Refusal{431, QStringLiteral("请求头太大")};
        return false;
    }
    if (end > kMaxHeaderBytes) {
        m_refusal = Refusal{431, QStringLiteral("请求头太大")};
        return false;
    }
    const QList<QByteArray> lines = m_buffer.left(end).split('\n');
    // The 4 bytes of the blank line go too, so the buffer now starts with the body or the next
    // request.
    m_buffer.remove(0, end + 4);
    const QList<QByteArray> requestLine = lines.first().trimmed().split(' ');
    if (requestLine.size() != 3 || !requestLine.at(2).startsWith("HTTP/1.") || requestLine.at(0).isEmpty()) {
        m_refusal = Refusal{400, QStringLiteral("不是 HTTP 请求")};
        return false;
    }
    m_current = {};
    m_current.method = requestLine.at(0);
    const QUrl target(QString::fromUtf8(requestLine.at(1)));
    // Only a path is taken: a full URL or "*" as the target is refused.
    if (!target.isValid() || !requestLine.at(1).startsWith('/')) {
        m_refusal = Refusal{400, QStringLiteral("地址无效")};
        return false;
    }
    m_current.path = target.path();
    m_current.query = QUrlQuery(target);
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines.at(i).trimmed();
        const qsizetype colon = line.indexOf(':');
        // Refuses a line without a colon and one with nothing before it.
        if (colon <= 0) {
            m_refusal = Refusal{400, QStringLiteral("请求头无效")};
            return false;
        }
        m_current.headers.insert(line.left(colon).trimmed().toLower(), line.mid(colon + 1).trimmed());
    }
    // Chunks are not decoded here, so the end of such a body, and the start of the next request,
    // could not be found.
    if (m_current.headers.contains("transfer-encoding")) {
        m_refusal = Refusal{411, QStringLiteral("需要 Content-Length")};
        return false;
    }
    bool ok = true;
    const QByteArray length = m_current.header("content-length");
    m_bodyLength = length.isEmpty() ? 0 : length.toLongLong(&ok);
    if (!ok || m_bodyLength < 0) {
        m_refusal = Refusal{400, QStringLiteral("Content-Length 无效")};
        return false;
    }
    if (m_bodyLength > m_limit(m_current.method, m_current.path)) {
        m_refusal = Refusal{413, QStringLiteral("内容太大")};
        return false;
    }
    // A body of length 0 never asks for a device and is given as an empty one in memory.
    if (m_streamTarget && m_bodyLength > 0) {
        if (std::optional<BodyTarget> target = m_streamTarget(m_current)) {
            if (target->refusal) {
                m_refusal = target->refusal;
                return false;
            }
            m_device = std::move(target->device);
            m_streamed = 0;
        }
    }
    m_haveHeaders = true;
    return true;
}

bool HttpRequestParser::streamBody()
{
    // Takes no more than this body's share: of 10 bytes with 6 streamed and 20 buffered, 4 are
    // written and 16 stay for the next request.
    const qint64 take = std::min<qint64>(m_buffer.size(), m_bodyLength - m_streamed);
    if (take > 0 && m_device->write(m_buffer.constData(), take) != take) {
        m_refusal = Refusal{500, QStringLiteral("无法写入：%1").arg(m_device->errorString())};
        m_device.reset();
        return false;
    }
    m_buffer.remove(0, take);
    m_streamed += take;
    return m_streamed == m_bodyLength;
}

std::optional<HttpRequest> HttpRequestParser::next()
{
    // With the head already parsed, a call goes straight on with the body.
    if (m_refusal || (!m_haveHeaders && !readHeaders()))
        return std::nullopt;
    if (m_device) {
        if (!streamBody())
            return std::nullopt;
        m_current.bodyDevice = std::shared_ptr<QIODevice>(m_device.release());
        m_haveHeaders = false;
        return std::move(m_current);
    }
    if (m_buffer.size() < m_bodyLength)
        return std::nullopt;
    m_current.body = m_buffer.left(m_bodyLength);
    m_buffer.remove(0, m_bodyLength);
    m_haveHeaders = false;
    return std::move(m_current);
}
