#include "routesdock.h"

#include "routemodels.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTableView>
#include <QVBoxLayout>

RoutesDock::RoutesDock(QWidget *parent) : QDockWidget(tr("Routes"), parent)
{
    setObjectName(QStringLiteral("routesDock"));

    tableModel = new RouteTableModel(this);
    tableFilter = new RouteFilterModel(this);
    tableFilter->setSourceModel(tableModel);
    matrixModel = new RouteMatrixModel(this);
    findingModel = new FindingListModel(this);

    pages = new QStackedWidget(this);
    hint = new QLabel(tr("Verify the configuration (Ctrl+R) to see its routes here."), pages);
    hint->setAlignment(Qt::AlignCenter);
    hint->setWordWrap(true);
    pages->addWidget(hint);

    auto *content = new QWidget(pages);
    auto *layout = new QVBoxLayout(content);
    layout->setContentsMargins(4, 4, 4, 4);
    summary = new QLabel(content);
    summary->setWordWrap(true);
    layout->addWidget(summary);
    tabs = new QTabWidget(content);
    layout->addWidget(tabs);

    auto *tablePage = new QWidget(tabs);
    auto *tableLayout = new QVBoxLayout(tablePage);
    tableLayout->setContentsMargins(0, 4, 0, 0);
    auto *filterRow = new QHBoxLayout;
    filter = new QLineEdit(tablePage);
    filter->setPlaceholderText(tr("Filter: device, sensor, action, line or finding"));
    filter->setClearButtonEnabled(true);
    findingsOnly = new QCheckBox(tr("Findings only"), tablePage);
    filterRow->addWidget(filter);
    filterRow->addWidget(findingsOnly);
    tableLayout->addLayout(filterRow);
    tableView = new QTableView(tablePage);
    tableView->setModel(tableFilter);
    tableView->setSortingEnabled(true);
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
    // The colours as the cells and the table use them, most important first.
    auto *legend = new QHBoxLayout;
    auto addKey = [matrixPage, legend](const QString &colour, const QString &name) {
        auto *key = new QLabel(name, matrixPage);
        key->setStyleSheet(QStringLiteral("QLabel { background: %1; color: black; padding: 1px 4px; }")
                               .arg(colour));
        legend->addWidget(key);
    };
    addKey(kvc::routeOkColour(), tr("ok"));
    for (int k = 0; k < kvc::FindingKindCount; ++k) {
        if (kvc::FindingKind(k) != kvc::FindingKind::EmptyRange) // never a cell of its own
            addKey(kvc::findingColour(kvc::FindingKind(k)), kvc::findingName(kvc::FindingKind(k)));
    }
    legend->addStretch();
    matrixLayout->addLayout(legend);
    matrixView = new QTableView(matrixPage);
    matrixView->setModel(matrixModel);
    matrixView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Fixed section sizes: measuring 253 x 253 cells on every Verify or
    // scroll would cost far more than it shows.
    matrixView->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    matrixView->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    matrixView->horizontalHeader()->setDefaultSectionSize(
        matrixView->fontMetrics().horizontalAdvance(QStringLiteral("t1 t2 ax")) + 8);
    matrixView->verticalHeader()->setDefaultSectionSize(matrixView->fontMetrics().height() + 6);
    matrixView->setWordWrap(false);
    matrixView->setTextElideMode(Qt::ElideRight);
    matrixLayout->addWidget(matrixView);
    tabs->addTab(matrixPage, tr("Matrix"));

    findingView = new QListView(tabs);
    findingView->setModel(findingModel);
    findingView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    findingView->setUniformItemSizes(true);
    tabs->addTab(findingView, tr("Findings"));

    pages->addWidget(content);
    setWidget(pages);

    connect(filter, &QLineEdit::textChanged, tableFilter,
            &QSortFilterProxyModel::setFilterFixedString);
    connect(findingsOnly, &QCheckBox::toggled, tableFilter, &RouteFilterModel::setFindingsOnly);
    for (QAbstractItemView *view :
         {static_cast<QAbstractItemView *>(tableView), static_cast<QAbstractItemView *>(matrixView),
          static_cast<QAbstractItemView *>(findingView)}) {
        connect(view, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex &index) {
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

void RoutesDock::showVerification(const kvc::Verification &verification)
{
    if (verification.error) {
        if (routes || pending) {
            stale = true;
            updateSummary();
        }
        return;
    }
    pending = verification;
    stale = false;
    if (isVisible())
        resolvePending();
}

void RoutesDock::resolvePending()
{
    if (!pending)
        return;
    routes = std::make_shared<const kvc::RouteMap>(kvc::resolveRoutes(*pending));
    pending.reset();
    tableModel->setRoutes(routes);
    matrixModel->setRoutes(routes);
    findingModel->setRoutes(routes);
    tableView->resizeColumnsToContents();
    pages->setCurrentIndex(1);
    updateSummary();
}

void RoutesDock::updateSummary()
{
    if (!routes)
        return;
    const auto count = [](std::size_t n, const QString &one, const QString &many) {
        return QString::number(n) + QLatin1Char(' ') + (n == 1 ? one : many);
    };
    QString text = count(routes->routes.size(), tr("route"), tr("routes")) + QLatin1String(", ")
                   + count(routes->findings.size(), tr("finding"), tr("findings"));
    if (stale)
        text += QLatin1String(". ") + tr("The last Verify found an error: these are the routes "
                                         "of the Verify before it.");
    summary->setText(text);
}
