#pragma once
// Reading a request's JSON body and its fields, with the refusal (400) that names what is
// wrong in words for the page. Any thread.
#include "web/HttpResponse.h"

#include <QByteArray>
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

// The body as `shape` asks, or none with the refusal in *refusal.
std::optional<QJsonValue> read(const QByteArray& body, Shape shape, HttpResponse* refusal);

// An integer field in [low, high]; none when missing, of another type or out of range.
std::optional<int> intField(const QJsonObject& object, const QString& key, int low, int high);
// Any whole number that fits an int: the operation's own bounds judge it.
std::optional<int> intField(const QJsonObject& object, const QString& key);

} // namespace jsonbody
