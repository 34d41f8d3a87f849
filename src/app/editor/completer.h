#pragma once

#include <QObject>

#include <vector>

class QAbstractItemView;
class QCompleter;
class QKeyEvent;
class QPlainTextEdit;
class QStandardItemModel;

// The completion list of the editor: what fits where the cursor stands
// (sensor names after "->", a sensor list's comma and "<-", action names
// after "@", the document's device IDs where a device goes). It opens by
// itself after those, and anywhere on Ctrl+Space; typing goes on filtering
// it, Return or Tab puts the chosen name in, Escape closes it. Only the
// cursor's line is read at a key press, so that typing never waits for it.
//
// The list belongs to the place where it opened: a window or menu that
// shows while it is open (a menu opened by its letter, a dialog, a message)
// closes it before it takes the keyboard, and so does a key the editor
// handles that changes the text or moves the cursor in a way the list does
// not follow (Undo, Paste, Select All...). The editor closes it for changes
// made from outside its own keys (see CodeEditor).
class Completer : public QObject
{
    Q_OBJECT

public:
    explicit Completer(QPlainTextEdit *editor);

    // The device IDs the document names, as the last check found them.
    void setDevices(std::vector<int> devices);

    // Before the editor handles a key: true when the key was the list's.
    bool keyPress(QKeyEvent *event);
    // After the editor has handled it.
    void keyHandled(QKeyEvent *event);
    // After the editor has taken in what an input method composed.
    void inputHandled(const QString &committed);

    bool isOpen() const;
    void close();
    QAbstractItemView *popup() const;
    // The names the list offers now, in order.
    QStringList offered() const;

private:
    void refresh(bool asked);
    void insert(const QString &name);
    QString typedWord() const;
    bool eventFilter(QObject *watched, QEvent *event) override;

    QPlainTextEdit *editor;
    QCompleter *completer;
    QStandardItemModel *model;
    std::vector<int> devices;
    // Opened by Ctrl+Space: it offers every name, also where none fits.
    bool asked = false;
    // Where the word being completed begins in the document.
    int wordStart = 0;
    // The text's revision and the cursor before the key at hand.
    struct Place {
        int revision = 0;
        int position = 0;
        int anchor = 0;
        bool operator==(const Place &other) const
        {
            return revision == other.revision && position == other.position
                   && anchor == other.anchor;
        }
    };
    Place place() const;
    Place beforeKey;
};
