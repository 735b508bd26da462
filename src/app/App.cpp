#include "App.h"

#include "platform/Log.h"

App::App(const Engine::Options& options, Clock& clock, Shell& shell)
    : engine(options, clock, shell), remote(engine.operations), upload(engine.operations),
      web(engine.operations)
{}

void App::start()
{
    engine.start();
    // A listener that cannot bind ends the start-up steps (each one logs why); the schedule
    // keeps running.
    if (!remote.listen() || !upload.listen())
        qCWarning(lcApp) << "remote control or upload is not available";
    if (!web.listen())
        qCWarning(lcApp) << "the web console is not available";
}
