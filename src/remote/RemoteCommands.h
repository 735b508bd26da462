#pragma once
// The command table of port 19762: each command number, what it does, and its handler.
// A handler returns false when the rest of the message (a bell by name, the weather) is
// not to run, as when a reply cannot be sent or a parameter is out of range. UI thread.
#include "RemoteServer.h"
#include "engine/Operations.h"

#include <QString>
#include <functional>

struct RemoteRequest
{
    Operations& operations;
    const Caller& caller;
    int code;
    const QString& message;
    const std::function<bool(const QByteArray&)>& reply;
    QObject* owner; // the context of a reply sent later
};

struct RemoteCommand
{
    int code;
    const char* what;
    bool (*run)(const RemoteRequest&);
};

// The command numbered `code`, or nullptr when the number names none (the rest of the
// message still runs).
const RemoteCommand* findRemoteCommand(int code);
