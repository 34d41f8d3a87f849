// The Routes dock: its menu entry, its models after each Verify, the colours
// of the matrix and the double click that moves the editor to a line.

#include "windowharness.h"

#include "routemodels.h"
#include "routesdock.h"
#include "matrixview.h"

#include "editor/livecheck.h"

#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPlainTextEdit>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTableView>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTest>
#include <QTimer>

namespace {

// Verifies, without a file: the Save dialog is cancelled and the editor's
// text is verified all the same.
const QString WorkedExample = QStringLiteral(
    "2->t1,ax:3-5,9\n4->gz:3\n3<-t1:2@Play[0,127]\n3<-ax:2@Vol\n");
const QString Clean = QStringLiteral("# two devices\n2->t1:3\n3<-t1:2@Play\n");

QColor background(const QModelIndex &index)
{
    return index.data(Qt::BackgroundRole).value<QBrush>().color();
}

QColor colour(kvc::FindingKind kind)
{
    return QColor(kvc::findingColour(kind));
}

int editorLine(const QPlainTextEdit *editor)
{
    return editor->textCursor().blockNumber() + 1;
}

void doubleClick(QAbstractItemView *view, const QModelIndex &index)
{
    view->scrollTo(index);
    const QPoint centre = view->visualRect(index).center();
    // A first click selects; the double click then activates.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, centre);
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, centre);
}

// A window whose live check runs only when the test fires its timer.
struct LiveWindow {
    DialogScript script;
    QTimer *debounce = nullptr;
    std::unique_ptr<MainWindow> window;

    LiveWindow()
    {
        MainWindow::Seams seams;
        seams.liveCheckTimer = testFiredTimer(debounce);
        window = makeWindow(script, seams);
        window->resize(1200, 800);
    }
    // Lets the live check run on the text as it is now, and waits for it.
    bool check()
    {
        QSignalSpy checked(window->livecheck, &LiveCheck::checked);
        debounce->start(0);
        return checked.wait(10000);
    }
};

bool viewsEnabled(const RoutesDock *dock)
{
    return dock->tableView->isEnabled() && dock->matrixView->isEnabled()
           && dock->findingView->isEnabled();
}

} // namespace

class RoutesDockTest : public QObject
{
    Q_OBJECT

private slots:
    void entryAtTheEndOfConfigure();
    void emptyWithAHintBeforeTheFirstVerify();
    void refreshesAfterEachVerify();
    void resolvesWhenShownAfterAHiddenVerify();
    void matrixCells();
    void tableSortsAndFilters();
    void doubleClickMovesTheEditor_data();
    void doubleClickMovesTheEditor();
    void doubleClickFollowsVerifierLines();
    void emptiedByNewAndOpen();
    void followsTheLiveCheck();
    void doubleClickAfterEdits_data();
    void doubleClickAfterEdits();
};

void RoutesDockTest::entryAtTheEndOfConfigure()
{
    DialogScript script;
    auto window = makeWindow(script);
    const QList<QAction *> actions = window->config_menu->actions();
    QVERIFY(actions.size() >= 5);
    QAction *entry = actions.last();
    QVERIFY(actions.at(actions.size() - 2)->isSeparator());
    QCOMPARE(actions.at(actions.size() - 3), window->ip_menu->menuAction());
    QCOMPARE(entry->text(), QStringLiteral("Routes"));
    QCOMPARE(entry->shortcut(), QKeySequence(QStringLiteral("Ctrl+T")));
    QCOMPARE(entry->parent(), window.get());

    // Wide enough for the dock beside the editor (a narrow one opens it below).
    window->resize(1400, 800);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    QVERIFY(!window->routes_dock); // nothing to show yet, nothing built
    QTest::keyClick(window->editor, Qt::Key_T, Qt::ControlModifier);
    QVERIFY(window->routes_dock);
    QVERIFY(window->routes_dock->isVisible());
    QCOMPARE(window->routes_dock->windowTitle(), QStringLiteral("Routes"));
    QCOMPARE(window->dockWidgetArea(window->routes_dock), Qt::RightDockWidgetArea);
}

