#pragma once

#include "problems.h"

#include <QAbstractTableModel>

#include <memory>
#include <vector>

// The problems of the last live check as a table: line, problem, and the
// name an unknown one was likely meant to be.
class ProblemsModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    enum Column { LineColumn, ProblemColumn, SuggestionColumn, ColumnCount };

    explicit ProblemsModel(QObject *parent = nullptr);

    // The list is shared with whoever made it (the live check's outcome):
    // tens of thousands of problems are not copied.
    void setProblems(std::shared_ptr<const std::vector<kvc::Problem>> problems);
    void setProblems(std::vector<kvc::Problem> problems);
    const std::vector<kvc::Problem> &problems() const { return *list; }
    const kvc::Problem &problem(int row) const { return list->at(std::size_t(row)); }

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    std::shared_ptr<const std::vector<kvc::Problem>> list;
};

// What a problem says in a few words: an error's reason ("action must be
// valid"), a warning's finding.
QString problemText(const kvc::Problem &problem);
// Its tooltip and status line: "Line 4: action must be valid", with the
// suggestion on a second line when there is one.
QString problemTip(const kvc::Problem &problem);
