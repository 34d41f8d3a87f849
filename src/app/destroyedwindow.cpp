#include "destroyedwindow.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QMetaObject>
#include <QWidget>

#include <xcb/xcb.h>

DestroyedWindowWatch::DestroyedWindowWatch(QWidget *window) : QObject(window), window(window)
{
    if (QGuiApplication::platformName() == QLatin1String("xcb")) {
        QCoreApplication::instance()->installNativeEventFilter(this);
        watching = true;
    }
}

DestroyedWindowWatch::~DestroyedWindowWatch()
{
    if (watching)
        QCoreApplication::instance()->removeNativeEventFilter(this);
}

bool DestroyedWindowWatch::nativeEventFilter(const QByteArray &eventType, void *message, long *)
{
    if (eventType != "xcb_generic_event_t")
        return false;
    const auto *event = static_cast<const xcb_generic_event_t *>(message);
    if ((event->response_type & 0x7f) != XCB_DESTROY_NOTIFY)
        return false;
    const auto *destroyed = static_cast<const xcb_destroy_notify_event_t *>(message);
    // Only the window's own native window, and only while it still has one:
    // Qt's own destruction of it, when the window closes, is no news.
    const WId id = window->internalWinId();
    if (id == 0 || destroyed->window != xcb_window_t(id) || !window->isVisible())
        return false;
    // After the event has been handled: closing may hide windows and
    // start dialogs, which must not run inside Qt's own event handling.
    QMetaObject::invokeMethod(window, &QWidget::close, Qt::QueuedConnection);
    return false;
}