void RoutesDockTest::emptyWithAHintBeforeTheFirstVerify()
{
    DialogScript script;
    auto window = makeWindow(script);
    window->show();
    window->show_routes();
    RoutesDock *dock = window->routes_dock;
    QCOMPARE(dock->pages->currentWidget(), static_cast<QWidget *>(dock->hint));
    QVERIFY(dock->hint->text().contains(QStringLiteral("Verify")));
    QCOMPARE(dock->tableModel->rowCount(), 0);
    QCOMPARE(dock->matrixModel->rowCount(), 0);
    QCOMPARE(dock->findingModel->rowCount(), 0);

    // A Verify that fails shows no routes either.
    window->editor->setPlainText(QStringLiteral("3->t1"));
    window->verify();
    QCOMPARE(dock->pages->currentWidget(), static_cast<QWidget *>(dock->hint));
    QCOMPARE(dock->tableModel->rowCount(), 0);
}

void RoutesDockTest::refreshesAfterEachVerify()
{
    DialogScript script;
    auto window = makeWindow(script);
    window->show();
    window->show_routes();
    RoutesDock *dock = window->routes_dock;

    window->editor->setPlainText(WorkedExample);
    QVERIFY(!std::get<0>(window->verify()));
    QCOMPARE(dock->pages->currentIndex(), 1);
    QCOMPARE(dock->tableModel->rowCount(), 9);
    QCOMPARE(dock->tableFilter->rowCount(), 9);
    QCOMPARE(dock->matrixModel->rowCount(), 2);    // senders 2 and 4
    QCOMPARE(dock->matrixModel->columnCount(), 4); // receivers 3, 4, 5, 9
    QCOMPARE(dock->findingModel->rowCount(), 3);
    QCOMPARE(dock->summary->text(), QStringLiteral("9 routes, 3 findings"));
    QCOMPARE(dock->findingModel->index(0).data().toString(),
             QStringLiteral("line 1: never programmed: device 2 sends to devices 5, 9, which no "
                            "line of the configuration programs"));

    window->editor->setPlainText(Clean);
    window->verify();
    QCOMPARE(dock->tableModel->rowCount(), 1);
    QCOMPARE(dock->matrixModel->rowCount(), 1);
    QCOMPARE(dock->matrixModel->columnCount(), 1);
    QCOMPARE(dock->findingModel->rowCount(), 0);
    QCOMPARE(dock->summary->text(), QStringLiteral("1 route, 0 findings"));

    // A failed Verify keeps the last routes and says that they are older.
    window->editor->setPlainText(Clean + QStringLiteral("3<-t1:2@Nope\n"));
    window->verify();
    QCOMPARE(dock->tableModel->rowCount(), 1);
    QVERIFY(dock->summary->text().contains(QStringLiteral("found an error")));
}

void RoutesDockTest::resolvesWhenShownAfterAHiddenVerify()
{
    DialogScript script;
    auto window = makeWindow(script);
    window->show();
    window->editor->setPlainText(WorkedExample);
    window->verify();
    // Built by the Verify, but hidden: nothing resolved yet.
    RoutesDock *dock = window->routes_dock;
    QVERIFY(dock);
    QVERIFY(!dock->isVisible());
    QCOMPARE(dock->tableModel->rowCount(), 0);

    window->show_routes();
    QCOMPARE(dock->tableModel->rowCount(), 9);
    QCOMPARE(dock->pages->currentIndex(), 1);
}

