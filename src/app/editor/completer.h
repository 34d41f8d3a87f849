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

    bool isOpen() const;
    QAbstractItemView *popup() const;
    // The names the list offers now, in order.
    QStringList offered() const;

private:
    void refresh(bool asked);
    void insert(const QString &name);
    void close();
    QString typedWord() const;

    QPlainTextEdit *editor;
    QCompleter *completer;
    QStandardItemModel *model;
    std::vector<int> devices;
    // Opened by Ctrl+Space: it offers every name, also where none fits.
    bool asked = false;
    // Where the word being completed begins in the document.
    int wordStart = 0;
};
