/*
 * Checks a JSON body in stages: the bytes must parse, then the top level must have the shape asked
 * for, and single integers are read out within bounds. The first two stages write a 400 to
 * `refusal` only when they return nullopt; intField leaves the answer to its caller.
 */
#include "JsonBody.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace jsonbody {

std::optional<QJsonDocument> parse(const QByteArray& body, HttpResponse* refusal)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    // An empty body also gives a null document, so it is refused here.
    if (document.isNull()) {
        *refusal =
            HttpResponse::error(400, QStringLiteral("请求内容不是有效的 JSON：%1").arg(error.errorString()));
        return std::nullopt;
    }
    return document;
}

std::optional<QJsonValue> shaped(const QJsonDocument& document, Shape shape, HttpResponse* refusal)
{
    // An engaged optional holding a null value: success, unlike nullopt.
    if (shape == Shape::None)
        return QJsonValue();
    if (document.isNull()) {
        *refusal = HttpResponse::error(400, QStringLiteral("请求内容不是有效的 JSON：没有内容。"));
        return std::nullopt;
    }
    if (shape == Shape::Object && !document.isObject()) {
        *refusal = HttpResponse::error(400, QStringLiteral("请求内容应为 JSON 对象。"));
        return std::nullopt;
    }
    if (shape == Shape::Array && !document.isArray()) {
        *refusal = HttpResponse::error(400, QStringLiteral("请求内容应为 JSON 数组。"));
        return std::nullopt;
    }
    // A non-null document is either an object or an array.
    return document.isObject() ? QJsonValue(document.object()) : QJsonValue(document.array());
}

std::optional<int> intField(const QJsonObject& object, const QString& key, int low, int high)
{
    const QJsonValue value = object.value(key);
    // A missing key and a quoted "5" both end here.
    if (!value.isDouble())
        return std::nullopt;
    const double d = value.toDouble();
    // 2.5 truncates to 2, differs, and is refused; 2.0 passes.
    if (d != static_cast<int>(d) || d < low || d > high)
        return std::nullopt;
    return static_cast<int>(d);
}

} // namespace jsonbody