void RoutesDockTest::matrixCells()
{
    DialogScript script;
    auto window = makeWindow(script);
    window->show();
    window->show_routes();
    window->editor->setPlainText(WorkedExample + QStringLiteral("4<-t1:2@Stop\n4<-t1:2@Play\n"));
    window->verify();
    const RouteMatrixModel *m = window->routes_dock->matrixModel;
    QCOMPARE(m->senderAt(0), 2);
    QCOMPARE(m->senderAt(1), 4);
    QCOMPARE(m->receiverAt(0), 3);
    QCOMPARE(m->receiverAt(3), 9);
    QCOMPARE(m->headerData(1, Qt::Vertical).toInt(), 4);
    QCOMPARE(m->headerData(2, Qt::Horizontal).toInt(), 5);

    const QModelIndex twoToThree = m->index(0, 0);
    QCOMPARE(twoToThree.data().toString(), QStringLiteral("t1 ax"));
    QCOMPARE(background(twoToThree), QColor(kvc::routeOkColour()));
    QCOMPARE(twoToThree.data(routemodels::LineRole).toInt(), 3);

    // Two receive lines for t1 from 2 (duplicate) and none for ax (not
    // handled): the more important finding colours the cell.
    const QModelIndex twoToFour = m->index(0, 1);
    QCOMPARE(twoToFour.data().toString(), QStringLiteral("t1 ax"));
    QCOMPARE(background(twoToFour), colour(kvc::FindingKind::NotHandled));
    QCOMPARE(twoToFour.data(routemodels::LineRole).toInt(), 1);
    QVERIFY(twoToFour.data(Qt::ToolTipRole)
                .toString()
                .contains(QStringLiteral("t1: Stop (duplicate)")));

    QCOMPARE(background(m->index(0, 2)), colour(kvc::FindingKind::NeverProgrammed));
    QCOMPARE(background(m->index(1, 0)), colour(kvc::FindingKind::NotHandled));
    QCOMPARE(m->index(1, 0).data().toString(), QStringLiteral("gz"));
    // 4 sends nothing to 9: an empty cell.
    QVERIFY(!m->index(1, 3).data().isValid());
    QVERIFY(!m->index(1, 3).data(Qt::BackgroundRole).isValid());

    const RouteTableModel *t = window->routes_dock->tableModel;
    QCOMPARE(background(t->index(0, RouteTableModel::Finding)), QColor(kvc::routeOkColour()));
    QCOMPARE(t->index(0, RouteTableModel::Finding).data().toString(), QStringLiteral("ok"));
    QCOMPARE(t->index(2, RouteTableModel::Finding).data().toString(), QStringLiteral("duplicate"));
    QCOMPARE(background(t->index(2, RouteTableModel::Finding)),
             colour(kvc::FindingKind::DuplicateReceive));
}

void RoutesDockTest::tableSortsAndFilters()
{
    DialogScript script;
    auto window = makeWindow(script);
    window->show();
    window->show_routes();
    window->editor->setPlainText(WorkedExample);
    window->verify();
    RoutesDock *dock = window->routes_dock;
    QSortFilterProxyModel *proxy = dock->tableFilter;

    QTest::keyClicks(dock->filter, QStringLiteral("never"));
    QCOMPARE(proxy->rowCount(), 4); // to 5 and 9, t1 and ax each
    dock->filter->clear();
    QCOMPARE(proxy->rowCount(), 9);

    dock->findingsOnly->setChecked(true);
    QCOMPARE(proxy->rowCount(), 7);
    dock->findingsOnly->setChecked(false);

    // Numbers sort as numbers, not as text (9 before 10 would fail as text).
    window->editor->setPlainText(QStringLiteral("2->t1:9-10\n9<-t1:2@Play\n10<-t1:2@Play\n"));
    window->verify();
    dock->tableView->sortByColumn(RouteTableModel::Receiver, Qt::DescendingOrder);
    QCOMPARE(proxy->index(0, RouteTableModel::Receiver).data().toInt(), 10);
    QCOMPARE(proxy->index(1, RouteTableModel::Receiver).data().toInt(), 9);
    dock->tableView->sortByColumn(RouteTableModel::ReceiveLine, Qt::AscendingOrder);
    QCOMPARE(proxy->index(0, RouteTableModel::ReceiveLine).data().toInt(), 2);
}

void RoutesDockTest::doubleClickMovesTheEditor_data()
{
    QTest::addColumn<QString>("view");
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("column");
    QTest::addColumn<int>("line");

    // Lines of the text below: 1 comment, 2-3 sends, 4 blank, 5-7 receives.
    // Routes: 2->3 t1 (lines 2, 5), 2->3 ax (2, 6), 3->2 gz not handled (3),
    // 4->2 gz never fires (7). Matrix rows 2, 3, 4; columns 2, 3.
    QTest::newRow("table, receive line") << "table" << 0 << int(RouteTableModel::Action) << 5;
    QTest::newRow("table, send line column")
        << "table" << 1 << int(RouteTableModel::SendLines) << 2;
    QTest::newRow("table, route without receive line")
        << "table" << 2 << int(RouteTableModel::Sender) << 3;
    QTest::newRow("matrix, clean cell") << "matrix" << 0 << 1 << 5;
    QTest::newRow("matrix, not handled") << "matrix" << 1 << 0 << 3;
    QTest::newRow("matrix, never fires") << "matrix" << 2 << 0 << 7;
    QTest::newRow("findings, first") << "findings" << 0 << 0 << 3;
    QTest::newRow("findings, last") << "findings" << 1 << 0 << 7;
}

