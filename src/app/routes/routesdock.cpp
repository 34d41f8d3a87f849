/*
 * Builds the dock's widgets over three models and decides when a Verify result becomes visible. A
 * result reaches the views in two ways: showVerification stores its tables and resolvePending
 * turns them into a RouteMap once the dock is visible, while showRoutes takes a finished map at
 * once. Both end in setRoutes, which hands one shared map to the table, matrix and finding models
 * and clears the stale state. markOutOfDate keeps the map but disables the views, and clearRoutes
 * drops everything and returns to the hint page.
 */
#include "routesdock.h"

#include "routemodels.h"
#include "flowlayout.h"
#include "matrixview.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

// Widgets and models get a Qt parent, so the dock's destruction frees them and the raw pointers in
// the class need no delete. The connections come last because they use the views and models
// created above them.
RoutesDock::RoutesDock(QWidget *parent) : QDockWidget(tr("Routes"), parent)
{
    // QMainWindow identifies docks by object name when it saves and restores its layout, so a
    // different name here would orphan a saved position.
    setObjectName(QStringLiteral("routesDock"));

    tableModel = new RouteTableModel(this);
    tableFilter = new RouteFilterModel(this);
    // The filter sits on the table's model alone: text typed there and the findings box leave the
    // matrix and the list of findings complete.
    tableFilter->setSourceModel(tableModel);
    matrixModel = new RouteMatrixModel(this);
    findingModel = new FindingListModel(this);

    pages = new QStackedWidget(this);
    hint = new QLabel(tr("Verify the configuration (Ctrl+R) to see its routes here."), pages);
    hint->setAlignment(Qt::AlignCenter);
    hint->setWordWrap(true);
    // Added first, so the hint is page 0, the index clearRoutes selects; content follows as page
    // 1, the index setRoutes selects. The order of the two addWidget calls must match those
    // numbers.
    pages->addWidget(hint);

    auto *content = new QWidget(pages);
    auto *layout = new QVBoxLayout(content);
    layout->setContentsMargins(4, 4, 4, 4);
    summary = new QLabel(content);
    summary->setWordWrap(true);
    layout->addWidget(summary);
    outOfDate = new QLabel(content);
    outOfDate->setObjectName(QStringLiteral("routesOutOfDate"));
    outOfDate->setWordWrap(true);
    outOfDate->setStyleSheet(
        QStringLiteral("QLabel { background: #fff3c4; color: black; padding: 3px; }"));
    outOfDate->hide();
    layout->addWidget(outOfDate);
    tabs = new QTabWidget(content);
    layout->addWidget(tabs);

    auto *tablePage = new QWidget(tabs);
    auto *tableLayout = new QVBoxLayout(tablePage);
    tableLayout->setContentsMargins(0, 4, 0, 0);
    auto *filterRow = new QHBoxLayout;
    filter = new QLineEdit(tablePage);
    filter->setPlaceholderText(tr("Filter: device, sensor, action, line or finding"));
    filter->setClearButtonEnabled(true);
    filter->setAccessibleName(tr("Filter routes"));
    findingsOnly = new QCheckBox(tr("Findings only"), tablePage);
    filterRow->addWidget(filter);
    filterRow->addWidget(findingsOnly);
    tableLayout->addLayout(filterRow);
    tableView = new QTableView(tablePage);
    tableView->setAccessibleName(tr("Routes table"));
    tableView->setModel(tableFilter);
    tableView->setSortingEnabled(true);
    // Has to come after setSortingEnabled(true), which sorts at once by the header's current
    // column. Column -1 makes the proxy give up sorting and return to source order.
    tableView->sortByColumn(-1, Qt::AscendingOrder); // the routes' own order until a click
    tableView->setSelectionBehavior(QAbstractItemView::SelectRows);
    tableView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tableView->verticalHeader()->hide();
    tableView->horizontalHeader()->setStretchLastSection(true);
    tableView->verticalHeader()->setDefaultSectionSize(tableView->fontMetrics().height() + 6);
    tableLayout->addWidget(tableView);
    tabs->addTab(tablePage, tr("Table"));

    auto *matrixPage = new QWidget(tabs);
    auto *matrixLayout = new QVBoxLayout(matrixPage);
    matrixLayout->setContentsMargins(0, 4, 0, 0);
    auto *matrixHint = new QLabel(tr("Senders (rows) by receivers (columns). Hover over a cell "
                                     "for its actions; double-click it for its line."),
                                  matrixPage);
    matrixHint->setWordWrap(true);
    matrixLayout->addWidget(matrixHint);
    // The colours as the cells and the table use them, most important first;
    // on a narrow dock the keys wrap onto more rows.
    auto *legendBox = new QWidget(matrixPage);
    auto *legend = new FlowLayout(legendBox);
    auto addKey = [legendBox, legend](const QString &colour, const QString &name) {
        auto *key = new QLabel(name, legendBox);
        key->setStyleSheet(
            QStringLiteral("QLabel { background: %1; color: black; padding: 1px 4px; }")
                .arg(colour));
        legend->addWidget(key);
    };
    addKey(kvc::routeOkColour(), tr("ok"));
    for (int k = 0; k < kvc::FindingKindCount; ++k) {
        if (kvc::FindingKind(k) != kvc::FindingKind::EmptyRange) // never a cell of its own
            addKey(kvc::findingColour(kvc::FindingKind(k)), kvc::findingName(kvc::FindingKind(k)));
    }
    matrixLayout->addWidget(legendBox);
    matrixView = new MatrixView(matrixPage);
    matrixView->setAccessibleName(tr("Routes matrix"));
    matrixView->setAccessibleDescription(tr("Senders in rows, receivers in columns"));
    matrixView->setModel(matrixModel);
    auto *zoomRow = new QHBoxLayout;
    // Returns the button so that the caller can connect it, and for the sign buttons also name it;
    // the button is already in the row by then.
    const auto addZoom = [matrixPage, zoomRow](const QString &text, const QString &tip) {
        auto *button = new QToolButton(matrixPage);
        button->setText(text);
        button->setToolTip(tip);
        zoomRow->addWidget(button);
        return button;
    };
    connect(addZoom(tr("Fit"), tr("Show every cell at once (as dots when they are small)")),
            &QToolButton::clicked, matrixView, &MatrixView::fitToView);
    connect(addZoom(tr("Names"), tr("Cells large enough for the sensors' names")),
            &QToolButton::clicked, matrixView, &MatrixView::zoomToText);
    // The signs alone would be read out as "minus" and "plus".
    QToolButton *smaller = addZoom(QStringLiteral("\u2212"), tr("Smaller cells (Ctrl+wheel)"));
    smaller->setAccessibleName(tr("Smaller cells"));
    connect(smaller, &QToolButton::clicked, matrixView, &MatrixView::zoomOut);
    QToolButton *larger = addZoom(QStringLiteral("+"), tr("Larger cells (Ctrl+wheel)"));
    larger->setAccessibleName(tr("Larger cells"));
    connect(larger, &QToolButton::clicked, matrixView, &MatrixView::zoomIn);
    zoomRow->addStretch();
    matrixLayout->addLayout(zoomRow);
    matrixLayout->addWidget(matrixView);
    tabs->addTab(matrixPage, tr("Matrix"));

    findingView = new QListView(tabs);
    findingView->setAccessibleName(tr("Findings"));
    findingView->setModel(findingModel);
    findingView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Lets the view measure one item and reuse its size for the rest, which keeps a long list
    // cheap to lay out.
    findingView->setUniformItemSizes(true);
    findingView->setTextElideMode(Qt::ElideRight); // whole in the tooltip
    tabs->addTab(findingView, tr("Findings"));

    pages->addWidget(content);
    // However much the views ask for, the dock takes the room the window
    // gives it and scrolls the rest: it never makes the window larger.
    auto *room = new QScrollArea(this);
    room->setFrameShape(QFrame::NoFrame);
    // Without this the scroll area would leave the pages at their own size instead of stretching
    // them to fill the dock.
    room->setWidgetResizable(true);
    // Tab goes through the views inside; the frame around them needs no stop.
    room->setFocusPolicy(Qt::NoFocus);
    room->setAccessibleName(tr("Routes"));
    room->setWidget(pages);
    setWidget(room);

    // The text is set as a fixed string, so characters such as "." or "*" match themselves and not
    // a pattern.
    connect(filter, &QLineEdit::textChanged, tableFilter,
            &QSortFilterProxyModel::setFilterFixedString);
    connect(findingsOnly, &QCheckBox::toggled, tableFilter, &RouteFilterModel::setFindingsOnly);
    for (QAbstractItemView *view :
         {static_cast<QAbstractItemView *>(tableView), static_cast<QAbstractItemView *>(matrixView),
          static_cast<QAbstractItemView *>(findingView)}) {
        // One handler serves the three views. The role is read through the index itself, so a row
        // of the sorted and filtered table gives its own line with no mapping back to the source
        // model.
        connect(view, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex &index) {
            if (stale)
                return; // a line of another text: the views say so
            // An item without the role gives an invalid QVariant, which toInt turns into 0, the
            // value for no line.
            const int line = index.data(routemodels::LineRole).toInt();
            if (line > 0)
                emit lineActivated(line);
        });
    }
    connect(this, &QDockWidget::visibilityChanged, this, [this](bool visible) {
        if (visible)
            resolvePending();
    });
}

