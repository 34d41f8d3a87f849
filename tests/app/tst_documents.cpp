// New, Open, Save, Save as and Print, through the window's commands, with
// the dialogs answered from a script.

#include "editor/codeeditor.h"
#include "document.h"
#include "reading.h"
#include "windowharness.h"

#include <QDir>
#include <QFileInfo>
#include <QPlainTextEdit>
#include <QPrinter>
#include <QProgressBar>
#include <QSignalSpy>
#include <QStatusBar>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QPushButton>
#include <QResizeEvent>
#include <QLineEdit>
#include <QDialog>
#include <QTemporaryDir>
#include <QTest>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

// Checks how the main window opens, loads, edits, saves, prints and verifies documents by calling
// its command methods directly and comparing editor text, console, title, status bar and the bytes
// on disk. Each test queues its dialog answers in a DialogScript, builds a window from it, runs
// the commands in the order the answers were queued, and then looks at the results. Slots ending
// in _data supply the rows for the slot of the same name, which Qt Test runs once per row. Files
// go into one temporary directory shared by the whole run, so a test writes the files it relies on
// itself.
class DocumentsTest : public QObject
{
    Q_OBJECT

private slots:
    void newEmptiesEverythingWithoutAsking();
    void openShowsTheFileAndNamesIt();
    void cancelledDialogsChangeNothing();
    void lineBreaksRoundTrip_data();
    void lineBreaksRoundTrip();
    void saveAsAppendsTheExtension_data();
    void saveAsAppendsTheExtension();
    void openedNameGetsTheExtensionOnSave();
    void replacingAFileHitOnlyByTheExtensionAsks();
    void saveOfATitledDocumentWritesNoConsoleLine();
    void openFailureShowsABoxAndKeepsTheEditor_data();
    void openFailureShowsABoxAndKeepsTheEditor();
    void saveFailureShowsABoxAndChangesNothing_data();
    void saveFailureShowsABoxAndChangesNothing();
    void refusedWriteKeepsThePreviousFile();
    void saveWithNoRoomForACopyAsks_data();
    void saveWithNoRoomForACopyAsks();
    void saveKeepsTheFileItself();
    void everyFailureHasItsOwnBox();
    void printsTheWholeDocument();
    void largeDocumentShowsThatTheWindowWorks();
    void newTextKeepsTheTextWidth_data();
    void newTextKeepsTheTextWidth();
    void largeDocumentLoadsWholeWhileTheWindowWorks_data();
    void largeDocumentLoadsWholeWhileTheWindowWorks();
    void nothingOfALoadingDocumentIsLost_data();
    void nothingOfALoadingDocumentIsLost();
    void replacedWhileLoadingTakesNothingOfTheRest();
    void wholeTextCommandsWhileLoadingTakeTheRestFirst();
    void longUnbrokenStretchWrapsAnywhere();
    void editingALongLineShowsThatTheWindowWorks();

private:
    // Lives as long as the test object, so files from earlier tests and rows are still there.
    // Several tests reuse names such as show.kvc and earlier.kvc; a test that lists a whole folder
    // makes a QTemporaryDir of its own instead.
    QTemporaryDir dir;
    // Only joins the path and creates nothing. The name has to be relative, because
    // QTemporaryDir::filePath refuses an absolute one and returns an empty string.
    QString file(const QString &name) const { return dir.filePath(name); }
};

// Opens a file, types into it and then calls New with no save answer queued. The count of save
// questions and the untouched bytes on disk together show that the typed text was dropped and
// neither saved nor asked about.
void DocumentsTest::newEmptiesEverythingWithoutAsking()
{
    // Declared before the window and read after the commands: the window's dialogs take answers
    // from this object and count their questions in it, so it has to outlive the window.
    DialogScript script;
    const QString doc = file(QStringLiteral("new.kvc"));
    QVERIFY(writeBytes(doc, "3->t1:5\n"));
    script.openAnswers << doc;
    auto window = makeWindow(script);
    window->file_open();
    QTest::keyClicks(window->editor, QStringLiteral("# typed, never saved"));

    window->file_new();

    QVERIFY(window->path.isEmpty());
    QVERIFY(window->editor->toPlainText().isEmpty());
    // An empty editor alone would not prove a fresh document. With undo still available, the text
    // of the previous document could be brought back into an untitled one.
    QVERIFY(!window->editor->document()->isUndoAvailable());
    QVERIFY(window->console->toPlainText().isEmpty());
    QCOMPARE(window->windowTitle(), QStringLiteral("Untitled | Korvane Configurator"));
    QCOMPARE(script.saveAsked, 0);
    QCOMPARE(fileBytes(doc), QByteArray("3->t1:5\n"));
}

// The editor and console are filled first, so the comparisons afterwards show that Open replaces
// both and does not append to them.
void DocumentsTest::openShowsTheFileAndNamesIt()
{
    DialogScript script;
    const QString doc = file(QStringLiteral("show.kvc"));
    QVERIFY(writeBytes(doc, "3->t1:5\n4<-t1:3@Play\n"));
    script.openAnswers << doc;
    auto window = makeWindow(script);
    window->editor->setPlainText(QStringLiteral("before"));
    window->console->setPlainText(QStringLiteral("one\ntwo\n"));

    window->file_open();

    QCOMPARE(window->path, doc);
    QCOMPARE(window->editor->toPlainText(), QStringLiteral("3->t1:5\n4<-t1:3@Play\n"));
    // The earlier text "before" must not be reachable by undo, or a later Save could put it into
    // the file just opened.
    QVERIFY(!window->editor->document()->isUndoAvailable());
    QCOMPARE(window->console->toPlainText(), QStringLiteral("File show.kvc loaded.\n"));
    QCOMPARE(window->windowTitle(), QStringLiteral("show.kvc | Korvane Configurator"));
    QVERIFY(criticalTexts(*window).isEmpty());
}

// No answers are queued, which the script treats as a cancelled dialog. Text, console, path and
// title must all come through three cancelled commands unchanged.
void DocumentsTest::cancelledDialogsChangeNothing()
{
    DialogScript script;
    auto window = makeWindow(script);
    window->editor->setPlainText(QStringLiteral("3->t1:5"));
    window->console->setPlainText(QStringLiteral("kept\n"));

    window->file_open();
    window->file_saveas();
    // The document has no path yet, so Save has to ask for a name as Save as does. That makes two
    // save questions in all, against one for opening.
    window->file_save();

    QCOMPARE(script.openAsked, 1);
    QCOMPARE(script.saveAsked, 2);
    QVERIFY(window->path.isEmpty());
    QCOMPARE(window->editor->toPlainText(), QStringLiteral("3->t1:5"));
    QCOMPARE(window->console->toPlainText(), QStringLiteral("kept\n"));
    QCOMPARE(window->windowTitle(), QStringLiteral("Untitled | Korvane Configurator"));
    QVERIFY(criticalTexts(*window).isEmpty());
}

