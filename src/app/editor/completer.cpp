#include "completer.h"

#include "completion.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCompleter>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QTextBlock>

namespace {

bool isCompletionKey(const QKeyEvent *event)
{
    return event->key() == Qt::Key_Space && (event->modifiers() & Qt::ControlModifier);
}

// The characters after which a list may open by itself: the end of "->"
// and "<-", a comma, a dash of a range, and "@".
bool opensList(QChar c)
{
    return c == QLatin1Char('>') || c == QLatin1Char('-') || c == QLatin1Char(',')
           || c == QLatin1Char('@');
}

} // namespace

Completer::Completer(QPlainTextEdit *editor)
    : QObject(editor),
      editor(editor),
      completer(new QCompleter(this)),
      model(new QStandardItemModel(this))
{
    completer->setModel(model);
    completer->setWidget(editor);
    // The language decides what fits; the list shows it as it is.
    completer->setCompletionMode(QCompleter::UnfilteredPopupCompletion);
    completer->setMaxVisibleItems(12);
    completer->popup()->setObjectName(QStringLiteral("completion_popup"));
    completer->popup()->installEventFilter(this);
    connect(completer, qOverload<const QModelIndex &>(&QCompleter::activated), this,
            [this](const QModelIndex &index) { insert(index.data().toString()); });
}

void Completer::setDevices(std::vector<int> found)
{
    devices = std::move(found);
}

bool Completer::isOpen() const
{
    return completer->popup()->isVisible();
}

QAbstractItemView *Completer::popup() const
{
    return completer->popup();
}

QStringList Completer::offered() const
{
    QStringList names;
    if (!isOpen())
        return names;
    for (int row = 0; row < model->rowCount(); ++row)
        names << model->item(row)->text();
    return names;
}

Completer::Place Completer::place() const
{
    const QTextCursor cursor = editor->textCursor();
    return Place{editor->document()->revision(), cursor.position(), cursor.anchor()};
}

bool Completer::eventFilter(QObject *watched, QEvent *event)
{
    QAbstractItemView *list = completer->popup();
    if (watched == list) {
        // Other windows are watched only while the list shows.
        if (event->type() == QEvent::Show)
            qApp->installEventFilter(this);
        else if (event->type() == QEvent::Hide)
            qApp->removeEventFilter(this);
        return false;
    }
    // A menu, dialog or message about to show takes the keyboard: the list
    // goes first, so that the keys after it reach what asked for them and,
    // once it is gone, the editor again. A popup left open under a menu
    // would take them back when the menu closes.
    if (event->type() == QEvent::Show && watched->isWidgetType()) {
        const auto *widget = static_cast<const QWidget *>(watched);
        // Tooltips come and go over the text without taking any key.
        if (widget->isWindow() && widget->windowType() != Qt::ToolTip)
            close();
    }
    return false;
}

bool Completer::keyPress(QKeyEvent *event)
{
    beforeKey = place();
    if (isCompletionKey(event)) {
        refresh(true);
        return true;
    }
    if (!isOpen())
        return false;
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Tab: {
        const QModelIndex current = completer->popup()->currentIndex();
        close();
        // A name typed out in full: Return ends the line as it always does.
        const bool lineBreak = event->key() != Qt::Key_Tab;
        if (lineBreak && current.isValid() && current.data().toString() == typedWord())
            return false;
        if (current.isValid())
            insert(current.data().toString());
        return true;
    }
    case Qt::Key_Escape:
    case Qt::Key_Backtab:
        close();
        return true;
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
        // Keys that reached the editor rather than the list move in the list.
        QApplication::sendEvent(completer->popup(), event);
        return true;
    default:
        return false;
    }
}

void Completer::keyHandled(QKeyEvent *event)
{
    const QString typed = event->text();
    // With Control (and not AltGr, which is Control and Alt) a key is a
    // command, whatever text it carries, as the editor itself decides.
    const Qt::KeyboardModifiers held = event->modifiers() & ~Qt::KeypadModifier;
    const bool command = held == Qt::ControlModifier
                         || held == (Qt::ControlModifier | Qt::ShiftModifier);
    const bool edits = !typed.isEmpty() && typed.at(0).isPrint() && !command;
    const bool erases = event->key() == Qt::Key_Backspace || event->key() == Qt::Key_Delete;
    const bool moves = event->key() == Qt::Key_Left || event->key() == Qt::Key_Right
                       || event->key() == Qt::Key_Home || event->key() == Qt::Key_End;
    if (isOpen()) {
        if (edits || erases || moves)
            refresh(asked);
        else if (!(place() == beforeKey))
            close(); // Undo, Paste, Select All...: what the list offered fits no more
        return;
    }
    if (edits && opensList(typed.back()))
        refresh(false);
}

void Completer::inputHandled(const QString &committed)
{
    if (committed.isEmpty())
        return;
    // Composed text counts as typed text.
    if (isOpen())
        refresh(asked);
    else if (opensList(committed.back()))
        refresh(false);
}

void Completer::refresh(bool byRequest)
{
    const QTextCursor cursor = editor->textCursor();
    if (cursor.hasSelection()) {
        close();
        return;
    }
    const QTextBlock block = cursor.block();
    const kvc::Completion found = kvc::completeInLine(block.text(), cursor.positionInBlock(),
                                                      devices, byRequest);
    if (found.items.empty()) {
        close();
        return;
    }
    asked = byRequest;
    wordStart = block.position() + found.from;
    model->clear();
    for (const kvc::CompletionItem &item : found.items) {
        auto *row = new QStandardItem(item.text);
        row->setToolTip(item.detail);
        row->setEditable(false);
        model->appendRow(row);
    }
    QRect place = editor->cursorRect();
    QAbstractItemView *list = completer->popup();
    place.setWidth(list->sizeHintForColumn(0) + list->verticalScrollBar()->sizeHint().width() + 8);
    completer->complete(place);
    list->setCurrentIndex(model->index(0, 0));
}

QString Completer::typedWord() const
{
    const int end = editor->textCursor().position();
    QTextCursor word(editor->document());
    word.setPosition(std::min(wordStart, end));
    word.setPosition(end, QTextCursor::KeepAnchor);
    return word.selectedText();
}

void Completer::insert(const QString &name)
{
    QTextCursor cursor = editor->textCursor();
    const int end = cursor.position();
    cursor.setPosition(std::min(wordStart, end));
    cursor.setPosition(end, QTextCursor::KeepAnchor);
    cursor.insertText(name);
    editor->setTextCursor(cursor);
}

void Completer::close()
{
    completer->popup()->hide();
}
