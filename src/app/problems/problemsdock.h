#pragma once

#include <QDockWidget>

class ProblemsModel;
class QTreeView;

// The Problems list: every problem of the last live check, in line order.
// A click or Return on a row asks to go there; a click on a suggestion asks
// to put it in.
class ProblemsDock : public QDockWidget
{
    Q_OBJECT

public:
    ProblemsDock(ProblemsModel *model, QWidget *parent = nullptr);
    QTreeView *view() const { return list; }

signals:
    void goTo(int row);
    void applySuggestion(int row);

private:
    QTreeView *list;
};
