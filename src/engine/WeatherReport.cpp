/*
 * Downloads a web page, cuts the forecast text out of its HTML and speaks it on request. The
 * public entry points lead to the private fetch(), whose reply comes back later in finished().
 * There forecastFromPage() converts the page to UTF-8, parses it with Gumbo and collects the text,
 * which is kept in m_forecast for announcementText(). The flag announceAfter travels with each
 * request, so only a fetch started by announce() ends in speech.
 */
#include "WeatherReport.h"

#include "Pinyin.h"
#include "model/Settings.h"
#include "platform/Log.h"
#include "platform/SpeechVoice.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QStringDecoder>
#include <gumbo.h>

namespace {

// Searches depth first in document order, so the first element with the id wins when the page
// repeats it.
const GumboNode* findById(const GumboNode* node, const char* id)
{
    if (node->type != GUMBO_NODE_ELEMENT)
        return nullptr;
    if (const GumboAttribute* attr = gumbo_get_attribute(&node->v.element.attributes, "id");
        attr && qstrcmp(attr->value, id) == 0)
        return node;
    const GumboVector& children = node->v.element.children;
    for (unsigned i = 0; i < children.length; ++i)
        if (const GumboNode* found = findById(static_cast<const GumboNode*>(children.data[i]), id))
            return found;
    return nullptr;
}

// The node must be an element, since its children are read without a type check; findById()
// returns only such nodes. The node itself is not considered, and a div nested in another tag, as
// in <p><span><div>, is found too.
const GumboNode* firstDiv(const GumboNode* node)
{
    const GumboVector& children = node->v.element.children;
    for (unsigned i = 0; i < children.length; ++i) {
        const auto* child = static_cast<const GumboNode*>(children.data[i]);
        if (child->type != GUMBO_NODE_ELEMENT)
            continue;
        if (child->v.element.tag == GUMBO_TAG_DIV)
            return child;
        if (const GumboNode* found = firstDiv(child))
            return found;
    }
    return nullptr;
}

// Joins the text pieces in document order with nothing between them, so <b>12</b><i>C</i> gives
// "12C". Comments add nothing, as they are neither text nor elements.
void appendText(const GumboNode* node, QByteArray& out)
{
    if (node->type == GUMBO_NODE_TEXT || node->type == GUMBO_NODE_WHITESPACE ||
        node->type == GUMBO_NODE_CDATA) {
        out += node->v.text.text;
        return;
    }
    if (node->type != GUMBO_NODE_ELEMENT)
        return;
    const GumboTag tag = node->v.element.tag;
    // Gumbo keeps script and style contents as text nodes, which would otherwise end up in the
    // spoken forecast.
    if (tag == GUMBO_TAG_SCRIPT || tag == GUMBO_TAG_STYLE)
        return;
    const GumboVector& children = node->v.element.children;
    for (unsigned i = 0; i < children.length; ++i)
        appendText(static_cast<const GumboNode*>(children.data[i]), out);
}

// The page as UTF-8, decoded by the charset of the Content-Type header or of a meta tag.
QByteArray toUtf8(const QByteArray& html, const QByteArray& contentType)
{
    static const QRegularExpression charsetPattern(QStringLiteral(R"(charset\s*=\s*["']?([A-Za-z0-9_\-]+))"),
                                                   QRegularExpression::CaseInsensitiveOption);
    QString charset = charsetPattern.match(QString::fromLatin1(contentType)).captured(1);
    // The header's charset goes first; the meta tag is looked for only in the first 2048 bytes.
    // Latin-1 maps each byte to one character, so the ASCII tag can be matched before the encoding
    // is known.
    if (charset.isEmpty())
        charset = charsetPattern.match(QString::fromLatin1(html.left(2048))).captured(1);
    if (charset.isEmpty() || charset.compare(QStringLiteral("utf-8"), Qt::CaseInsensitive) == 0)
        return html;
    // A charset name that Qt cannot decode leaves the bytes as they came.
    QStringDecoder decoder(charset.toLatin1().constData());
    if (!decoder.isValid())
        return html;
    return QString(decoder.decode(html)).toUtf8();
}

} // namespace

WeatherReport::WeatherReport(const Settings& settings, SpeechVoice& voice, QObject* parent)
    : QObject(parent), m_settings(settings), m_voice(voice), m_network(new QNetworkAccessManager(this))
{}

QString WeatherReport::pageUrl() const
{
    return m_settings.weatherUrl() + QStringLiteral("index.php?c=code&id=11&icon=2&py=") +
           toPinyin(m_settings.weatherCity()) + m_settings.cityHomophone();
}

QString WeatherReport::announcementText() const
{
    return QStringLiteral("下面") + m_settings.title() + QStringLiteral("开始为你播报天气预报  ") +
           m_forecast + QStringLiteral("  天气预报播报完毕!");
}

QString WeatherReport::forecastFromPage(const QByteArray& html, const QByteArray& contentType, bool* ok)
{
    *ok = false;
    const QByteArray utf8 = toUtf8(html, contentType);
    // The tree points into utf8, so that buffer must outlive it; the text is copied out before the
    // tree is destroyed. A div without text still counts as found.
    GumboOutput* output = gumbo_parse_with_options(&kGumboDefaultOptions, utf8.constData(), utf8.size());
    QByteArray text;
    if (const GumboNode* header = findById(output->root, "header_demo1")) {
        if (const GumboNode* div = firstDiv(header)) {
            appendText(div, text);
            *ok = true;
        }
    }
    gumbo_destroy_output(&kGumboDefaultOptions, output);
    return QString::fromUtf8(text);
}

void WeatherReport::fetch()
{
    fetch(false);
}

void WeatherReport::refresh()
{
    // Only this route checks the city: fetch() and announce() send their request even when it is
    // blank.
    if (m_settings.weatherCity().trimmed().isEmpty()) {
        qCInfo(lcNet) << "weather: no city (天气预报城市), nothing fetched";
        return;
    }
    fetch(false);
}

void WeatherReport::fetch(bool announceAfter)
{
    const QUrl url(pageUrl());
    qCInfo(lcNet) << "weather: fetching" << url.toString();
    QNetworkRequest request(url);
    // A transfer that times out is aborted and still emits finished, with an error, so a waiting
    // announcement is not lost.
    request.setTransferTimeout(kTimeoutMs);
    QNetworkReply* reply = m_network->get(request);
    connect(reply, &QNetworkReply::finished, this,
            [this, reply, announceAfter] { finished(reply, announceAfter); });
}

void WeatherReport::finished(QNetworkReply* reply, bool announceAfter)
{
    // The reply is emitting the signal that led here, so it is deleted later by the event loop and
    // can still be read below.
    reply->deleteLater();
    bool ok = false;
    if (reply->error() == QNetworkReply::NoError) {
        const QString text = forecastFromPage(
            reply->readAll(), reply->header(QNetworkRequest::ContentTypeHeader).toString().toLatin1(), &ok);
        if (ok) {
            // The text is stored before forecastChanged is emitted, so listeners that call
            // forecast() get the new one; fetched follows on success and failure alike.
            m_forecast = text;
            emit forecastChanged(text);
        } else {
            qCWarning(lcNet) << "weather: the page holds no forecast (header_demo1)";
        }
    } else {
        qCWarning(lcNet) << "weather: fetch failed:" << reply->errorString();
    }
    emit fetched(ok);
    // Speaks after a failed fetch as well, with the text held until then, which may be empty.
    if (announceAfter)
        m_voice.speak(announcementText());
}

void WeatherReport::announce()
{
    // A text already held is spoken at once, whatever its age, with no new request.
    if (!m_forecast.isEmpty()) {
        m_voice.speak(announcementText());
        return;
    }
    // Without a forecast yet, fetch first and speak when the fetch has ended either way.
    fetch(true);
}
