#pragma once

#include <QAbstractNativeEventFilter>
#include <QObject>

class QWidget;

// Closes a window, as the user's close would, once the X server has
// destroyed its native window from outside (xdotool windowclose, a window
// manager's or a tool's XDestroyWindow): without it the program would run
// on with no window at all. The close takes the window's normal way, so
// whatever holds a close back (an upload under way) holds this one back too.
// Does nothing on other platforms.
class DestroyedWindowWatch : public QObject, public QAbstractNativeEventFilter
{
    Q_OBJECT

public:
    explicit DestroyedWindowWatch(QWidget *window);
    ~DestroyedWindowWatch() override;

    bool nativeEventFilter(const QByteArray &eventType, void *message, long *result) override;

private:
    QWidget *window;
    bool watching = false;
};