// A failure never replaces the stored tables or the map, and with nothing shown or waiting it
// leaves the hint in place.
void RoutesDock::showVerification(const kvc::Verification &verification, int revision)
{
    if (verification.error) {
        if (routes || pending)
            markOutOfDate(tr("The last Verify found an error: these are the routes of the Verify "
                             "before it."));
        return;
    }
    // A newer result overwrites one still waiting: after three successful Verifies with the dock
    // hidden, only the third is resolved when it is shown.
    pending = verification;
    pendingRevision = revision;
    if (isVisible())
        resolvePending();
}

void RoutesDock::showRoutes(std::shared_ptr<const kvc::RouteMap> map, int revision)
{
    // Tables still waiting are dropped, or the next time the dock is shown they would replace this
    // map.
    pending.reset();
    routesRevision = revision;
    setRoutes(std::move(map));
}

void RoutesDock::clearRoutes()
{
    // setRoutes cannot serve here, since it ends on the page of views. The revision kept for
    // pending needs no reset, as it is read only while pending holds a value.
    pending.reset();
    routes.reset();
    routesRevision = -1;
    tableModel->setRoutes(nullptr);
    matrixModel->setRoutes(nullptr);
    findingModel->setRoutes(nullptr);
    stale = false;
    setViewsCurrent(true);
    pages->setCurrentIndex(0);
}