// Each row gives the bytes on disk, the text the editor should show and the bytes Save should
// write. LF, CR LF and a lone CR all show as one line break and are written back as LF; a missing
// final break stays missing.
void DocumentsTest::lineBreaksRoundTrip_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QByteArray>("written");

    QTest::newRow("LF, final break")
        << QByteArray("3->t1:5\n4<-t1:3@Play\n") << "3->t1:5\n4<-t1:3@Play\n"
        << QByteArray("3->t1:5\n4<-t1:3@Play\n");
    QTest::newRow("LF, no final break")
        << QByteArray("3->t1:5\n4<-t1:3@Play") << "3->t1:5\n4<-t1:3@Play"
        << QByteArray("3->t1:5\n4<-t1:3@Play");
    QTest::newRow("CR LF") << QByteArray("3->t1:5\r\n4<-t1:3@Play\r\n") << "3->t1:5\n4<-t1:3@Play\n"
                           << QByteArray("3->t1:5\n4<-t1:3@Play\n");
    QTest::newRow("CR, no final break")
        << QByteArray("3->t1:5\r4<-t1:3@Play") << "3->t1:5\n4<-t1:3@Play"
        << QByteArray("3->t1:5\n4<-t1:3@Play");
    // Two CRs in a row are two breaks, not one: a, an empty line, b and a final break, so
    // "a\r\rb\r" is shown as "a\n\nb\n".
    QTest::newRow("two CRs, an empty line") << QByteArray("a\r\rb\r") << "a\n\nb\n"
                                            << QByteArray("a\n\nb\n");
    QTest::newRow("not ASCII") << QByteArray("# caf\xc3\xa9 \xe2\x86\x92\n")
                               << QString::fromUtf8("# café →\n")
                               << QByteArray("# caf\xc3\xa9 \xe2\x86\x92\n");
}

void DocumentsTest::lineBreaksRoundTrip()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, shown);
    QFETCH(QByteArray, written);

    DialogScript script;
    const QString doc = file(QStringLiteral("breaks.kvc"));
    QVERIFY(writeBytes(doc, bytes));
    script.openAnswers << doc;
    auto window = makeWindow(script);

    window->file_open();
    QCOMPARE(window->editor->toPlainText(), shown);
    // Nothing was edited, yet Save still writes the file. The CR rows depend on this: their files
    // change from CR or CR LF to LF although the document was never modified.
    window->file_save();

    QCOMPARE(fileBytes(doc), written);
    QVERIFY(criticalTexts(*window).isEmpty());
}

// The extension is appended unless the chosen name already ends in exactly ".kvc". The comparison
// is case-sensitive, and another extension is kept and not replaced, so demo.txt becomes
// demo.txt.kvc.
void DocumentsTest::saveAsAppendsTheExtension_data()
{
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<QString>("written");

    QTest::newRow("no extension") << "demo"
                                  << "demo.kvc";
    QTest::newRow("the extension") << "demo.kvc"
                                   << "demo.kvc";
    QTest::newRow("other case") << "demo.KVC"
                                << "demo.KVC.kvc";
    QTest::newRow("other extension") << "demo.txt"
                                     << "demo.txt.kvc";
}

void DocumentsTest::saveAsAppendsTheExtension()
{
    QFETCH(QString, chosen);
    QFETCH(QString, written);

    // A folder of its own for each row, so that the listing below can demand exactly one file. In
    // the shared directory, files of other tests would appear in it.
    QTemporaryDir here;
    DialogScript script;
    script.saveAnswers << here.filePath(chosen);
    auto window = makeWindow(script);
    window->editor->setPlainText(QStringLiteral("3->t1:5\n"));
    window->console->setPlainText(QStringLiteral("older line\n"));

    window->file_saveas();

    QCOMPARE(window->path, here.filePath(written));
    QCOMPARE(fileBytes(here.filePath(written)), QByteArray("3->t1:5\n"));
    QCOMPARE(QDir(here.path()).entryList(QDir::Files), QStringList{written});
    QCOMPARE(window->windowTitle(), written + QStringLiteral(" | Korvane Configurator"));
    // The older line is gone: Save as replaces the console's contents with its message, and the
    // message names the file with the extension added.
    QCOMPARE(window->console->toPlainText(), QStringLiteral("File saved as ") + written + ".\n");
}

// Opening keeps the name as it is; the extension is added only when saving. Save therefore writes
// notes.txt.kvc without a question, leaves notes.txt with its old bytes, and moves the document's
// path and title to the new file.
void DocumentsTest::openedNameGetsTheExtensionOnSave()
{
    DialogScript script;
    const QString notes = file(QStringLiteral("notes.txt"));
    QVERIFY(writeBytes(notes, "# notes\n"));
    script.openAnswers << notes;
    auto window = makeWindow(script);

    window->file_open();
    QCOMPARE(window->windowTitle(), QStringLiteral("notes.txt | Korvane Configurator"));
    // appendPlainText starts a new paragraph after the empty last line that the file's final break
    // leaves, hence the two line breaks before "3->t1:5" in the saved bytes.
    window->editor->appendPlainText(QStringLiteral("3->t1:5"));
    window->file_save();

    QCOMPARE(script.saveAsked, 0);
    QCOMPARE(window->path, notes + QStringLiteral(".kvc"));
    QCOMPARE(fileBytes(notes + QStringLiteral(".kvc")), QByteArray("# notes\n\n3->t1:5"));
    QCOMPARE(fileBytes(notes), QByteArray("# notes\n"));
    QCOMPARE(window->windowTitle(), QStringLiteral("notes.txt.kvc | Korvane Configurator"));
}

void DocumentsTest::replacingAFileHitOnlyByTheExtensionAsks()
{
    // "show" is chosen while show.kvc exists: the dialog had no reason to
    // ask, so the window does; declining keeps the file and the document.
    DialogScript script;
    const QString existing = file(QStringLiteral("show.kvc"));
    QVERIFY(writeBytes(existing, "2->t1:3\n"));
    // Three answers for three calls of Save as: "show" is declined, "show" again is accepted, and
    // the full name "show.kvc" must bring no question. The two replace answers belong to the first
    // two calls.
    script.saveAnswers << file(QStringLiteral("show")) << file(QStringLiteral("show"))
                       << file(QStringLiteral("show.kvc"));
    script.replaceAnswers << false << true;
    auto window = makeWindow(script);
    window->editor->setPlainText(QStringLiteral("4->t1:3"));

    window->file_saveas();
    // The question names the path with the extension added, which is the file that would be lost,
    // and not the name that was typed.
    QCOMPARE(script.replaceAsked, QStringList{existing});
    QCOMPARE(fileBytes(existing), QByteArray("2->t1:3\n"));
    QVERIFY(window->path.isEmpty());
    QVERIFY(window->console->toPlainText().isEmpty());

    window->file_saveas();
    QCOMPARE(fileBytes(existing), QByteArray("4->t1:3"));
    QCOMPARE(window->path, existing);

    // A name chosen with its extension was the dialog's to ask about.
    window->file_saveas();
    // Still two after the third call, though show.kvc exists and is overwritten: the window asks
    // only when adding the extension led to the existing file.
    QCOMPARE(script.replaceAsked.size(), 2);
}

