#pragma once

class QAccessibleInterface;
class QObject;
class QString;

// The line-number gutter is painted, so a screen reader would find an empty
// area there. Its accessible interface names it and says in words which
// lines are in view and which of them carry an error or a warning mark.
// installGutterAccessible() registers it with Qt once.
void installGutterAccessible();
QAccessibleInterface *gutterAccessible(const QString &className, QObject *object);
