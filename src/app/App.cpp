#include "App.h"

#include "platform/Log.h"

App::App(const Engine::Options& options, Clock& clock, Shell& shell)
    : engine(options, clock, shell), remote(engine.operations), upload(engine.operations),
      web(engine.operations)
{
    QObject::connect(&engine.seconds, &SecondClock::liveSecondHandled, &engine.seconds,
                     [this] { notifier.alive(); });
}

void App::start()
{
    engine.start();
    // Each listener is started on its own: one that cannot bind (it logs why) leaves only its
    // own service unavailable, and the schedule keeps running.
    if (!remote.listen())
        qCWarning(lcApp) << "remote control is not available";
    if (!upload.listen())
        qCWarning(lcApp) << "recording upload is not available";
    if (!web.listen())
        qCWarning(lcApp) << "the web console is not available";
    notifier.ready();
}
