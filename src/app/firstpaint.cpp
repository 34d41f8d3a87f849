/*
 * Postpones a callable until a window's first exposure has been handled or a time limit passes,
 * whichever comes first; the helper object that waits deletes itself afterwards.
 */
#include "firstpaint.h"

#include <QEvent>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <memory>

namespace {

constexpr int ExposeWaitMs = 1000;

// Watches the window's native window for its first exposure; Qt draws the
// widgets while it handles that event, and `then` runs once it has.
class FirstPaint : public QObject
{
public:
    FirstPaint(QWidget *window, std::function<void()> then) : QObject(window), then(std::move(then))
    {
        QWindow *native = window->windowHandle();
        if (native && native->isExposed()) {
            runSoon();
            return;
        }
        if (native)
            native->installEventFilter(this);
        QTimer::singleShot(ExposeWaitMs, this, [this] { runSoon(); });
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Expose && static_cast<QWindow *>(watched)->isExposed())
            runSoon();
        return QObject::eventFilter(watched, event);
    }

private:
    void runSoon()
    {
        // Later exposures and the time limit can still arrive here; only the first call schedules
        // the work.
        if (started)
            return;
        started = true;
        QTimer::singleShot(0, this, [this] {
            // Held in a local so that the callable stays alive even if the work destroys the
            // window and this object with it.
            const std::function<void()> work = std::move(then);
            deleteLater();
            work();
        });
    }

    std::function<void()> then;
    bool started = false;
};

} // namespace

void afterFirstPaint(QWidget *window, std::function<void()> then)
{
    // The window owns the helper, so destroying the window first drops the work unrun.
    new FirstPaint(window, std::move(then));
}