// Save as gives the document its name first. The console is filled only after that, because Save
// as writes a line there itself; a plain Save must then leave the console untouched and ask for no
// name.
void DocumentsTest::saveOfATitledDocumentWritesNoConsoleLine()
{
    DialogScript script;
    const QString doc = file(QStringLiteral("titled.kvc"));
    script.saveAnswers << doc;
    auto window = makeWindow(script);
    window->file_saveas();
    window->console->setPlainText(QStringLiteral("untouched\n"));
    window->editor->setPlainText(QStringLiteral("2->t1:3"));

    window->file_save();

    QCOMPARE(script.saveAsked, 1);
    QCOMPARE(fileBytes(doc), QByteArray("2->t1:3"));
    QCOMPARE(window->console->toPlainText(), QStringLiteral("untouched\n"));
}

// Each row names a file to open and the exact text of the box expected for it. Positions in the
// messages are byte offsets from 0: "3->t1:5" takes bytes 0 to 6 and the line break byte 7, so the
// 0xff after it is at position 8.
void DocumentsTest::openFailureShowsABoxAndKeepsTheEditor_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("text");

    QTest::newRow("invalid UTF-8")
        << "bad.kvc"
        << "'UTF-8' codec can't decode byte 0xff in position 8: invalid byte sequence";
    QTest::newRow("missing") << "missing.kvc"
                             << "[Errno 2] No such file or directory: '" + file("missing.kvc")
                                    + "'";
    // Open never waits: a FIFO without a writer is refused at once.
    QTest::newRow("FIFO") << "waiting.fifo"
                          << "Not a regular file: '" + file("waiting.fifo") + "'";
    QTest::newRow("endless device") << "/dev/zero"
                                    << "Not a regular file: '/dev/zero'";
    QTest::newRow("over the size bound")
        << "huge.kvc"
        << "File too large: '" + file("huge.kvc")
               + "' holds more than 64 MiB, the most a document may hold";
    QTest::newRow("NUL between routes")
        << "nul.kvc"
        << "not a text document: it holds a NUL character (byte 0x00 in position 7)";
    // The bytes f4 90 80 80 follow the usual four-byte pattern but would stand for U+110000, one
    // past the last code point. The error names the first byte of the sequence, after "# ", hence
    // position 2.
    QTest::newRow("above U+10FFFF")
        << "above.kvc"
        << "'UTF-8' codec can't decode byte 0xf4 in position 2: invalid byte sequence";
}

// Opens a good file, edits it, then opens the row's bad one. After the failure the unsaved edit,
// path, title and console must all be those of the good file, so the new file has to be read and
// checked before anything of the old document is given up.
void DocumentsTest::openFailureShowsABoxAndKeepsTheEditor()
{
    QFETCH(QString, name);
    QFETCH(QString, text);

    QVERIFY(writeBytes(file(QStringLiteral("bad.kvc")), "3->t1:5\n\xff\n"));
    // The length 15 is passed because the constructor would otherwise stop at the NUL: 7
    // characters, the NUL, 7 characters. The literal is split in two since "\04" in one piece
    // would be read as a single octal escape.
    QVERIFY(writeBytes(file(QStringLiteral("nul.kvc")), QByteArray("3->t1:5\0"
                                                                   "4->t2:6",
                                                                   15)));
    QVERIFY(writeBytes(file(QStringLiteral("above.kvc")), "# \xf4\x90\x80\x80"));
    // This function runs once per row in the same directory, and mkfifo fails when the name
    // exists, so the FIFO of the previous row is removed first.
    const QByteArray fifo = QFile::encodeName(file(QStringLiteral("waiting.fifo")));
    ::unlink(fifo.constData());
    QVERIFY(::mkfifo(fifo.constData(), 0600) == 0);
    // A sparse file, measured before it is read.
    QVERIFY(writeBytes(file(QStringLiteral("huge.kvc")), {}));
    // One byte over the limit is the smallest size that must be refused. Extending the empty file
    // with truncate gives it that length without writing the data.
    QVERIFY(::truncate(QFile::encodeName(file(QStringLiteral("huge.kvc"))).constData(),
                       kvc::MaxDocumentBytes + 1)
            == 0);
    DialogScript script;
    // Absolute names such as /dev/zero are used as they are, since file() accepts relative ones
    // only.
    script.openAnswers << file(QStringLiteral("earlier.kvc"))
                       << (name.startsWith(QLatin1Char('/')) ? name : file(name));
    QVERIFY(writeBytes(file(QStringLiteral("earlier.kvc")), "2->t1:3\n"));
    auto window = makeWindow(script);
    window->file_open();
    // The file ends with a line break, so the appended paragraph comes after an empty line and the
    // text becomes "2->t1:3\n\nedited".
    window->editor->appendPlainText(QStringLiteral("edited"));

    window->file_open();

    QCOMPARE(criticalTexts(*window), QStringList{text});
    QCOMPARE(window->editor->toPlainText(), QStringLiteral("2->t1:3\n\nedited"));
    QCOMPARE(window->path, file(QStringLiteral("earlier.kvc")));
    QCOMPARE(window->console->toPlainText(), QStringLiteral("File earlier.kvc loaded.\n"));
    QCOMPARE(window->windowTitle(), QStringLiteral("earlier.kvc | Korvane Configurator"));
}

// Each cause of failure is tried on an untitled and on a titled document, since the path and title
// to be kept differ. The targets carry no extension, while the expected messages do: the error is
// about the file that would have been written.
void DocumentsTest::saveFailureShowsABoxAndChangesNothing_data()
{
    QTest::addColumn<bool>("titled");
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("text");

    const QString missing = file(QStringLiteral("no such dir/demo"));
    const QString underFile = file(QStringLiteral("plain.kvc/demo"));
    const QString loop = file(QStringLiteral("loop"));
    for (bool titled : {false, true}) {
        const char *state = titled ? "titled, " : "untitled, ";
        QTest::newRow(QByteArray(state).append("missing directory").constData())
            << titled << missing << "[Errno 2] No such file or directory: '" + missing + ".kvc'";
        QTest::newRow(QByteArray(state).append("directory is a file").constData())
            << titled << underFile << "[Errno 20] Not a directory: '" + underFile + ".kvc'";
        QTest::newRow(QByteArray(state).append("symbolic link loop").constData())
            << titled << loop << "[Errno 40] Too many levels of symbolic links: '" + loop + ".kvc'";
        // root writes into any directory, whatever its permissions say.
        if (geteuid() != 0) {
            const QString locked = file(QStringLiteral("locked/demo"));
            QTest::newRow(QByteArray(state).append("no write permission").constData())
                << titled << locked << "[Errno 13] Permission denied: '" + locked + ".kvc'";
        }
    }
}

