#pragma once
// One request on its way through a route of the web API: its body as the route reads it, who
// asks, and where the answer goes. The one place an action reads its request from.
#include "web/HttpResponse.h"
#include "web/HttpServer.h"

#include <QJsonObject>
#include <QJsonValue>
#include <functional>

struct Caller;

using WebRespond = std::function<void(const HttpResponse&)>;

struct WebCall
{
    const WebRequest& request;
    QJsonValue body;
    const Caller& caller;
    const WebRespond& respond;
    QJsonObject object() const { return body.toObject(); }
};
