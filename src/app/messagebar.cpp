/*
 * Keeps a column of message bars that are made on first use and reused afterwards. The object name
 * of a bar is its key, so showBar, hideBar and shownBar find it among the direct children without
 * a separate table. showBar shows the column along with the bar, and the event filter it installs
 * on each new bar hides the column again once the last one is hidden.
 */
#include "messagebar.h"

#include <QAction>
#include <QEvent>
#include <QKeySequence>
#include <QVBoxLayout>

#include <algorithm>

MessageBars::MessageBars(QWidget *parent) : QWidget(parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    hide();
}

bool MessageBars::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Hide) {
        const QList<KMessageWidget *> bars =
            findChildren<KMessageWidget *>(QString(), Qt::FindDirectChildrenOnly);
        // isHidden is true only for a bar hidden on its own account. A bar that vanishes because
        // its window does still counts as shown, so the column stays ready to reappear with it.
        if (std::none_of(bars.begin(), bars.end(),
                         [](const KMessageWidget *bar) { return !bar->isHidden(); }))
            hide();
    }
    return QWidget::eventFilter(watched, event);
}

KMessageWidget *MessageBars::showBar(const QString &key, const QString &text,
                                     KMessageWidget::MessageType type,
                                     const std::vector<Button> &buttons)
{
    auto *bar = findChild<KMessageWidget *>(key, Qt::FindDirectChildrenOnly);
    if (!bar) {
        bar = new KMessageWidget(this);
        bar->setObjectName(key);
        bar->setWordWrap(true);
        bar->setCloseButtonVisible(true);
        bar->installEventFilter(this);
        layout()->addWidget(bar);
    }
    const QList<QAction *> old = bar->actions();
    for (QAction *action : old) {
        bar->removeAction(action);
        // A button's run may show this same bar again while its action is still emitting
        // triggered, so the old action must outlive that call.
        action->deleteLater();
    }
    bar->setMessageType(type);
    bar->setText(text);
    for (const Button &button : buttons) {
        auto *action = new QAction(button.text, bar);
        // The bar's buttons show no mnemonic of their own; the newest bar
        // takes the key from any other that has it.
        const QKeySequence key = QKeySequence::mnemonic(button.text);
        const QList<QAction *> taken = findChildren<QAction *>();
        // Two actions with the same active shortcut would be ambiguous, and Qt would then trigger
        // neither.
        for (QAction *other : taken) {
            if (other->shortcut() == key)
                other->setShortcut(QKeySequence());
        }
        action->setShortcut(key);
        // The bar goes first: what the button does may show it again.
        connect(action, &QAction::triggered, bar, [bar, run = button.run] {
            bar->hide();
            run();
        });
        bar->addAction(action);
    }
    bar->show();
    show();
    return bar;
}

void MessageBars::hideBar(const QString &key)
{
    if (auto *bar = findChild<KMessageWidget *>(key, Qt::FindDirectChildrenOnly))
        bar->hide();
}

KMessageWidget *MessageBars::shownBar(const QString &key) const
{
    auto *bar = findChild<KMessageWidget *>(key, Qt::FindDirectChildrenOnly);
    return bar && !bar->isHidden() ? bar : nullptr;
}
