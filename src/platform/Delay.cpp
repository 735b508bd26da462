#include "Delay.h"

#include <QEventLoop>
#include <QTimer>

namespace {
int g_depth = 0;
}

int delayDepth()
{
    return g_depth;
}

void Delay(int ms)
{
    if (ms <= 0)
        return;
    ++g_depth;
    // Each call has its own loop and timer: an inner Delay quits only its own loop, and the
    // outer loop's timer keeps counting from the outer start.
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    timer.start(ms);
    loop.exec();
    --g_depth;
}

void setTimerInterval(QTimer& timer, int ms)
{
    if (ms <= 0) {
        timer.stop();
        timer.setInterval(0);
        return;
    }
    timer.start(ms);
}
