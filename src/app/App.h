#pragma once
// The composition root: the running system (Engine) and its network ports (remote control,
// upload, web console), created once at start-up and wired together. No widgets; main.cpp
// adds the windows.
#include "engine/Engine.h"
#include "platform/ServiceNotifier.h"
#include "remote/RemoteServer.h"
#include "remote/UploadReceiver.h"
#include "web/WebServer.h"

class App
{
public:
    App(const Engine::Options& options, Clock& clock, Shell& shell);

    // Start-up after the window exists: the engine's start, then each listener (remote
    // control, upload, web console) on its own, so one that cannot bind stops none of the others;
    // then a service manager (systemd, Type=notify) learns that the system is ready.
    void start();

    Engine engine;
    RemoteServer remote;
    UploadReceiver upload;
    WebServer web;
    // READY=1 after the start; WATCHDOG=1 with each live second the engine has handled, so a
    // UI thread stuck anywhere goes silent and systemd restarts the service.
    ServiceNotifier notifier;
};