void DocumentsTest::saveFailureShowsABoxAndChangesNothing()
{
    QFETCH(bool, titled);
    QFETCH(QString, target);
    QFETCH(QString, text);

    QVERIFY(writeBytes(file(QStringLiteral("plain.kvc")), "not a directory"));
    const QByteArray loop = QFile::encodeName(file(QStringLiteral("loop.kvc")));
    // The link points to itself, so resolving it never ends. Later rows find it already there, and
    // symlink would then fail; isSymLink looks at the link itself and so works although its target
    // cannot be reached.
    QVERIFY(QFileInfo(file(QStringLiteral("loop.kvc"))).isSymLink()
            || ::symlink(loop.constData(), loop.constData()) == 0);
    QDir(dir.path()).mkdir(QStringLiteral("locked"));
    // Reading and entering stay allowed but writing does not, so creating a file inside fails with
    // a permission error and not with a missing path.
    QFile::setPermissions(file(QStringLiteral("locked")),
                          QFileDevice::ReadOwner | QFileDevice::ExeOwner);

    DialogScript script;
    const QString earlier = file(QStringLiteral("earlier.kvc"));
    // A titled row needs one successful Save as before the failing one, so its answer goes into
    // the queue first. Its name already has the extension, so finding earlier.kvc left by a
    // previous row raises no replace question.
    if (titled)
        script.saveAnswers << earlier;
    script.saveAnswers << target;
    auto window = makeWindow(script);
    window->editor->setPlainText(QStringLiteral("3->t1:5"));
    if (titled)
        window->file_saveas();
    // Set after the first Save as, which writes its own console line, so that anything else found
    // here later comes from the failing call.
    window->console->setPlainText(QStringLiteral("kept\n"));
    const QString title = window->windowTitle();
    const QString path = window->path;

    window->file_saveas();

    QCOMPARE(criticalTexts(*window), QStringList{text});
    QCOMPARE(window->path, path);
    QCOMPARE(window->windowTitle(), title);
    QCOMPARE(window->console->toPlainText(), QStringLiteral("kept\n"));
    QCOMPARE(window->windowTitle().startsWith(QStringLiteral("Untitled")), !titled);
    QCOMPARE(window->editor->toPlainText(), QStringLiteral("3->t1:5"));

    QFile::setPermissions(file(QStringLiteral("locked")),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

// Saves a good text, then tries to save one that cannot be encoded. The old bytes must survive,
// which means the text has to be encoded in full before the file is touched.
void DocumentsTest::refusedWriteKeepsThePreviousFile()
{
    DialogScript script;
    const QString doc = file(QStringLiteral("kept.kvc"));
    script.saveAnswers << doc;
    auto window = makeWindow(script);
    window->editor->setPlainText(QStringLiteral("3->t1:5\n"));
    window->file_saveas();
    // A lone surrogate is no character that UTF-8 can carry.
    window->editor->setPlainText(QStringLiteral("4->t2:6 # ") + QChar(0xd800));
    // Makes sure the editor really holds the surrogate; had it been dropped or replaced on the way
    // in, the Save below would succeed and test nothing.
    QVERIFY(window->editor->toPlainText().endsWith(QChar(0xd800)));

    window->file_save();

    const QStringList texts = criticalTexts(*window);
    QCOMPARE(texts.size(), 1);
    // Position 10 counts characters from 0: "4->t2:6 # " has ten, at 0 to 9. Only the start of the
    // message is compared, so the wording of the reason after it is left open.
    QVERIFY2(texts.first().startsWith(
                 QStringLiteral("'UTF-8' codec can't encode character '\\ud800' "
                                "in position 10")),
             qPrintable(texts.first()));
    QCOMPARE(fileBytes(doc), QByteArray("3->t1:5\n"));
    QCOMPARE(window->path, doc);
    // Hidden files are listed as well, so a temporary file left next to the document under a name
    // starting with "kept" would be found.
    QCOMPARE(QDir(dir.path()).entryList({QStringLiteral("kept*")}, QDir::Files | QDir::Hidden),
             QStringList{QStringLiteral("kept.kvc")});
}

void DocumentsTest::saveWithNoRoomForACopyAsks_data()
{
    QTest::addColumn<bool>("room");   // whether a backup fits anywhere
    QTest::addColumn<bool>("answer"); // to the question, when asked
    QTest::newRow("a copy fits: no question") << true << false;
    QTest::newRow("no copy fits, the user declines") << false << false;
    QTest::newRow("no copy fits, the user agrees") << false << true;
}

// Lowers the process's file size limit around one Save and records whether the window asks before
// overwriting without a copy. A declined question must leave the old bytes and the document
// modified, with a status message and no error box.
void DocumentsTest::saveWithNoRoomForACopyAsks()
{
    QFETCH(bool, room);
    QFETCH(bool, answer);
    // A file with a second hard link is written in place, and its old text
    // (20 kB) is copied first. A file size limit of 8 kB lets the new text
    // (8 bytes) be written but no copy of the old one, beside the file or in
    // the state folder: as a full disk would.
    QTemporaryDir folder;
    const QString doc = folder.filePath(QStringLiteral("show.kvc"));
    const QString other = folder.filePath(QStringLiteral("other.kvc"));
    // 8 bytes repeated 2560 times make 20480, well over the limit of 8192 set below, while the new
    // text of 8 bytes is far under it.
    const QByteArray old = QByteArray("1->t9:1\n").repeated(2560);
    QVERIFY(writeBytes(doc, old));
    QVERIFY(::link(QFile::encodeName(doc).constData(), QFile::encodeName(other).constData()) == 0);
    QStringList asked;
    MainWindow::Seams seams;
    // The lambda keeps a reference to the list, which is declared before the window and so
    // outlives it. It records each path asked about, so both a missing and a repeated question
    // would show.
    seams.confirmOverwriteWithoutCopy = [&asked, answer](QWidget *, const QString &path) {
        asked << path;
        return answer;
    };
    DialogScript script;
    script.openAnswers << doc;
    auto window = makeWindow(script, seams);
    window->file_open();
    window->editor->selectAll();
    // Replacing the selection is an ordinary edit and marks the document modified. setPlainText
    // would reset that mark, and the comparison of isModified after the save would mean nothing.
    window->editor->insertPlainText(QStringLiteral("2->t1:3\n"));
    QVERIFY(window->editor->document()->isModified());

    struct rlimit before {};
    QVERIFY(::getrlimit(RLIMIT_FSIZE, &before) == 0);
    if (!room) {
        // Only the soft limit is lowered. The hard limit stays as it was, because a process
        // without privileges may raise its soft limit again only up to the hard one.
        const struct rlimit small = {8192, before.rlim_max};
        QVERIFY(::setrlimit(RLIMIT_FSIZE, &small) == 0);
    }
    window->file_save();
    // Restored before any result is compared: the limit holds for the whole process, and a failing
    // QCOMPARE returns at once, which would leave every later test with 8 kB files.
    QVERIFY(::setrlimit(RLIMIT_FSIZE, &before) == 0);

    QCOMPARE(asked, room ? QStringList() : QStringList{doc});
    QVERIFY(criticalTexts(*window).isEmpty());
    const bool saved = room || answer;
    QCOMPARE(fileBytes(doc), saved ? QByteArray("2->t1:3\n") : old);
    // The second name shows the same bytes only if the file was written in place. Replacing it by
    // a renamed new file would leave the old text under this name.
    QCOMPARE(fileBytes(other), fileBytes(doc));
    QCOMPARE(window->editor->document()->isModified(), !saved);
    if (!saved)
        QCOMPARE(window->status->currentMessage(), QStringLiteral("show.kvc was not saved."));
    // Nothing left beside the file either way.
    QCOMPARE(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden),
             (QStringList{QStringLiteral("other.kvc"), QStringLiteral("show.kvc")}));
}

void DocumentsTest::saveKeepsTheFileItself()
{
    // Opened through a symbolic link to a file that has a second hard link:
    // Save writes that file, seen under both its names, and the link and the
    // document's name stay as they were.
    QDir(dir.path()).mkdir(QStringLiteral("real"));
    const QString real = file(QStringLiteral("real/f.kvc"));
    const QString copy = file(QStringLiteral("real/copy.kvc"));
    const QString link = file(QStringLiteral("link.kvc"));
    QVERIFY(writeBytes(real, "3->t1:5\n"));
    QVERIFY(::link(QFile::encodeName(real).constData(), QFile::encodeName(copy).constData()) == 0);
    // The target is relative and is resolved from the folder that holds the link, not from the
    // current directory.
    QVERIFY(QFile::link(QStringLiteral("real/f.kvc"), link));
    DialogScript script;
    script.openAnswers << link;
    auto window = makeWindow(script);
    window->file_open();
    window->editor->appendPlainText(QStringLiteral("4<-t1:3@Play"));

    window->file_save();

    QVERIFY(criticalTexts(*window).isEmpty());
    QCOMPARE(fileBytes(real), QByteArray("3->t1:5\n\n4<-t1:3@Play"));
    QCOMPARE(fileBytes(copy), fileBytes(real));
    QVERIFY(QFileInfo(link).isSymLink());
    QCOMPARE(window->path, link);
    QCOMPARE(window->windowTitle(), QStringLiteral("link.kvc | Korvane Configurator"));
}

// The same failure twice must leave two boxes with the same text, so a second error neither
// replaces the first box nor is dropped as a duplicate. The boxes are found as children of the
// window.
void DocumentsTest::everyFailureHasItsOwnBox()
{
    DialogScript script;
    const QString missing = file(QStringLiteral("gone/doc.kvc"));
    script.openAnswers << missing << missing;
    auto window = makeWindow(script);

    window->file_open();
    window->file_open();

    const QString text = "[Errno 2] No such file or directory: '" + missing + "'";
    QCOMPARE(criticalTexts(*window), (QStringList{text, text}));
    const QList<QMessageBox *> boxes = window->findChildren<QMessageBox *>();
    for (const QMessageBox *box : boxes) {
        QCOMPARE(box->parent(), window.get());
        QCOMPARE(box->standardButtons(), QMessageBox::StandardButtons(QMessageBox::Ok));
        // Blocks input to the window, without an event loop of its own.
        QVERIFY(box->isModal());
    }
}

// The printer seam stands in for the print dialog: it directs output to a PDF file, and its return
// value says whether the user agreed. Printing is first declined, which must create no file, then
// accepted.
void DocumentsTest::printsTheWholeDocument()
{
    const QString pdf = file(QStringLiteral("printed.pdf"));
    bool accept = true;
    MainWindow::Seams seams;
    // Captures by reference, so changing accept between the two calls changes the answer. The
    // captured variables are declared before the window and outlive it.
    seams.choosePrinter = [&](QPrinter *printer) {
        printer->setOutputFormat(QPrinter::PdfFormat);
        printer->setOutputFileName(pdf);
        return accept;
    };
    DialogScript script;
    auto window = makeWindow(script, seams);
    QStringList lines;
    for (int i = 0; i < 300; ++i)
        lines << QStringLiteral("3->t1:%1").arg(2 + i % 250);
    window->editor->setPlainText(lines.join(QLatin1Char('\n')));

    accept = false;
    window->file_print();
    QVERIFY(!QFileInfo::exists(pdf));

    accept = true;
    window->file_print();
    const QByteArray bytes = fileBytes(pdf);
    QVERIFY(bytes.startsWith("%PDF"));
    // Three hundred lines do not fit on one page: the document was paginated.
    const int pages = bytes.count("/Type /Page") - bytes.count("/Type /Pages");
    QVERIFY2(pages >= 3, qPrintable(QStringLiteral("%1 pages").arg(pages)));
}

// The rows cross the ManyLines bound in both directions and also stay above it, since the scroll
// bar's policy, and with it the width left for text, depends on that bound.
void DocumentsTest::newTextKeepsTheTextWidth_data()
{
    QTest::addColumn<int>("linesBefore");
    QTest::addColumn<int>("linesAfter");
    QTest::newRow("empty, then many lines") << 0 << 3 * CodeEditor::ManyLines;
    QTest::newRow("few, then many") << 20 << 3 * CodeEditor::ManyLines;
    QTest::newRow("many, then many more")
        << 2 * CodeEditor::ManyLines << 30 * CodeEditor::ManyLines;
    QTest::newRow("many, then few") << 3 * CodeEditor::ManyLines << 20;
}

// A change of the text's width lays out every line the document holds then
// and keeps a layout for each (megabytes a hundred thousand lines): while a
// new text goes in, the width never changes while it holds many lines.
void DocumentsTest::newTextKeepsTheTextWidth()
{
    QFETCH(int, linesBefore);
    QFETCH(int, linesAfter);
    DialogScript script;
    auto window = makeWindow(script);
    auto *editor = qobject_cast<CodeEditor *>(window->editor);
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    // Each line ends with a break, so count lines give count + 1 blocks, the last one empty. The
    // comparison of blockCount below relies on this.
    const auto lines = [](int count) {
        QString text;
        for (int i = 0; i < count; ++i)
            text += QStringLiteral("%1->t1:%2\n").arg(i % 60 + 1).arg(i % 59 + 2);
        return text;
    };
    editor->setDocumentText(lines(linesBefore));
    // Delivers the resizes that belong to the first text before the filter is installed, so that
    // only those caused by the second text are recorded.
    QCoreApplication::processEvents();

    // Records the block count at each change of the viewport's width that happens while the editor
    // holds ManyLines blocks or more. Changes of height alone, and of width while there are few
    // lines, are allowed. The struct is local to the function, where moc cannot handle Q_OBJECT;
    // overriding eventFilter does not need it.
    struct Widths : QObject {
        QPlainTextEdit *editor = nullptr;
        QStringList changedWithLines;
        bool eventFilter(QObject *, QEvent *event) override
        {
            if (event->type() == QEvent::Resize) {
                auto *resize = static_cast<QResizeEvent *>(event);
                if (resize->oldSize().width() != resize->size().width()
                    && editor->blockCount() >= CodeEditor::ManyLines)
                    changedWithLines << QString::number(editor->blockCount());
            }
            // The event goes on to the viewport, so watching does not alter the layout being
            // tested.
            return false;
        }
    } widths;
    widths.editor = editor;
    editor->viewport()->installEventFilter(&widths);
    editor->setDocumentText(lines(linesAfter));
    QCoreApplication::processEvents();
    editor->viewport()->removeEventFilter(&widths);
    QCOMPARE(editor->blockCount(), linesAfter + 1);
    QCOMPARE(widths.changedWithLines, QStringList());
    // The scroll bar of a text that no window shows whole is there from the start.
    QCOMPARE(editor->verticalScrollBarPolicy(),
             linesAfter >= CodeEditor::ManyLines ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAsNeeded);
}

// Open and Verify of a large document hold the window a noticeable time: the
// status bar says what it is doing meanwhile, and everything is as before
// once they end.
void DocumentsTest::largeDocumentShowsThatTheWindowWorks()
{
    QByteArray bytes;
    // Grows by whole pairs of lines until it reaches 2 MiB. The two lines use devices 3 and 4,
    // which is the list Verify must return.
    while (bytes.size() < (2 << 20))
        bytes += "3->t1:5\n4<-t1:3@Play # a receive line\n";
    QVERIFY(writeBytes(file(QStringLiteral("large.kvc")), bytes));
    DialogScript script;
    script.openAnswers << file(QStringLiteral("large.kvc"));
    auto window = makeWindow(script);
    QSignalSpy messages(window->status, &QStatusBar::messageChanged);
    auto *progress = window->findChild<QProgressBar *>(QStringLiteral("verifyprogress"));
    QVERIFY(progress && progress->isHidden());
    QSignalSpy shares(progress, &QProgressBar::valueChanged);
    bool drawable = true;
    // Asks at the moment of each change whether the bar could be seen. Checking after Verify would
    // be too late, because it is hidden again by then.
    connect(progress, &QProgressBar::valueChanged, this, [&drawable, progress] {
        drawable &= progress->isVisible() && !progress->rect().isEmpty();
    });

    window->file_open();
    // Checked with no event loop turn in between: a text of this size is whole when file_open
    // returns, unlike the 5 MB ones in the tests below.
    QCOMPARE(window->editor->toPlainText(), QString::fromLatin1(bytes));
    const auto [error, send, receive, devices] = window->verify();
    QVERIFY(!error);
    QCOMPARE(devices, (kvc::DeviceList{3, 4}));

    QStringList shown;
    for (const QList<QVariant> &message : qAsConst(messages))
        shown << message.at(0).toString();
    // Each message is followed by an empty one, sent when the status bar is cleared. The saving
    // pair is part of Verify, as no save command is called here.
    QCOMPARE(shown, (QStringList{QStringLiteral("Opening large.kvc..."), QString(),
                                 QStringLiteral("Saving large.kvc..."), QString(),
                                 QStringLiteral("Verifying..."), QString()}));
    // Verify filled the bar a piece at a time, up to the whole, and hid it.
    QVERIFY2(shares.size() >= 4, qPrintable(QString::number(shares.size())));
    for (int i = 1; i < shares.size(); ++i)
        QVERIFY(shares.at(i).at(0).toInt() > shares.at(i - 1).at(0).toInt());
    QCOMPARE(shares.last().at(0).toInt(), 100);
    QVERIFY(drawable);
    QVERIFY(progress->isHidden());
    QVERIFY(!QApplication::overrideCursor());
    QVERIFY(window->statuslabel->isVisible());
    QCOMPARE(window->console->toPlainText(), QStringLiteral("Parsing...\nVerified... OK.\n"));
}

namespace {

// A document of about `megabytes` MB in lines such as a venue holds, each
// line numbered so that a missing, doubled or misplaced piece shows.
QByteArray numberedLines(int megabytes, const QByteArray &lineBreak, const QByteArray &extra = {})
{
    QByteArray bytes;
    // Stops at the first whole line that reaches the size, so the result is slightly larger and
    // never ends within a line. The first lines end in "# ring 0", "# 1" and "# room 2". The same
    // arguments give the same bytes, so a test can build its expected text by calling this again.
    for (int i = 0; bytes.size() < megabytes * 1024 * 1024; ++i) {
        bytes += (i % 3 == 0   ? "3->t1,ax:5-9 # ring "
                  : i % 3 == 1 ? "5<-t1:3@Play[10,20] # "
                               : "# room ")
                 + QByteArray::number(i) + extra + lineBreak;
    }
    return bytes;
}

} // namespace

// A large document is shown from its first lines on while the rest goes in
// from the event loop, with its progress in the status bar; meanwhile the
// pane takes no typing, and once loaded the text is the file's whole text,
// with nothing to undo and nothing unsaved.
void DocumentsTest::largeDocumentLoadsWholeWhileTheWindowWorks_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("expected");
    const QByteArray lf = numberedLines(5, "\n");
    QTest::newRow("line feeds") << lf << QString::fromLatin1(lf);
    QByteArray crlf = numberedLines(5, "\r\n");
    // Takes off the last CR LF, so the final line has no break and loading must not add one.
    crlf.chop(2);
    QTest::newRow("CR LF, no final break")
        << crlf << QString::fromLatin1(crlf).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    if (kvc::documentEncoding() == QLatin1String("UTF-8")) {
        // Characters of two bytes, three bytes and four (a surrogate pair in
        // the text), so that pieces end beside them.
        const QByteArray wide = numberedLines(5, "\n",
                                              " caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8e\xb5");
        QTest::newRow("UTF-8, surrogate pairs") << wide << QString::fromUtf8(wide);
    }
}

