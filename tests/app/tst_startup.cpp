// Start-up of korvane-configurator: the window's first size on small and
// scaled screens, the command line, and a document named on it opening
// exactly as File > Open opens it.

#include "windowharness.h"

#include "nativepath.h"
#include "startupoptions.h"
#include "windowsize.h"

#include <QDir>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTest>

// QTest runs the private slots as tests and pairs each with the slot of the same name ending in
// _data, which supplies its rows, so a renamed slot needs its partner renamed too. The first three
// tests call plain functions of kvc; only opensAsFileOpen builds windows.
class TestStartup : public QObject
{
    Q_OBJECT

private slots:
    void startingSize_data();
    void startingSize();
    void earlyAnswer_data();
    void earlyAnswer();
    void documentToOpen_data();
    void documentToOpen();
    void opensAsFileOpen_data();
    void opensAsFileOpen();
};

// The rows fix a rule for each side on its own: a side that fits the screen keeps its usual
// length, and one that does not becomes nine tenths of what is available. So 640x450 gives
// 576x405, while 1920x500 keeps the width of 800 and cuts only the height to 450.
void TestStartup::startingSize_data()
{
    QTest::addColumn<QSize>("available");
    QTest::addColumn<QSize>("expected");
    QTest::newRow("roomy screen") << QSize(1280, 1024) << QSize(800, 600);
    // The boundary: a side equal to the available length counts as fitting and is not cut.
    QTest::newRow("exactly the usual size") << QSize(800, 600) << QSize(800, 600);
    // 1280x900 at QT_SCALE_FACTOR=2 offers 640x450.
    QTest::newRow("scale factor 2 on 1280x900") << QSize(640, 450) << QSize(576, 405);
    QTest::newRow("too low only") << QSize(1920, 500) << QSize(800, 450);
    QTest::newRow("too narrow only") << QSize(700, 1000) << QSize(630, 600);
}

void TestStartup::startingSize()
{
    QFETCH(QSize, available);
    QFETCH(QSize, expected);
    const QSize size = kvc::startingSize(QSize(800, 600), available);
    QCOMPARE(size, expected);
    // Checked apart from the row's own figure, so that a row with an oversized expectation still
    // fails.
    QVERIFY(size.width() <= available.width() && size.height() <= available.height());
}

void TestStartup::earlyAnswer_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("expected");
    // The answers travel as int, because an int column needs no meta-type declaration for the
    // enum.
    const int none = int(kvc::EarlyAnswer::None);
    const int help = int(kvc::EarlyAnswer::Help);
    const int version = int(kvc::EarlyAnswer::Version);
    QTest::newRow("nothing") << QStringList{"korvane-configurator"} << none;
    QTest::newRow("a file") << QStringList{"korvane-configurator", "a.kvc"} << none;
    QTest::newRow("--help") << QStringList{"korvane-configurator", "--help"} << help;
    QTest::newRow("-h") << QStringList{"korvane-configurator", "-h"} << help;
    QTest::newRow("--version") << QStringList{"korvane-configurator", "--version"} << version;
    // The option is looked for in the whole list, not just in the first place after the program
    // name.
    QTest::newRow("--version after a file")
        << QStringList{"korvane-configurator", "a.kvc", "--version"} << version;
    // Qt's options are words with one dash, never a row of letters: -reverse
    // holds an h nowhere, but -h must not be found in -style either way.
    QTest::newRow("Qt's -reverse") << QStringList{"korvane-configurator", "-reverse"} << none;
    QTest::newRow("Qt's -platform")
        << QStringList{"korvane-configurator", "-platform", "offscreen", "a.kvc"} << none;
    QTest::newRow("Qt's -stylesheet")
        << QStringList{"korvane-configurator", "-stylesheet", "x.qss"} << none;
    // A bare -- ends the options, so what follows is a file name even if it reads like an option.
    QTest::newRow("a file named --help after --")
        << QStringList{"korvane-configurator", "--", "--help"} << none;
}

void TestStartup::earlyAnswer()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, expected);
    QCOMPARE(int(kvc::earlyAnswer(arguments)), expected);
}

