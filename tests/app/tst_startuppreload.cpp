// What the program prepares on threads of its own while its window is built
// (the images, the font configuration, the session bus) changes nothing the
// window shows: the images handed over are those the resources hold, each
// is handed over once and read again after that, and a window built while
// a preload runs has the same window icon and toolbar icons as one built
// without.
#include "mainwindow.h"
#include "paletteicons.h"
#include "startuppreload.h"
#include "windowharness.h"

#include <QAction>
#include <QIcon>
#include <QImage>
#include <QToolBar>
#include <QtTest>

namespace {

// As main.cpp asks for them.
const std::vector<StartupPreload::Picture> Pictures =
    {{QStringLiteral(":/img/check_icon.png"), PaletteIcons::Format},
     {QStringLiteral(":/img/arrow_icon.png"), PaletteIcons::Format},
     {QStringLiteral(":/img/icon.jpg"), MainWindow::WindowIconFormat}};

// The icon's pixels at `size` in the normal and disabled modes.
QList<QImage> iconPictures(const QIcon &icon, int size)
{
    QList<QImage> pictures;
    for (QIcon::Mode mode : {QIcon::Normal, QIcon::Disabled})
        pictures << icon.pixmap(QSize(size, size), mode)
                        .toImage()
                        .convertToFormat(QImage::Format_ARGB32);
    return pictures;
}

QList<QImage> windowIconPictures(const QIcon &icon)
{
    return iconPictures(icon, 446) + iconPictures(icon, 32);
}

// What the window shows of its images: the window icon at its own size and
// at a title bar's, each toolbar icon at the toolbar's size and at 16.
QList<QImage> windowPictures(MainWindow &window)
{
    QList<QImage> pictures = windowIconPictures(window.windowIcon());
    auto *toolbar = window.findChild<QToolBar *>();
    for (QAction *action : toolbar->actions()) {
        pictures += iconPictures(action->icon(), toolbar->iconSize().width());
        pictures += iconPictures(action->icon(), 16);
    }
    return pictures;
}

} // namespace

class StartupPreloadTest : public QObject
{
    Q_OBJECT

private slots:
    void handsOverEachImageOnce_data();
    void handsOverEachImageOnce();
    void withoutPreloadReadsTheResource();
    void windowLooksTheSame();
};

void StartupPreloadTest::handsOverEachImageOnce_data()
{
    QTest::addColumn<QString>("resource");
    QTest::addColumn<QImage::Format>("format");
    for (const auto &[resource, format] : Pictures)
        QTest::newRow(qPrintable(resource)) << resource << format;
}

void StartupPreloadTest::handsOverEachImageOnce()
{
    QFETCH(QString, resource);
    QFETCH(QImage::Format, format);
    const QImage expected = QImage(resource).convertToFormat(format);
    QVERIFY(!expected.isNull());

    StartupPreload preload;
    preload.startWithApplication(Pictures);
    QImage first = StartupPreload::image(resource, format);
    QCOMPARE(first.format(), format);
    QCOMPARE(first, expected);
    // Handed over whole: drawing on it changes no copy elsewhere, so its
    // pixels stay where they are.
    const uchar *const bits = first.constBits();
    QVERIFY(first.bits() == bits);
    // ... and a second call reads the resource itself, as does a call for
    // another form of it.
    const QImage second = StartupPreload::image(resource, format);
    QCOMPARE(second, expected);
    QVERIFY(second.constBits() != bits);
    const QImage other = StartupPreload::image(resource, QImage::Format_RGB888);
    QCOMPARE(other, QImage(resource).convertToFormat(QImage::Format_RGB888));
    // A resource it was not given is read as it is asked for.
    QVERIFY(StartupPreload::image(QStringLiteral(":/img/none.png"), format).isNull());
}

void StartupPreloadTest::withoutPreloadReadsTheResource()
{
    {
        StartupPreload ended;
        ended.startWithApplication(Pictures);
    }
    // A preload that has ended hands nothing over any more.
    for (const auto &[resource, format] : Pictures)
        QCOMPARE(StartupPreload::image(resource, format), QImage(resource).convertToFormat(format));
}

void StartupPreloadTest::windowLooksTheSame()
{
    // The window icon as the resource itself gives it, the toolbar's as a
    // window built without a preload draws them.
    DialogScript script;
    auto plain = makeWindow(script);
    QList<QImage> expected = windowPictures(*plain);
    plain.reset();
    const QList<QImage> fromResource = windowIconPictures(QIcon(QStringLiteral(":/img/icon.jpg")));
    for (int i = 0; i < fromResource.size(); ++i)
        expected[i] = fromResource.at(i);

    StartupPreload preload;
    preload.startWithApplication(Pictures);
    auto preloaded = makeWindow(script);
    const QList<QImage> pictures = windowPictures(*preloaded);
    QCOMPARE(pictures.size(), expected.size());
    QCOMPARE(pictures.size(), 4 + 2 * 4);
    for (int i = 0; i < pictures.size(); ++i) {
        QVERIFY2(!pictures.at(i).isNull(), qPrintable(QString::number(i)));
        QVERIFY2(pictures.at(i) == expected.at(i), qPrintable(QString::number(i)));
    }
}

QTEST_MAIN(StartupPreloadTest)
#include "tst_startuppreload.moc"
