/*
 * Emits doubleClicked for a left double click on the watched widget, whose child it is, and lets
 * the event go on to that widget.
 */
#include "doubleclickfilter.h"

#include <QMouseEvent>
#include <QWidget>

DoubleClickFilter::DoubleClickFilter(QWidget *watched) : QObject(watched)
{
    watched->installEventFilter(this);
}

bool DoubleClickFilter::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::MouseButtonDblClick) {
        const auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() == Qt::LeftButton)
            emit doubleClicked(mouse->pos());
    }
    return QObject::eventFilter(watched, event);
}