void RoutesDockTest::doubleClickMovesTheEditor()
{
    QFETCH(QString, view);
    QFETCH(int, row);
    QFETCH(int, column);
    QFETCH(int, line);

    DialogScript script;
    auto window = makeWindow(script);
    window->resize(1200, 800);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    QApplication::setActiveWindow(window.get());
    window->show_routes();
    window->editor->setPlainText(QStringLiteral(
        "# gallery\n2->t1,ax:3\n3->gz:2\n\n3<-t1:2@Play\n3<-ax:2@Vol\n2<-gz:4@Stop\n"));
    window->verify();
    RoutesDock *dock = window->routes_dock;
    QAbstractItemView *target = nullptr;
    if (view == QLatin1String("table")) {
        target = dock->tableView;
        dock->tabs->setCurrentIndex(0);
    } else if (view == QLatin1String("matrix")) {
        target = dock->matrixView;
        dock->tabs->setCurrentIndex(1);
    } else {
        target = dock->findingView;
        dock->tabs->setCurrentIndex(2);
    }
    QVERIFY(target->isVisible());
    const QModelIndex index = target->model()->index(row, column);
    QVERIFY(index.isValid());
    window->editor->moveCursor(QTextCursor::End);

    doubleClick(target, index);

    QCOMPARE(editorLine(window->editor), line);
    QCOMPARE(window->editor->textCursor().positionInBlock(), 0);
    QVERIFY(window->editor->hasFocus());
}

// The verifier also breaks lines at a form feed, which the editor keeps
// inside one block: the cursor lands after it all the same.
void RoutesDockTest::doubleClickFollowsVerifierLines()
{
    DialogScript script;
    auto window = makeWindow(script);
    window->resize(1200, 800);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    window->show_routes();
    window->editor->setPlainText(QStringLiteral("2->t1:3\f3<-t1:2@Play"));
    window->verify();
    RoutesDock *dock = window->routes_dock;
    QCOMPARE(dock->tableModel->rowCount(), 1);
    doubleClick(dock->tableView, dock->tableFilter->index(0, RouteTableModel::ReceiveLine));
    QCOMPARE(window->editor->textCursor().position(), 8);
}

void RoutesDockTest::emptiedByNewAndOpen()
{
    QTemporaryDir dir;
    DialogScript script;
    script.openAnswers << dir.filePath(QStringLiteral("other.kvc"));
    QVERIFY(writeBytes(script.openAnswers.first(), Clean.toUtf8()));
    auto window = makeWindow(script);
    window->show();
    window->show_routes();
    RoutesDock *dock = window->routes_dock;

    window->editor->setPlainText(WorkedExample);
    window->verify();
    QCOMPARE(dock->tableModel->rowCount(), 9);
    window->file_new();
    QCOMPARE(dock->pages->currentWidget(), static_cast<QWidget *>(dock->hint));
    QCOMPARE(dock->tableModel->rowCount(), 0);
    QCOMPARE(dock->matrixModel->rowCount(), 0);
    QCOMPARE(dock->findingModel->rowCount(), 0);

    window->editor->setPlainText(WorkedExample);
    window->verify();
    QCOMPARE(dock->findingModel->rowCount(), 3);
    window->file_open();
    QCOMPARE(window->editor->toPlainText(), Clean);
    QCOMPARE(dock->pages->currentWidget(), static_cast<QWidget *>(dock->hint));
    QCOMPARE(dock->tableModel->rowCount(), 0);
    // And a Verify of the new text shows its routes.
    window->verify();
    QCOMPARE(dock->tableModel->rowCount(), 1);
    QVERIFY(!dock->isOutOfDate());
}

