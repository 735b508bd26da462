#pragma once
// Reading a request's JSON body and its fields, with the refusal (400) that names what is
// wrong in words for the page: the body is parsed on the transport's I/O thread, where it
// arrives, and its shape and fields checked by the route. Any thread.
#include "web/HttpResponse.h"

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <optional>

namespace jsonbody {

enum class Shape
{
    None, // the body is not read
    Object,
    Array,
};

// The body parsed, or none with the refusal in *refusal.
std::optional<QJsonDocument> parse(const QByteArray& body, HttpResponse* refusal);
// The parsed body (null: none or empty) as `shape` asks, or none with the refusal in *refusal.
std::optional<QJsonValue> shaped(const QJsonDocument& document, Shape shape, HttpResponse* refusal);

// An integer field in [low, high]; none when missing, of another type or out of range.
std::optional<int> intField(const QJsonObject& object, const QString& key, int low, int high);

} // namespace jsonbody
