#pragma once

#include <QApplication>
#include <QStatusBar>
#include <QString>

// While a command works on a large document: the busy cursor and a status
// message, drawn at once because the command holds the event loop until it
// ends. Small documents, which take no visible time, show nothing.
class BusyIndicator
{
public:
    BusyIndicator(QStatusBar *bar, const QString &message, bool large) : bar(large ? bar : nullptr)
    {
        if (!this->bar)
            return;
        QApplication::setOverrideCursor(Qt::WaitCursor);
        this->bar->showMessage(message);
        this->bar->repaint();
    }
    ~BusyIndicator()
    {
        if (!bar)
            return;
        bar->clearMessage();
        QApplication::restoreOverrideCursor();
    }
    BusyIndicator(const BusyIndicator &) = delete;
    BusyIndicator &operator=(const BusyIndicator &) = delete;

    // Documents from this size on take a noticeable time to load or verify.
    static constexpr qint64 LargeDocument = 1024 * 1024;

private:
    QStatusBar *const bar;
};
