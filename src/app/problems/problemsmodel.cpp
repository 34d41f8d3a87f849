/*
 * Presents a shared, read-only list of problems to item views as a flat table, and words single
 * problems for display. A new list arrives through setProblems, which swaps the whole pointer
 * inside a model reset; data then looks the row's problem up at each request, so no cell text is
 * stored here. The pointer is never null, which lets the row count and the lookups use it
 * unchecked.
 */
#include "problemsmodel.h"

#include "errormessage.h"

#include <QApplication>
#include <QStyle>

QString problemText(const kvc::Problem &problem)
{
    // When errorReason finds no reason in the message, the whole message stands in for it.
    if (problem.severity == kvc::Severity::Error) {
        const QString reason = kvc::errorReason(problem.message);
        return reason.isEmpty() ? problem.message : reason;
    }
    return problem.text();
}

QString problemTip(const kvc::Problem &problem)
{
    // The text goes in last, so a "%1" inside it is not taken for a place to fill.
    QString tip = QStringLiteral("Line %1: %2").arg(problem.line).arg(problemText(problem));
    if (!problem.suggestion.isEmpty())
        tip += QStringLiteral("\nDid you mean %1? Ctrl+. puts it in.").arg(problem.suggestion);
    return tip;
}

ProblemsModel::ProblemsModel(QObject *parent)
    : QAbstractTableModel(parent), list(std::make_shared<const std::vector<kvc::Problem>>())
{
}

void ProblemsModel::setProblems(std::shared_ptr<const std::vector<kvc::Problem>> problems)
{
    // Views drop their indexes on a reset: an old row number may name another problem in the new
    // list.
    beginResetModel();
    // Null counts as no problems.
    list = problems ? std::move(problems) : std::make_shared<const std::vector<kvc::Problem>>();
    endResetModel();
}

void ProblemsModel::setProblems(std::vector<kvc::Problem> problems)
{
    setProblems(std::make_shared<const std::vector<kvc::Problem>>(std::move(problems)));
}

int ProblemsModel::rowCount(const QModelIndex &parent) const
{
    // Only the root has rows; a cell has no children, as a table requires.
    return parent.isValid() ? 0 : int(list->size());
}

int ProblemsModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant ProblemsModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= int(list->size()))
        return {};
    const kvc::Problem &problem = (*list)[std::size_t(index.row())];
    const bool error = problem.severity == kvc::Severity::Error;
    switch (index.column()) {
    case LineColumn:
        if (role == Qt::DisplayRole)
            return problem.line;
        if (role == Qt::DecorationRole) {
            return QApplication::style()->standardIcon(error ? QStyle::SP_MessageBoxCritical
                                                             : QStyle::SP_MessageBoxWarning);
        }
        if (role == Qt::ToolTipRole)
            return error ? QStringLiteral("error") : QStringLiteral("warning");
        break;
    case ProblemColumn:
        if (role == Qt::DisplayRole)
            return problemText(problem);
        // The cell has the short text, the tooltip the full console line.
        if (role == Qt::ToolTipRole)
            return problem.consoleLine();
        break;
    case SuggestionColumn:
        if (role == Qt::DisplayRole)
            return problem.suggestion;
        if (role == Qt::ToolTipRole && !problem.suggestion.isEmpty())
            return QStringLiteral("Click to put %1 in its place").arg(problem.suggestion);
        break;
    default:
        break;
    }
    return {};
}

QVariant ProblemsModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    switch (section) {
    case LineColumn:
        return QStringLiteral("Line");
    case ProblemColumn:
        return QStringLiteral("Problem");
    case SuggestionColumn:
        return QStringLiteral("Did you mean");
    default:
        return {};
    }
}
