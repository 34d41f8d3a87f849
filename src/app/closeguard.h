#pragma once

#include <QEvent>
#include <QObject>

#include <functional>

// Watches a window's close requests from outside it, so the window need not
// override its own close handling: while `defer` answers true, a request to
// close is refused and the window stays open.
class CloseGuard : public QObject
{
    Q_OBJECT

public:
    CloseGuard(QObject *window, std::function<bool()> defer)
        : QObject(window), defer(std::move(defer))
    {
        window->installEventFilter(this);
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == parent() && event->type() == QEvent::Close && defer()) {
            event->ignore();
            return true;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<bool()> defer;
};