// Looks at the window twice: right after file_open, before the event loop has turned, when only
// the first part may be there, and again after loadFinished, when text, undo, modified state,
// console and status bar must be as for a small file.
void DocumentsTest::largeDocumentLoadsWholeWhileTheWindowWorks()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, expected);
    const QString big = file(QStringLiteral("big.kvc"));
    QVERIFY(writeBytes(big, bytes));
    DialogScript script;
    script.openAnswers << big;
    auto window = makeWindow(script);
    auto *editor = qobject_cast<CodeEditor *>(window->editor);
    // Both spies are connected before Open, so that no progress message and no early loadFinished
    // can be missed.
    QSignalSpy messages(window->status, &QStatusBar::messageChanged);
    QSignalSpy finished(editor, &CodeEditor::loadFinished);

    window->file_open();
    // Named and shown at once, not yet whole.
    QCOMPARE(window->windowTitle(), QStringLiteral("big.kvc | Korvane Configurator"));
    QVERIFY(editor->isLoading());
    QVERIFY(editor->blockCount() > 100);
    // Less than half of the text keeps this check meaningful: a document already almost whole
    // would not show that loading goes on in the background.
    QVERIFY(editor->document()->characterCount() < expected.size() / 2);
    QVERIFY(editor->isReadOnly());
    QVERIFY(window->console->toPlainText().isEmpty());
    const QString first = editor->toPlainText();
    QTest::keyClicks(editor, QStringLiteral("typed"));
    QCOMPARE(editor->toPlainText(), first);

    // Runs the event loop, which is what brings in the remaining pieces, and gives up after a
    // minute.
    QVERIFY(finished.wait(60000));
    QCOMPARE(finished.count(), 1);
    QVERIFY(!editor->isLoading());
    QCOMPARE(editor->toPlainText(), expected);
    QVERIFY(!editor->isReadOnly());
    QVERIFY(!editor->document()->isUndoAvailable());
    QVERIFY(!editor->document()->isModified());
    QCOMPARE(window->console->toPlainText(), QStringLiteral("File big.kvc loaded.\n"));
    QVERIFY(window->status->currentMessage().isEmpty());
    // Progress in rising shares while it loaded.
    QStringList loading;
    for (const QList<QVariant> &message : qAsConst(messages)) {
        if (message.at(0).toString().startsWith(QStringLiteral("Loading big.kvc... ")))
            loading << message.at(0).toString();
    }
    QVERIFY2(loading.size() >= 3, qPrintable(loading.join(QLatin1Char('|'))));
    // Starts below zero so that a first share of 0 counts as rising.
    int share = -1;
    for (const QString &text : qAsConst(loading)) {
        // "Loading big.kvc... " is 8 + 7 + 4 = 19 characters, so mid(19) starts at the number, and
        // chopped(1) drops the one character after it. Another file name would need another
        // offset.
        const int now = text.mid(19).chopped(1).toInt();
        QVERIFY2(now > share, qPrintable(text));
        share = now;
    }
    // Typing works again.
    editor->moveCursor(QTextCursor::Start);
    QTest::keyClicks(editor, QStringLiteral("# "));
    QVERIFY(editor->toPlainText().startsWith(QStringLiteral("# ")));
    QVERIFY(editor->document()->isUndoAvailable());
}