void TestStartup::documentToOpen_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("expected");
    // The list starts with the program's own name, which must not be taken for a document.
    // QCOMPARE treats a null and an empty QString as equal, so this row requires only that no path
    // comes out.
    QTest::newRow("no file") << QStringList{"korvane-configurator"} << QString();
    QTest::newRow("relative") << QStringList{"korvane-configurator", "a.kvc"} << "/work/dir/a.kvc";
    // The working folder is put in front and nothing else is done: the .. stays in the path
    // instead of being resolved to /work/dir/b.kvc.
    QTest::newRow("relative with a folder")
        << QStringList{"korvane-configurator", "sub/../b.kvc"} << "/work/dir/sub/../b.kvc";
    QTest::newRow("absolute, kept as given")
        << QStringList{"korvane-configurator", "/tmp/x.txt"} << "/tmp/x.txt";
    QTest::newRow("further arguments ignored")
        << QStringList{"korvane-configurator", "first.kvc", "second.kvc", "third"}
        << "/work/dir/first.kvc";
    QTest::newRow("unknown options ignored")
        << QStringList{"korvane-configurator", "-unknown", "--other", "c.kvc"} << "/work/dir/c.kvc";
    QTest::newRow("a name with a dash after --")
        << QStringList{"korvane-configurator", "--", "-d.kvc"} << "/work/dir/-d.kvc";
    // An empty argument must not turn into the working folder itself, which joining /work/dir with
    // nothing would give.
    QTest::newRow("an empty argument") << QStringList{"korvane-configurator", ""} << QString();
    // A name that does not decode (Latin-1 in a UTF-8 locale) is carried as
    // main() reads it, so that the file still opens.
    const QString latin1Name = kvc::pathFromNative(QByteArray("caf\xe9.kvc"));
    // The expected path reuses the converted name, so the row asks that its characters be passed
    // on unchanged, whatever form pathFromNative gives them.
    QTest::newRow("undecodable name")
        << QStringList{"korvane-configurator", latin1Name} << "/work/dir/" + latin1Name;
}

void TestStartup::documentToOpen()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, expected);
    QCOMPARE(kvc::documentToOpen(arguments, QStringLiteral("/work/dir")), expected);
}

// The window's state after an Open, for comparing two windows.
static QStringList state(const MainWindow &window)
{
    // A list and not one string, so that a failed comparison names the index of the part that
    // differs.
    return {window.windowTitle(), window.path, window.editor->toPlainText(),
            window.console->toPlainText(), criticalTexts(window).join(QLatin1Char('|'))};
}

void TestStartup::opensAsFileOpen_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("kind"); // "file", "missing" or "folder"
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("opens");
    QTest::newRow("configuration") << "routes.kvc"
                                   << "file" << QByteArray("2->t1:3\n3<-t1:2@Play\n") << true;
    QTest::newRow("CR LF, another extension") << "notes.txt"
                                              << "file" << QByteArray("# a\r\n2->t1:3\r\n") << true;
    QTest::newRow("empty file") << "empty.kvc"
                                << "file" << QByteArray("") << true;
    // The byte 0xff occurs in no valid UTF-8 text. The good first line must not be loaded either:
    // a document opens whole or not at all.
    QTest::newRow("undecodable") << "bad.kvc"
                                 << "file" << QByteArray("3->t1:5\n\xff\n") << false;
    QTest::newRow("missing") << "missing.kvc"
                             << "missing" << QByteArray() << false;
    QTest::newRow("a folder") << "folder.kvc"
                              << "folder" << QByteArray() << false;
}

void TestStartup::opensAsFileOpen()
{
    QFETCH(QString, name);
    QFETCH(QString, kind);
    QFETCH(QByteArray, bytes);
    QFETCH(bool, opens);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(name);
    // The kind "missing" creates nothing, so the path then points at no entry in the folder.
    if (kind == QLatin1String("file"))
        QVERIFY(writeBytes(path, bytes));
    else if (kind == QLatin1String("folder"))
        QVERIFY(QDir(dir.path()).mkdir(name));

    // The same file, once through the Open dialog and once as the command
    // line hands it over.
    DialogScript viaMenu;
    // Queued before file_open() runs, which takes its path from here instead of from a real
    // dialog.
    viaMenu.openAnswers << path;
    auto menuWindow = makeWindow(viaMenu);
    menuWindow->file_open();

    DialogScript viaArgument;
    auto argumentWindow = makeWindow(viaArgument);
    // The path is absolute, so the working folder given as / plays no part.
    argumentWindow->_open_from_path(
        kvc::documentToOpen({QStringLiteral("korvane-configurator"), path}, QStringLiteral("/")));

    // Equal states alone would also pass if both windows failed in the same way, so the branches
    // below pin down what the state has to be.
    QCOMPARE(state(*argumentWindow), state(*menuWindow));
    QCOMPARE(viaArgument.openAsked, 0);

    if (opens) {
        QCOMPARE(argumentWindow->windowTitle(), name + QStringLiteral(" | Korvane Configurator"));
        QCOMPARE(argumentWindow->path, path);
        QCOMPARE(argumentWindow->console->toPlainText(),
                 QStringLiteral("File ") + name + QStringLiteral(" loaded.\n"));
        QVERIFY(criticalTexts(*argumentWindow).isEmpty());
    } else {
        QCOMPARE(argumentWindow->windowTitle(), QStringLiteral("Untitled | Korvane Configurator"));
        QVERIFY(argumentWindow->path.isEmpty());
        QVERIFY(argumentWindow->editor->toPlainText().isEmpty());
        // Exactly one message: a failed open must neither pass in silence nor be reported twice.
        QCOMPARE(criticalTexts(*argumentWindow).size(), 1);
        QVERIFY(!criticalTexts(*argumentWindow).first().isEmpty());
    }
}

QTEST_MAIN(TestStartup)
#include "tst_startup.moc"
