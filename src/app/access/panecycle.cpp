/*
 * Steps round a list of panes from the focused widget, then picks the widget inside a pane that
 * should receive the keyboard.
 */
#include "panecycle.h"

#include <QAbstractItemView>
#include <QWidget>

namespace kvc {

QWidget *paneAfter(const QList<QWidget *> &panes, const QWidget *focused, bool backward)
{
    if (panes.isEmpty())
        return nullptr;
    int current = -1;
    // A null focus skips the search and leaves current at -1.
    for (int i = 0; i < panes.size() && focused; ++i) {
        if (panes.at(i) == focused || panes.at(i)->isAncestorOf(focused)) {
            current = i;
            break;
        }
    }
    const int count = int(panes.size());
    if (current < 0)
        return backward ? panes.last() : panes.first();
    // Adding count - 1 steps back without a negative remainder: of 3 panes, from 0, (0 + 2) % 3
    // gives 2, the last.
    return panes.at((current + (backward ? count - 1 : 1)) % count);
}

namespace {

bool takesTab(const QWidget *widget)
{
    return widget->isVisible() && widget->isEnabled() && (widget->focusPolicy() & Qt::TabFocus);
}

} // namespace

QWidget *focusTarget(QWidget *pane)
{
    if (!pane || takesTab(pane))
        return pane;
    // A list or table first: it is what the pane is there to show.
    for (bool viewsOnly : {true, false}) {
        // The focus chain is a ring through the whole window, so widgets outside the pane are
        // passed over.
        for (QWidget *next = pane->nextInFocusChain(); next && next != pane;
             next = next->nextInFocusChain()) {
            if (pane->isAncestorOf(next) && takesTab(next)
                && (!viewsOnly || qobject_cast<QAbstractItemView *>(next)))
                return next;
        }
    }
    return pane;
}

} // namespace kvc
