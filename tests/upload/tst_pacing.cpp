#include "pacing.h"

#include <QElapsedTimer>
#include <QTimer>
#include <QtTest>

// The window's pause: it waits in an event loop, so timers and posted events
// are handled during it, and it is never shorter than asked.
class TestPacing : public QObject
{
    Q_OBJECT

private slots:
    void eventsAreHandledDuringThePause_data();
    void eventsAreHandledDuringThePause();
    void nothingToWaitFor();
    void blockingPauseIsNeverShort();
};

void TestPacing::eventsAreHandledDuringThePause_data()
{
    QTest::addColumn<double>("seconds");
    QTest::newRow("shorter than a timer tick") << 0.0015;
    QTest::newRow("30 ms") << 0.03;
    QTest::newRow("a tenth") << 0.1;
}

void TestPacing::eventsAreHandledDuringThePause()
{
    QFETCH(double, seconds);
    QElapsedTimer clock;
    qint64 timerAt = -1;
    qint64 queuedAt = -1;
    // The calls hold this function's locals: a context that ends with it
    // drops any that a short pause left waiting.
    QObject context;
    QTimer::singleShot(0, &context, [&] { timerAt = clock.nsecsElapsed(); });
    QMetaObject::invokeMethod(
        &context, [&] { queuedAt = clock.nsecsElapsed(); }, Qt::QueuedConnection);

    clock.start();
    kvc::pauseProcessingEvents(seconds);
    const qint64 length = clock.nsecsElapsed();

    QVERIFY2(length >= qint64(seconds * 1e9), qPrintable(QString::number(length)));
    if (seconds >= 0.002) {
        // Both were waiting when the pause began, and both ran inside it.
        QVERIFY(timerAt >= 0 && timerAt < length);
        QVERIFY(queuedAt >= 0 && queuedAt < length);
    }
}

void TestPacing::nothingToWaitFor()
{
    bool ran = false;
    QMetaObject::invokeMethod(
        this, [&] { ran = true; }, Qt::QueuedConnection);
    kvc::pauseProcessingEvents(0.0);
    kvc::pauseProcessingEvents(-1.0);
    QVERIFY(!ran); // no event loop at all when there is nothing to wait for
    QCoreApplication::processEvents();
    QVERIFY(ran);
}

void TestPacing::blockingPauseIsNeverShort()
{
    for (double seconds : {0.001, 0.02}) {
        const double start = kvc::monotonicSeconds();
        kvc::pauseFor(seconds);
        QVERIFY(kvc::monotonicSeconds() - start >= seconds);
    }
}

QTEST_GUILESS_MAIN(TestPacing)
#include "tst_pacing.moc"
