#include "problemsdock.h"

#include "problemsmodel.h"

#include <QHeaderView>
#include <QTreeView>

ProblemsDock::ProblemsDock(ProblemsModel *model, QWidget *parent)
    : QDockWidget(QStringLiteral("Problems"), parent), list(new QTreeView(this))
{
    setObjectName(QStringLiteral("problems_dock"));
    list->setObjectName(QStringLiteral("problems_view"));
    list->setAccessibleName(QStringLiteral("Problems"));
    list->setAccessibleDescription(
        QStringLiteral("Every problem the live check found; Return goes to its line"));
    list->setModel(model);
    list->setRootIsDecorated(false);
    list->setAllColumnsShowFocus(true);
    // Tens of thousands of rows stay quick when every row is one line high.
    list->setUniformRowHeights(true);
    list->header()->setStretchLastSection(false);
    list->header()->setSectionResizeMode(ProblemsModel::ProblemColumn, QHeaderView::Stretch);
    // Sized once, not to its contents: that would measure every row at
    // every check.
    list->header()->resizeSection(ProblemsModel::LineColumn,
                                  list->fontMetrics().horizontalAdvance(QStringLiteral("0000000"))
                                      + 24);
    setWidget(list);

    connect(list, &QTreeView::clicked, this, [this](const QModelIndex &index) {
        if (index.column() == ProblemsModel::SuggestionColumn && !index.data().toString().isEmpty())
            emit applySuggestion(index.row());
        else
            emit goTo(index.row());
    });
    // Return, and a double click where the style activates on it.
    connect(list, &QTreeView::activated, this,
            [this](const QModelIndex &index) { emit goTo(index.row()); });
}
