#pragma once

#include <QObject>

class QStatusBar;

// Keeps the status bar's texts from widening the window: every label in the
// bar, now or later, may shrink below its text, which is then cut with an
// ellipsis and shown whole in a tooltip. A long message or an upload's
// progress takes the room the bar has, never more.
class StatusTexts : public QObject
{
    Q_OBJECT

public:
    static void install(QStatusBar *bar);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    explicit StatusTexts(QStatusBar *bar);
    void adopt(QObject *child);
};
