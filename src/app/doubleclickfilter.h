#pragma once

#include <QObject>
#include <QPoint>

// Reports double clicks on a widget without taking them from it (the
// console still selects the word under the pointer).
class DoubleClickFilter : public QObject
{
    Q_OBJECT

public:
    explicit DoubleClickFilter(QWidget *watched);

signals:
    void doubleClicked(const QPoint &position);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
};
