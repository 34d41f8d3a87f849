// The Routes dock in the window's room: where it opens and how wide at
// common window sizes, a window that never grows by itself, the matrix
// fitted to its view at 253 devices, and the tooltips of its cells.

#include "windowharness.h"

#include "dockplacement.h"
#include "matrixview.h"
#include "routemodels.h"
#include "routesdock.h"

#include "editor/codeeditor.h"
#include "routes.h"
#include "verifier.h"

#include <QDockWidget>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QSettings>
#include <QStatusBar>
#include <QTabWidget>
#include <QTest>

class RoutesLayoutTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void placement_data();
    void placement();
    void dockLeavesTheEditorItsShare_data();
    void dockLeavesTheEditorItsShare();
    void userSizeKeptAcrossRuns();
    void windowKeepsItsSize();
    void fitCellSize_data();
    void fitCellSize();
    void fitToViewShowsEveryCell();
    void cellTooltips_data();
    void cellTooltips();
};

void RoutesLayoutTest::init()
{
    QSettings(QStringLiteral("korvane"), QStringLiteral("korvane-configurator"))
        .remove(QStringLiteral("routes"));
}

void RoutesLayoutTest::placement_data()
{
    QTest::addColumn<QSize>("window");
    QTest::addColumn<int>("gutter");
    QTest::addColumn<int>("wanted");
    QTest::addColumn<bool>("beside");
    QTest::addColumn<int>("size");

    // 8-pixel columns: 60 of them are 480 pixels, plus the gutter.
    QTest::newRow("1920 wide: 2/5 of it") << QSize(1920, 1080) << 30 << 0 << true << 768;
    QTest::newRow("1920 wide, user's 1200 capped at half")
        << QSize(1920, 1080) << 30 << 1200 << true << 960;
    QTest::newRow("1920 wide, user's 500") << QSize(1920, 1080) << 30 << 500 << true << 500;
    QTest::newRow("1024 wide, 5-digit gutter") << QSize(1024, 740) << 60 << 0 << true << 409;
    QTest::newRow("850 wide, 5-digit gutter: below") << QSize(850, 700) << 60 << 0 << false << 280;
    QTest::newRow("800 wide: below") << QSize(800, 600) << 30 << 0 << false << 240;
    QTest::newRow("640 wide: below") << QSize(640, 480) << 30 << 0 << false << 192;
    QTest::newRow("800 wide, user's width ignored below")
        << QSize(800, 600) << 30 << 300 << false << 240;
}

void RoutesLayoutTest::placement()
{
    QFETCH(QSize, window);
    QFETCH(int, gutter);
    QFETCH(int, wanted);
    QFETCH(bool, beside);
    QFETCH(int, size);
    DockRoom room;
    room.window = window;
    room.columnWidth = 8;
    room.gutterWidth = gutter;
    room.wanted = wanted;
    const DockPlacement placed = placeRoutesDock(room);
    QCOMPARE(placed.beside, beside);
    QCOMPARE(placed.size, size);
}

void RoutesLayoutTest::dockLeavesTheEditorItsShare_data()
{
    QTest::addColumn<QSize>("window");
    QTest::addColumn<int>("lines");
    for (const QSize &size : {QSize(800, 600), QSize(640, 480), QSize(1920, 1080)}) {
        for (int lines : {10, 50000}) {
            QTest::addRow("%dx%d, %d lines", size.width(), size.height(), lines) << size << lines;
        }
    }
}