void RoutesDockTest::followsTheLiveCheck()
{
    LiveWindow live;
    MainWindow *window = live.window.get();
    window->show();
    window->show_routes();
    RoutesDock *dock = window->routes_dock;
    window->editor->setPlainText(WorkedExample);
    window->verify();
    QVERIFY(!dock->isOutOfDate());
    QVERIFY(viewsEnabled(dock));
    QVERIFY(!dock->outOfDate->isVisibleTo(dock));

    // An edit that keeps the text valid: out of date until the check, then
    // the routes of the new text.
    QTextCursor cursor(window->editor->document());
    cursor.insertText(QStringLiteral("9->t2:3\n"));
    QVERIFY(dock->isOutOfDate());
    QVERIFY(!viewsEnabled(dock));
    QVERIFY(dock->outOfDate->isVisibleTo(dock));
    QVERIFY(live.check());
    QVERIFY(!dock->isOutOfDate());
    QVERIFY(viewsEnabled(dock));
    QVERIFY(!dock->outOfDate->isVisibleTo(dock));
    QCOMPARE(dock->tableModel->rowCount(), 10);
    QCOMPARE(dock->summary->text(), QStringLiteral("10 routes, 4 findings"));

    // An edit that breaks it: the last routes stay, plainly out of date.
    cursor.insertText(QStringLiteral("3<-t1:2@Nope\n"));
    QVERIFY(live.check());
    QVERIFY(dock->isOutOfDate());
    QVERIFY(!viewsEnabled(dock));
    QVERIFY(dock->outOfDate->isVisibleTo(dock));
    QVERIFY(dock->summary->text().contains(QStringLiteral("Line 2 has an error")));
    QCOMPARE(dock->tableModel->rowCount(), 10);

    // Mended: current again.
    cursor.movePosition(QTextCursor::PreviousBlock);
    cursor.select(QTextCursor::BlockUnderCursor);
    cursor.removeSelectedText();
    QVERIFY(live.check());
    QVERIFY(!dock->isOutOfDate());
    QCOMPARE(dock->tableModel->rowCount(), 10);

    // A hidden dock costs the live check no routes.
    dock->hide();
    cursor.insertText(QStringLiteral("# more\n"));
    QSignalSpy checked(window->livecheck, &LiveCheck::checked);
    live.debounce->start(0);
    QVERIFY(checked.wait(10000));
    QVERIFY(!checked.first().first().value<LiveCheck::Outcome>().routes);
    QVERIFY(dock->isOutOfDate());
}

void RoutesDockTest::doubleClickAfterEdits_data()
{
    QTest::addColumn<QString>("above");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<int>("line"); // where the editor lands; 0: it stays

    // The route 3 t1 -> 4 comes from "3->t1:4" (line 1) and "4<-t1:3@Play" (line 2).
    QTest::newRow("nothing inserted") << QString() << true << 2;
    QTest::newRow("three lines") << QStringLiteral("# a\n# b\n# c\n") << true << 5;
    QTest::newRow("routes of their own")
        << QStringLiteral("3<-t1:2@Play[1,2]\n2->t1:3\n\n") << true << 5;
    QTest::newRow("a thousand lines")
        << QStringLiteral("# filler\n").repeated(1000) << true << 1002;
    QTest::newRow("an error above: no jump") << QStringLiteral("3<-t1:2@Nope\n") << false << 0;
}

void RoutesDockTest::doubleClickAfterEdits()
{
    QFETCH(QString, above);
    QFETCH(bool, valid);
    QFETCH(int, line);

    LiveWindow live;
    MainWindow *window = live.window.get();
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    QApplication::setActiveWindow(window);
    window->show_routes();
    RoutesDock *dock = window->routes_dock;
    window->editor->setPlainText(QStringLiteral("3->t1:4\n4<-t1:3@Play\n"));
    window->verify();
    QCOMPARE(dock->tableModel->rowCount(), 1);

    QTextCursor(window->editor->document()).insertText(above);
    QVERIFY(live.check());
    QCOMPARE(dock->isOutOfDate(), !valid);
    window->editor->moveCursor(QTextCursor::End);
    const int end = window->editor->textCursor().position();
    int row = 0;
    while (row < dock->tableFilter->rowCount()
           && dock->tableFilter->index(row, RouteTableModel::Sender).data().toInt() != 3)
        ++row;
    QVERIFY(row < dock->tableFilter->rowCount());
    doubleClick(dock->tableView, dock->tableFilter->index(row, RouteTableModel::Action));
    if (line == 0) {
        QCOMPARE(window->editor->textCursor().position(), end);
        QVERIFY(dock->outOfDate->text().contains(QStringLiteral("double-click is off")));
    } else {
        QCOMPARE(editorLine(window->editor), line);
        QCOMPARE(window->editor->textCursor().block().text(), QStringLiteral("4<-t1:3@Play"));
    }
}

QTEST_MAIN(RoutesDockTest)
#include "tst_routes_dock.moc"
