/*
 * Shortens status bar labels whose text is wider than their room, without subclassing them. One
 * object, owned by the bar, filters the events of the bar and of the labels it has adopted: child
 * events bring in new labels, paint events draw the cut text and tooltip events show it whole.
 * Whether a text is cut is worked out from the label's current text and size, so nothing has to be
 * updated when these change.
 */
#include "statustexts.h"

#include <QEvent>
#include <QHelpEvent>
#include <QLabel>
#include <QPainter>
#include <QStatusBar>
#include <QStyle>
#include <QToolTip>

StatusTexts::StatusTexts(QStatusBar *bar) : QObject(bar)
{
    bar->installEventFilter(this);
    const QList<QLabel *> labels = bar->findChildren<QLabel *>();
    for (QLabel *label : labels)
        adopt(label);
}

void StatusTexts::install(QStatusBar *bar)
{
    new StatusTexts(bar);
}

void StatusTexts::adopt(QObject *child)
{
    auto *label = qobject_cast<QLabel *>(child);
    // A label can arrive twice, as added and again as polished; the property keeps it from being
    // adopted again.
    if (!label || label->property("kvcElides").toBool())
        return;
    label->setProperty("kvcElides", true);
    // An explicit minimum replaces the text's width as the least the bar
    // must give; the label still asks for its whole text while there is room.
    if (label->minimumWidth() == 0)
        label->setMinimumWidth(1);
    label->installEventFilter(this);
}

bool StatusTexts::eventFilter(QObject *watched, QEvent *event)
{
    // At ChildAdded a child may still be under construction and fail the cast to QLabel;
    // ChildPolished offers it again later.
    if (event->type() == QEvent::ChildAdded || event->type() == QEvent::ChildPolished) {
        adopt(static_cast<QChildEvent *>(event)->child());
        return false;
    }
    auto *label = qobject_cast<QLabel *>(watched);
    if (!label || label->textFormat() == Qt::RichText || label->text().isEmpty())
        return false;
    const QRect room = label->contentsRect().adjusted(label->margin(), 0, -label->margin(), 0);
    const QFontMetrics metrics = label->fontMetrics();
    const bool cut = metrics.horizontalAdvance(label->text()) > room.width();
    if (event->type() == QEvent::Paint && cut) {
        QPainter painter(label);
        label->style()->drawItemText(&painter, room, int(label->alignment()), label->palette(),
                                     label->isEnabled(),
                                     metrics.elidedText(label->text(), Qt::ElideRight,
                                                        room.width()),
                                     label->foregroundRole());
        return true;
    }
    // A label with a tooltip of its own keeps it.
    if (event->type() == QEvent::ToolTip && cut && label->toolTip().isEmpty()) {
        QToolTip::showText(static_cast<QHelpEvent *>(event)->globalPos(), label->text(), label);
        return true;
    }
    return false;
}