// Saving while the document loads writes all of it; an edit made meanwhile
// from a menu keeps its place and has the rest after it.
void DocumentsTest::nothingOfALoadingDocumentIsLost_data()
{
    QTest::addColumn<QString>("inserted"); // put in at the start while loading, or nothing
    QTest::addColumn<bool>("saveAtOnce");  // saved right after opening, or once loaded
    QTest::newRow("saved while loading") << QString() << true;
    QTest::newRow("edited while loading, saved at once") << QStringLiteral("# note\n") << true;
    QTest::newRow("edited while loading, saved later") << QStringLiteral("# note\n") << false;
}

// Optionally edits the text while it loads, then saves either at once or after loading. In each
// case the file and the editor must hold the inserted text followed by the whole original, exactly
// once.
void DocumentsTest::nothingOfALoadingDocumentIsLost()
{
    QFETCH(QString, inserted);
    QFETCH(bool, saveAtOnce);
    const QByteArray bytes = numberedLines(5, "\n");
    const QString big = file(QStringLiteral("whole.kvc"));
    QVERIFY(writeBytes(big, bytes));
    DialogScript script;
    script.openAnswers << big;
    auto window = makeWindow(script);
    auto *editor = qobject_cast<CodeEditor *>(window->editor);
    window->file_open();
    QVERIFY(editor->isLoading());
    if (!inserted.isEmpty()) {
        // As the insertion menus and Comment/Uncomment edit: through a cursor.
        QTextCursor cursor(editor->document());
        // A cursor on the document is not stopped by the pane being read-only, which only blocks
        // the widget's own editing. A new cursor stands at position 0, so the note goes before the
        // first line.
        cursor.insertText(inserted);
    }
    if (!saveAtOnce)
        QTRY_VERIFY_WITH_TIMEOUT(!editor->isLoading(), 60000);
    window->file_save();
    // Save has to bring in the rest itself before it writes; otherwise the file would be cut down
    // to the part loaded so far.
    QVERIFY(!editor->isLoading());
    const QByteArray whole = inserted.toLatin1() + bytes;
    QCOMPARE(fileBytes(big), whole);
    QCOMPARE(editor->toPlainText(), QString::fromLatin1(whole));
    QVERIFY(criticalTexts(*window).isEmpty());
    // Nothing of the file is appended again later.
    QTest::qWait(100);
    // The document counts one character more than its text, for the end of the last block.
    // Comparing with the byte count works because all of this text is ASCII.
    QCOMPARE(editor->document()->characterCount(), whole.size() + 1);
}

