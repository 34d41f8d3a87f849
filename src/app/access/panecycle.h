#pragma once

#include <QList>

class QWidget;

// F6 and Shift+F6 step through the window's panes (the editor, the console,
// each dock that is open, the message bars) as the keyboard's way between
// them: Tab belongs to the editor, which types it.
namespace kvc {

// The pane after (or before) the one that holds `focused`, going round;
// the first (or last) pane when none holds it; null without panes.
QWidget *paneAfter(const QList<QWidget *> &panes, const QWidget *focused, bool backward = false);

// Where the keyboard goes in `pane`: the pane itself when it takes the
// focus by Tab, else the first list or table inside it in the focus chain
// that is shown, enabled and takes it, else the first such widget.
QWidget *focusTarget(QWidget *pane);

} // namespace kvc