// The editor keeps half the width and 60 columns, or the dock goes below;
// the window keeps its size either way.
void RoutesLayoutTest::dockLeavesTheEditorItsShare()
{
    QFETCH(QSize, window);
    QFETCH(int, lines);
    DialogScript script;
    auto w = makeWindow(script);
    w->resize(window);
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.get()));
    w->editor->setPlainText(QStringLiteral("2->t1:3\n3<-t1:2@Play\n").repeated(lines / 2));
    QCoreApplication::processEvents();
    const QSize before = w->size();

    w->show_routes();
    QCoreApplication::processEvents();
    QTest::qWait(50);
    QCOMPARE(w->size(), before);
    RoutesDock *dock = w->routes_dock;
    QVERIFY(dock->isVisible());
    const int editorWidth = w->editor->width();
    const int columns = w->editor->viewport()->width()
                        / w->editor->fontMetrics().horizontalAdvance(QLatin1Char('0'));
    if (w->dockWidgetArea(dock) == Qt::RightDockWidgetArea) {
        QVERIFY2(editorWidth >= w->width() / 2 - 4,
                 qPrintable(QStringLiteral("editor %1 of %2").arg(editorWidth).arg(w->width())));
        QVERIFY2(columns >= 60, qPrintable(QString::number(columns)));
    } else {
        QCOMPARE(w->dockWidgetArea(dock), Qt::BottomDockWidgetArea);
        QVERIFY(window.width() < 1000); // beside wherever there is room
        QVERIFY2(editorWidth >= w->width() - 40,
                 qPrintable(QStringLiteral("editor %1 of %2").arg(editorWidth).arg(w->width())));
        QVERIFY(dock->height() <= w->height() / 2);
    }
    QVERIFY(w->editor->viewport()->width() > 0);
}

void RoutesLayoutTest::userSizeKeptAcrossRuns()
{
    DialogScript script;
    {
        auto w = makeWindow(script);
        w->resize(1920, 1080);
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        w->show_routes();
        QCoreApplication::processEvents();
        // As a drag of the dock's edge would leave it.
        w->resizeDocks({w->routes_dock}, {520}, Qt::Horizontal);
        QCoreApplication::processEvents();
        QCOMPARE(w->routes_dock->width(), 520);
    }
    auto w = makeWindow(script);
    w->resize(1920, 1080);
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.get()));
    w->show_routes();
    QCoreApplication::processEvents();
    QCOMPARE(w->routes_dock->width(), 520);
}

// Neither the dock nor long status texts widen the window; the texts are
// cut with an ellipsis and shown whole in their tooltip.
void RoutesLayoutTest::windowKeepsItsSize()
{
    DialogScript script;
    auto w = makeWindow(script);
    w->resize(576, 432);
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.get()));
    const QSize before = w->size();
    const QString longText =
        QStringLiteral("Line 137: sensor must be valid, and more words ").repeated(8);
    w->checklabel->setText(longText);
    w->progresslabel->setText(QStringLiteral("Device 200 of 253, 4 min 10 s left ").repeated(4));
    w->progresslabel->show();
    w->statuslabel->setText(longText);
    QCoreApplication::processEvents();
    w->show_routes();
    w->editor->setPlainText(QStringLiteral("2->t1:3\n3<-t1:2@Play\n"));
    w->verify();
    QCoreApplication::processEvents();
    QTest::qWait(50);
    QCOMPARE(w->size(), before);
    QVERIFY(w->statusBar()->width() <= w->width());
    QVERIFY(w->checklabel->width() < w->checklabel->fontMetrics().horizontalAdvance(longText));
    QVERIFY(w->routes_dock->geometry().right() <= w->width());
}

void RoutesLayoutTest::fitCellSize_data()
{
    QTest::addColumn<QSize>("room");
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("columns");
    QTest::addColumn<int>("cell");
    QTest::newRow("253 x 253 in 760 x 600") << QSize(760, 600) << 253 << 253 << 2;
    QTest::newRow("253 x 253 in 1012 x 1012") << QSize(1012, 1012) << 253 << 253 << 4;
    QTest::newRow("narrow side decides") << QSize(1300, 506) << 253 << 253 << 2;
    QTest::newRow("few cells, capped") << QSize(800, 600) << 2 << 3 << MatrixView::LargestCell;
    QTest::newRow("never below two pixels") << QSize(100, 100) << 253 << 253 << 2;
    QTest::newRow("no cells") << QSize(100, 100) << 0 << 0 << MatrixView::LargestCell;
}

