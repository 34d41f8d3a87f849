#pragma once

#include <KMessageWidget>

#include <QString>
#include <QWidget>

#include <functional>
#include <vector>

// The message bars above the editor: non-modal notes with buttons (a text
// put aside, unsaved text to restore, a file changed on disk). Each concern
// has one bar, named by a key; showing it again replaces its text and
// buttons. Every bar can be closed by its close button; a button closes its
// bar before it runs.
class MessageBars : public QWidget
{
    Q_OBJECT

public:
    explicit MessageBars(QWidget *parent = nullptr);

    struct Button {
        QString text; // with its mnemonic, as "&Restore"
        std::function<void()> run;
    };
    KMessageWidget *showBar(const QString &key, const QString &text,
                            KMessageWidget::MessageType type, const std::vector<Button> &buttons);
    void hideBar(const QString &key);
    // The bar of `key` while it is shown, else null.
    KMessageWidget *shownBar(const QString &key) const;

protected:
    // The column takes no room while none of its bars is shown.
    bool eventFilter(QObject *watched, QEvent *event) override;
};
