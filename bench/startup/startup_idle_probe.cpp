// SPDX-License-Identifier: MIT
// Ends a program once its first window is shown and idle, so that the CPU time of the whole process
// until then can be read by whoever started it. Loaded with LD_PRELOAD into the program measured
// and into its floor alike; nothing in the programs knows about it.
//
// "Shown and idle": a widget has been painted, and then the event loop went once round without
// delivering any event but the probe's own zero-time timer. The process then ends at once with
// status 0 (no teardown is measured); a program that never gets there ends with status 3 after
// 100,000 rounds. A program that builds no QGuiApplication is not touched.
#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QObject>
#include <QTimerEvent>

#include <cstdio>
#include <unistd.h>

namespace {

class IdleWatch final : public QObject {
public:
    bool eventFilter(QObject* receiver, QEvent* event) override
    {
        if (receiver == this)
            return false;
        ++events_;
        if (!painted_ && event->type() == QEvent::Paint && receiver->isWidgetType()) {
            painted_ = true;
            timer_ = startTimer(0);
        }
        return false;
    }

protected:
    void timerEvent(QTimerEvent* event) override
    {
        if (event->timerId() != timer_)
            return;
        if (events_ == 0) {
            std::fflush(nullptr);
            ::_exit(0);
        }
        events_ = 0;
        if (++rounds_ > 100000) {
            std::fputs("startup_idle_probe: the program never became idle\n", stderr);
            ::_exit(3);
        }
    }

private:
    unsigned long long events_ = 0;
    int rounds_ = 0;
    int timer_ = 0;
    bool painted_ = false;
};

void watch_for_idle()
{
    QCoreApplication* application = QCoreApplication::instance();
    if (qobject_cast<QGuiApplication*>(application) == nullptr)
        return;
    auto* watch = new IdleWatch;
    application->installEventFilter(watch);
}

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(watch_for_idle)
