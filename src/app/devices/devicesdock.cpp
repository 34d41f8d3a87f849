/*
 * Lists devices in a sortable table and lets the user send the selected ones for upload, by button
 * or context menu. The view works on the sort proxy's rows while ids live in the source model, so
 * a row is mapped through the proxy on its way in or out. The upload itself is not started here: a
 * signal carries the chosen ids out, and setUploading brings the state back in. That flag and the
 * selection together decide whether the two upload controls are enabled.
 */
#include "devicesdock.h"

#include "devicetablemodel.h"

#include <QAction>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QPushButton>
#include <QSortFilterProxyModel>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>

DevicesDock::DevicesDock(QWidget *parent) : QDockWidget(tr("Devices"), parent)
{
    setObjectName(QStringLiteral("devicesDock"));
    model = new DeviceTableModel(this);
    sorted = new QSortFilterProxyModel(this);
    sorted->setSourceModel(model);
    sorted->setSortRole(DeviceTableModel::SortRole);
    // A live upload changes states many times a second; sorting again on
    // every change would move rows under the user's pointer.
    sorted->setDynamicSortFilter(false);

    auto *content = new QWidget(this);
    auto *layout = new QVBoxLayout(content);
    layout->setContentsMargins(4, 4, 4, 4);
    auto *top = new QHBoxLayout;
    summary = new QLabel(tr("Verify the configuration (Ctrl+R) to see its devices here."), content);
    summary->setWordWrap(true);
    // The summary wraps within the dock rather than widening it: its text
    // changes many times during an upload, and every change of the dock's
    // width would lay out and paint the whole window again.
    summary->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    uploadButton = new QPushButton(tr("Upload Selected"), content);
    top->addWidget(summary, 1);
    top->addWidget(uploadButton);
    layout->addLayout(top);

    view = new QTableView(content);
    view->setAccessibleName(tr("Devices"));
    view->setAccessibleDescription(tr("The devices of the last Verify, what each is sent and "
                                      "what the network said of it"));
    view->setModel(sorted);
    view->setSortingEnabled(true);
    view->sortByColumn(DeviceTableModel::Id, Qt::AscendingOrder);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->setAlternatingRowColors(true);
    view->setWordWrap(false);
    view->verticalHeader()->hide();
    // Rows of one height, set once: 253 rows stay quick to lay out and
    // easy to read.
    view->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // Follows the font: a text height of 15 pixels gives rows of 21.
    view->verticalHeader()->setDefaultSectionSize(view->fontMetrics().height() + 6);
    QHeaderView *header = view->horizontalHeader();
    header->setStretchLastSection(false);
    header->setSectionResizeMode(QHeaderView::Interactive);
    header->setSectionResizeMode(DeviceTableModel::State, QHeaderView::Stretch);
    // Widths are counted in digits so that they scale with the font: at 8 pixels a digit, the
    // address column gets 136. The state column stretches over what is left.
    const int digit = view->fontMetrics().horizontalAdvance(QLatin1Char('0'));
    header->resizeSection(DeviceTableModel::Id, digit * 6);
    header->resizeSection(DeviceTableModel::Address, digit * 17);
    header->resizeSection(DeviceTableModel::Records, digit * 9);
    header->resizeSection(DeviceTableModel::Network, digit * 11);
    header->resizeSection(DeviceTableModel::Finished, digit * 10);
    layout->addWidget(view);
    setWidget(content);

    uploadSelectedAction = new QAction(tr("Upload Selected"), this);
    view->setContextMenuPolicy(Qt::ActionsContextMenu);
    view->addAction(uploadSelectedAction);
    // Both conditions are tested again here, so the signal never carries an empty list and never
    // goes out while the flag is set.
    const auto ask = [this] {
        const QList<int> ids = selectedIds();
        if (!ids.isEmpty() && !uploading)
            emit uploadSelected(ids);
    };
    connect(uploadSelectedAction, &QAction::triggered, this, ask);
    connect(uploadButton, &QPushButton::clicked, this, ask);
    // Must come after setModel, which gives the view a new selection model.
    connect(view->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &DevicesDock::updateActions);
    // A reset clears the selection without selectionChanged, so the actions are updated by hand.
    // The proxy connected to this signal earlier, in setSourceModel, and has therefore dropped its
    // old rows by the time this runs.
    connect(model, &QAbstractItemModel::modelReset, this, [this] {
        updateSummary();
        updateActions();
    });
    updateActions();
}

// Ids come back ascending, whatever the table's sort order or the order of selecting: rows picked
// as 12, 3, 7 give 3, 7, 12.
QList<int> DevicesDock::selectedIds() const
{
    QList<int> ids;
    const QModelIndexList rows = view->selectionModel()->selectedRows();
    for (const QModelIndex &index : rows)
        ids << model->idAt(sorted->mapToSource(index).row());
    std::sort(ids.begin(), ids.end());
    return ids;
}

// Replaces the selection; ids not in the model are skipped, and if none is found the selection
// ends up empty. One cell per row is enough, as the Rows flag widens it to the whole row.
void DevicesDock::selectIds(const QList<int> &ids)
{
    QItemSelection selection;
    for (int id : ids) {
        const int row = model->rowOf(id);
        if (row < 0)
            continue;
        const QModelIndex index = sorted->mapFromSource(model->index(row, 0));
        selection.select(index, index);
    }
    view->selectionModel()->select(selection,
                                   QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    if (!selection.isEmpty()) {
        // NoUpdate moves the current cell without touching the selection just made. The first
        // index belongs to the first id found in the caller's order, not to the topmost row.
        view->selectionModel()->setCurrentIndex(selection.indexes().first(),
                                                QItemSelectionModel::NoUpdate);
        view->scrollTo(selection.indexes().first());
    }
}

void DevicesDock::setUploading(bool on)
{
    // Set first, because updateActions reads it.
    uploading = on;
    updateActions();
    updateSummary();
}

void DevicesDock::updateSummary()
{
    // Without rows the label keeps the text it has, at first the hint to verify.
    if (model->rowCount() > 0)
        summary->setText(model->summary());
}

void DevicesDock::updateActions()
{
    const bool can = !uploading && view->selectionModel()->hasSelection();
    uploadSelectedAction->setEnabled(can);
    uploadButton->setEnabled(can);
}