void RoutesDock::markOutOfDate(const QString &why)
{
    if (!routes && !pending)
        return;
    stale = true;
    // Must be stored before updateSummary, which appends it to the counts.
    staleReason = why;
    setViewsCurrent(false);
    updateSummary();
}

void RoutesDock::resolvePending()
{
    if (!pending)
        return;
    // Resolved before the reset, since the tables in pending are its input. After the reset, a
    // further visibility change finds nothing to do and the work is not repeated.
    auto map = std::make_shared<const kvc::RouteMap>(kvc::resolveRoutes(*pending));
    pending.reset();
    routesRevision = pendingRevision;
    setRoutes(std::move(map));
}

void RoutesDock::setRoutes(std::shared_ptr<const kvc::RouteMap> map)
{
    routes = std::move(map);
    // Cleared before updateSummary below, which would otherwise append the old reason to the new
    // counts.
    stale = false;
    tableModel->setRoutes(routes);
    matrixModel->setRoutes(routes);
    findingModel->setRoutes(routes);
    // Measuring every row would cost more than it shows on a large table.
    if (tableModel->rowCount() <= 2000)
        tableView->resizeColumnsToContents();
    // New routes can change the number of rows and columns, so a fitted matrix is fitted again; a
    // zoom the user chose is left alone.
    if (matrixView->fitted())
        matrixView->fitToView();
    setViewsCurrent(true);
    pages->setCurrentIndex(1);
    updateSummary();
}

void RoutesDock::setViewsCurrent(bool current)
{
    // Disabled views take no mouse or key input. The tabs, filter and zoom buttons are not in this
    // list and keep working. The stale flag is the caller's to set.
    for (QWidget *view : {static_cast<QWidget *>(tableView), static_cast<QWidget *>(matrixView),
                          static_cast<QWidget *>(findingView)})
        view->setEnabled(current);
    outOfDate->setVisible(!current);
    if (!current)
        outOfDate->setText(tr("Out of date: double-click is off until the routes are refreshed "
                              "by Verify (Ctrl+R) or by a text that checks without errors."));
}

// Counts come from the whole map, not from the filtered rows: one route with three findings reads
// "1 route, 3 findings", followed by ". " and the reason when stale.
void RoutesDock::updateSummary()
{
    if (!routes)
        return;
    // Only exactly 1 takes the singular, so zero gives the plural form.
    const auto count = [](std::size_t n, const QString &one, const QString &many) {
        return kvc::groupedNumber(n) + QLatin1Char(' ') + (n == 1 ? one : many);
    };
    QString text = count(routes->routes.size(), tr("route"), tr("routes")) + QLatin1String(", ")
                   + count(routes->findings.size(), tr("finding"), tr("findings"));
    if (stale)
        text += QLatin1String(". ") + staleReason;
    summary->setText(text);
}