// Replace All and Verify while the document loads work on its whole text:
// the last lines are replaced, and an error on the last line is found.
void DocumentsTest::wholeTextCommandsWhileLoadingTakeTheRestFirst()
{
    QByteArray bytes = numberedLines(5, "\n");
    // Counted from the bytes, this is the number of replacements Replace All must report; a
    // smaller number would mean that it worked on the loaded part only.
    const int rings = bytes.count("# ring ");
    bytes += "3->zz:5\n";
    const QString big = file(QStringLiteral("whole.kvc"));
    QVERIFY(writeBytes(big, bytes));
    DialogScript script;
    script.openAnswers << big << big;
    auto window = makeWindow(script);
    auto *editor = qobject_cast<CodeEditor *>(window->editor);

    window->file_open();
    QVERIFY(editor->isLoading());
    window->create_replace_window();
    auto *dialog = window->findChild<QDialog *>(QStringLiteral("replace_window"));
    QVERIFY(dialog);
    dialog->findChild<QLineEdit *>(QStringLiteral("replace_find_input"))
        ->setText(QStringLiteral("# ring "));
    dialog->findChild<QLineEdit *>(QStringLiteral("replace_with_input"))
        ->setText(QStringLiteral("# bell "));
    QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("replace_all_button")),
                      Qt::LeftButton);
    QVERIFY(!editor->isLoading());
    QCOMPARE(dialog->findChild<QLabel *>(QStringLiteral("replace_message"))->text(),
             QStringLiteral("%1 replaced.").arg(rings));
    QCOMPARE(editor->toPlainText(), QString::fromLatin1(bytes).replace(QStringLiteral("# ring "),
                                                                       QStringLiteral("# bell ")));
    dialog->close();

    // Opens the same file again although the replacements were never saved. They exist only in the
    // editor, so the text on disk still has its faulty last line for Verify to find.
    window->file_open();
    QVERIFY(editor->isLoading());
    window->verify();
    QVERIFY(!editor->isLoading());
    // Every line ends with a break, so the number of breaks equals the number of the last line,
    // counted from 1. Finding it in the console ties the error to that line.
    const QString lastLine = QString::number(bytes.count('\n'));
    QVERIFY2(window->console->toPlainText().contains(lastLine),
             qPrintable(window->console->toPlainText().right(300)));
    QVERIFY(!window->console->toPlainText().contains(QStringLiteral("Verified... OK.")));
}

