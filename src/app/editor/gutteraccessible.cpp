/*
 * Qt calls the factory here for objects that need an accessible interface, and it answers for a
 * CodeEditor's gutter alone. The interface stores no text: the summary is asked of the editor at
 * each query, so it follows scrolling and new marks.
 */
#include "gutteraccessible.h"

#include "codeeditor.h"

#include <QAccessibleWidget>
#include <QString>

namespace {

class GutterInterface : public QAccessibleWidget
{
public:
    GutterInterface(QWidget *gutter, CodeEditor *editor)
        : QAccessibleWidget(gutter, QAccessible::StaticText), editor(editor)
    {
    }

    QString text(QAccessible::Text kind) const override
    {
        switch (kind) {
        case QAccessible::Name:
            return QStringLiteral("Line numbers");
        case QAccessible::Description:
        case QAccessible::Value:
            return editor->gutterSummary();
        default:
            return QAccessibleWidget::text(kind);
        }
    }

private:
    CodeEditor *editor;
};

} // namespace

QAccessibleInterface *gutterAccessible(const QString &className, QObject *object)
{
    Q_UNUSED(className)
    auto *widget = qobject_cast<QWidget *>(object);
    // Known by its parent and by identity, so the editor's other children get null and Qt looks
    // further for their interface.
    auto *editor = widget ? qobject_cast<CodeEditor *>(widget->parentWidget()) : nullptr;
    // Qt's accessibility cache takes ownership of the new interface.
    if (editor && editor->lineNumberArea() == widget)
        return new GutterInterface(widget, editor);
    return nullptr;
}

void installGutterAccessible()
{
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    QAccessible::installFactory(gutterAccessible);
}