void RoutesLayoutTest::fitCellSize()
{
    QFETCH(QSize, room);
    QFETCH(int, rows);
    QFETCH(int, columns);
    QFETCH(int, cell);
    QCOMPARE(MatrixView::fitCellSize(room, rows, columns), cell);
}

// Every device sends t1 to every device: 253 x 253 cells, all on screen at
// once once fitted.
void RoutesLayoutTest::fitToViewShowsEveryCell()
{
    QString text;
    for (int d = 2; d <= 254; ++d)
        text += QStringLiteral("%1->t1:2-254\n").arg(d);
    const kvc::Verification v = kvc::verifyText(text);
    QVERIFY(!v.error);
    auto map = std::make_shared<const kvc::RouteMap>(kvc::resolveRoutes(v));
    RouteMatrixModel model;
    model.setRoutes(map);
    QCOMPARE(model.rowCount(), 253);
    QCOMPARE(model.columnCount(), 253);

    MatrixView view;
    view.setModel(&model);
    view.resize(1100, 1100);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QVERIFY(!view.showsDots());
    QVERIFY(view.horizontalHeader()->length() > view.viewport()->width());

    view.fitToView();
    const int cell = MatrixView::fitCellSize(view.viewport()->size(), 253, 253);
    QCOMPARE(view.cellSize(), cell);
    QVERIFY(cell >= 3);
    QVERIFY(view.showsDots());
    QVERIFY(view.horizontalHeader()->length() <= view.viewport()->width());
    QVERIFY(view.verticalHeader()->length() <= view.viewport()->height());
    QCOMPARE(view.columnViewportPosition(252) + view.columnWidth(252), 253 * cell);
    QVERIFY(view.rowViewportPosition(252) + view.rowHeight(252) <= view.viewport()->height());

    // Ctrl+wheel zooms back in.
    QWheelEvent wheel(QPointF(50, 50), view.viewport()->mapToGlobal(QPoint(50, 50)), QPoint(),
                      QPoint(0, 120), Qt::NoButton, Qt::ControlModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(view.viewport(), &wheel);
    QVERIFY(view.cellSize() > cell);
    QVERIFY(!view.fitted());
}

void RoutesLayoutTest::cellTooltips_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("column");
    QTest::addColumn<QString>("tooltip");
    // Senders 2, 4; receivers 3, 4, 5, 9.
    QTest::newRow("clean") << 0 << 0
                           << QStringLiteral("From device 2 to device 3\n"
                                             "t1: Play[0,127]\n"
                                             "ax: Vol");
    QTest::newRow("not handled") << 0 << 1
                                 << QStringLiteral("From device 2 to device 4\n"
                                                   "t1: no receive line (not handled)\n"
                                                   "ax: no receive line (not handled)");
    QTest::newRow("never programmed")
        << 0 << 2
        << QStringLiteral("From device 2 to device 5\n"
                          "t1: no receive line (never programmed, not handled)\n"
                          "ax: no receive line (never programmed, not handled)");
    QTest::newRow("nothing sent") << 1 << 3 << QStringLiteral("Device 4 sends nothing to device 9");
}

void RoutesLayoutTest::cellTooltips()
{
    QFETCH(int, row);
    QFETCH(int, column);
    QFETCH(QString, tooltip);
    const kvc::Verification v = kvc::verifyText(
        QStringLiteral("2->t1,ax:3-5,9\n4->gz:3\n3<-t1:2@Play[0,127]\n3<-ax:2@Vol\n"));
    RouteMatrixModel model;
    model.setRoutes(std::make_shared<const kvc::RouteMap>(kvc::resolveRoutes(v)));
    QCOMPARE(model.index(row, column).data(Qt::ToolTipRole).toString(), tooltip);
}

QTEST_MAIN(RoutesLayoutTest)
#include "tst_routes_layout.moc"