// New, or another document opened, while one loads: the rest of the first
// never comes in after the new text.
void DocumentsTest::replacedWhileLoadingTakesNothingOfTheRest()
{
    const QString big = file(QStringLiteral("first.kvc"));
    const QString small = file(QStringLiteral("second.kvc"));
    QVERIFY(writeBytes(big, numberedLines(5, "\n")));
    QVERIFY(writeBytes(small, "3->t1:5\n"));
    DialogScript script;
    // One answer for each call of file_open, in order: a load cut off by New, a load cut off by
    // opening the small file, and a last load that is allowed to finish.
    script.openAnswers << big << big << small << big;
    auto window = makeWindow(script);
    auto *editor = qobject_cast<CodeEditor *>(window->editor);
    QSignalSpy finished(editor, &CodeEditor::loadFinished);

    window->file_open();
    QVERIFY(editor->isLoading());
    window->file_new();
    QVERIFY(!editor->isLoading());
    // Gives a piece still waiting in the event loop time to arrive, so that text added late would
    // be seen.
    QTest::qWait(200);
    QVERIFY(editor->toPlainText().isEmpty());
    QVERIFY(window->status->currentMessage().isEmpty());

    window->file_open();
    QVERIFY(editor->isLoading());
    window->file_open();
    QTest::qWait(200);
    QCOMPARE(editor->toPlainText(), QStringLiteral("3->t1:5\n"));
    QCOMPARE(window->path, small);
    QCOMPARE(window->console->toPlainText(), QStringLiteral("File second.kvc loaded.\n"));
    // Neither cut-off load may report itself as finished, and the small file, which is whole at
    // once, does not send the signal either.
    QCOMPARE(finished.count(), 0);
    QVERIFY(!editor->isReadOnly());

    // A document loading while another is opened to load in its place.
    window->file_open();
    QVERIFY(finished.wait(60000));
    QCOMPARE(editor->toPlainText(), QString::fromLatin1(numberedLines(5, "\n")));
}

// A line with a long stretch that has no place to break at a word is laid out
// once per screen line it fills unless it may break anywhere: such a text
// wraps anywhere, the next ordinary one at word boundaries again, and the
// text itself is never changed for it.
void DocumentsTest::longUnbrokenStretchWrapsAnywhere()
{
    const QByteArray stretch(200000, 'x');
    const QByteArray longLine = "3->t1:5 #" + stretch + "\n4<-t1:3@Play a b c\n";
    // A counterexample in two lines: 200000 spaces are long but offer a break anywhere, and a
    // stretch of 9000 letters is not yet long enough to change the wrapping.
    const QByteArray ordinary = "3->t1:5 # " + QByteArray(200000, ' ') + "x\n" + "word "
                                + stretch.left(9000) + "\n";
    QVERIFY(writeBytes(file(QStringLiteral("long.kvc")), longLine));
    QVERIFY(writeBytes(file(QStringLiteral("ordinary.kvc")), ordinary));
    DialogScript script;
    script.openAnswers << file(QStringLiteral("long.kvc")) << file(QStringLiteral("ordinary.kvc"))
                       << file(QStringLiteral("long.kvc"));
    auto window = makeWindow(script);
    auto *editor = qobject_cast<CodeEditor *>(window->editor);
    QVERIFY(editor);
    QVERIFY(!editor->wrapsAnywhere());

    window->file_open();
    QVERIFY(editor->wrapsAnywhere());
    QCOMPARE(editor->toPlainText(), QString::fromLatin1(longLine));
    // Lines still wrap at the pane's width; only where they may break is different.
    QCOMPARE(editor->lineWrapMode(), QPlainTextEdit::WidgetWidth);

    window->file_open();
    QVERIFY(!editor->wrapsAnywhere());
    QCOMPARE(editor->toPlainText(), QString::fromLatin1(ordinary));

    window->file_open();
    QVERIFY(editor->wrapsAnywhere());
    window->file_new();
    QVERIFY(!editor->wrapsAnywhere());

    // Pasted or dropped text is looked at the same way.
    QApplication::clipboard()->setText(QStringLiteral("short words"));
    editor->paste();
    QVERIFY(!editor->wrapsAnywhere());
    QApplication::clipboard()->setText(QString::fromLatin1(stretch));
    // The cursor stands after "short words", so the stretch joins that line. The decision changes
    // with text added to an existing document, not only with a whole new one.
    editor->paste();
    QVERIFY(editor->wrapsAnywhere());
    QCOMPARE(editor->toPlainText(), QStringLiteral("short words") + QString::fromLatin1(stretch));
}

// Each edit of a line of hundreds of thousands of characters lays it out
// again whole, which holds the window: typing, an Edit menu entry or a
// vocabulary name then shows the busy cursor and a status message until the
// event loop turns. Edits of ordinary lines show nothing.
void DocumentsTest::editingALongLineShowsThatTheWindowWorks()
{
    const QByteArray longLine = "3->t1:5 #" + QByteArray(CodeEditor::LongLine, 'x') + "\n";
    // LongLine letters after the nine characters "3->t1:5 #" put the line just above that bound,
    // however it is set.
    QVERIFY(writeBytes(file(QStringLiteral("longline.kvc")), longLine));
    QVERIFY(writeBytes(file(QStringLiteral("short.kvc")), "3->t1:5 # a comment\n"));
    DialogScript script;
    script.openAnswers << file(QStringLiteral("short.kvc")) << file(QStringLiteral("longline.kvc"));
    auto window = makeWindow(script);
    auto *editor = qobject_cast<CodeEditor *>(window->editor);
    QVERIFY(editor);
    QSignalSpy messages(window->status, &QStatusBar::messageChanged);
    const QString working = QStringLiteral("Laying out a long line...");

    window->file_open();
    QVERIFY(!editor->holdsLongLine());
    QTest::keyClick(editor, Qt::Key_A);
    QCoreApplication::processEvents();
    QVERIFY(!QApplication::overrideCursor());

    window->file_open();
    QVERIFY(editor->holdsLongLine());
    // Drops the messages of the two Open commands, so the list compared at the end holds only
    // those of the two edits.
    messages.clear();
    QTest::keyClick(editor, Qt::Key_B);
    // Read before the event loop turns, since the message and the busy cursor are taken away on
    // its next turn. Calling processEvents first would make this check fail.
    QCOMPARE(window->status->currentMessage(), working);
    QVERIFY(QApplication::overrideCursor());
    QCoreApplication::processEvents();
    QVERIFY(!QApplication::overrideCursor());
    QCOMPARE(window->status->currentMessage(), QString());

    window->findChild<QAction *>(QStringLiteral("undo_action"))->trigger();
    QCOMPARE(window->status->currentMessage(), working);
    QCoreApplication::processEvents();
    QCOMPARE(editor->toPlainText(), QString::fromLatin1(longLine));
    QVERIFY(!QApplication::overrideCursor());

    QStringList shown;
    for (const QList<QVariant> &message : qAsConst(messages))
        shown << message.at(0).toString();
    QCOMPARE(shown, (QStringList{working, QString(), working, QString()}));
}

// Supplies a main function with a QApplication, which widgets need, and runs the slots in the
// order of their declaration. The moc file is included after it because the Q_OBJECT class is
// defined in a source file and not in a header.
QTEST_MAIN(DocumentsTest)
#include "tst_documents.moc"
