/*
 * Checks how a document's bytes become text, how text is written back to a file, and how failures
 * are worded, down to the byte or character position in the message. Methods ending in _data fill
 * a table, and Qt Test runs the method of the same name once for each row. Input files are made as
 * raw bytes in one shared temporary directory, so reading is tested apart from the document
 * writer. The process locale, set before the first test, decides the encoding that the expected
 * messages name; the last test switches it and puts it back.
 */
#include "document.h"

#include <QTextDocument>
#include <QtTest>

#include <clocale>
#include <cstdlib>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

using namespace kvc;

// Qt Test runs the private slots in the order of their declaration, with initTestCase() first. The
// helper and the directory stand under plain private so that they are not taken for tests.
class TestDocument : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void lineBreaksOnReading_data();
    void lineBreaksOnReading();
    void invalidBytesFailTheRead_data();
    void invalidBytesFailTheRead();
    void operatingSystemErrors();
    void utf8Forms_data();
    void utf8Forms();
    void decodedInPieces_data();
    void decodedInPieces();
    void nonRegularFiles_data();
    void nonRegularFiles();
    void boundedReads_data();
    void boundedReads();
    void writeRoundTrip();
    void failedWriteKeepsThePreviousFile();
    void writeKeepsModeAndFollowsLinks();
    void extensionRule_data();
    void extensionRule();
    void editorForm();
    void singleByteLocale();

private:
    QByteArray write(const QString &name, const QByteArray &bytes);
    // Shared by the tests and removed with its contents when the object is destroyed. Tests that
    // look for leftovers list by the name of their own file, so files of other tests do not
    // disturb them.
    QTemporaryDir dir;
};

// A failure here keeps Qt Test from running the tests, which would otherwise fail one by one under
// a locale that is not UTF-8, since their expected messages name that codec.
void TestDocument::initTestCase()
{
    std::setlocale(LC_ALL, "");
    QCOMPARE(documentEncoding(), QStringLiteral("UTF-8"));
    QVERIFY(dir.isValid());
}

// Puts the bytes in the shared directory unchanged and returns the path in the file system's
// encoding, or an empty array when the file cannot be opened or takes fewer bytes. Opening
// truncates, so rows can reuse one name. The file is closed, and so flushed, before the caller
// gets the path.
QByteArray TestDocument::write(const QString &name, const QByteArray &bytes)
{
    QFile file(dir.filePath(name));
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        return {};
    return QFile::encodeName(file.fileName());
}

void TestDocument::lineBreaksOnReading_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");
    QTest::newRow("LF kept") << QByteArray("a\nb\n") << QStringLiteral("a\nb\n");
    QTest::newRow("CR LF") << QByteArray("a\r\nb\r\n") << QStringLiteral("a\nb\n");
    QTest::newRow("CR") << QByteArray("a\rb") << QStringLiteral("a\nb");
    // Only CR followed by LF is a single break. In the other order the LF makes one and the lone
    // CR another.
    QTest::newRow("LF CR is two breaks") << QByteArray("a\n\rb") << QStringLiteral("a\n\nb");
    QTest::newRow("no final break") << QByteArray("a") << QStringLiteral("a");
    // The literal is split because a hex escape takes in every hex digit after it: "\xbfa" would
    // be one escape, not a byte and the letter a. The mark stays in the text as U+FEFF.
    QTest::newRow("byte-order mark kept") << QByteArray("\xef\xbb\xbf"
                                                        "a")
                                          << QString(QChar(0xfeff)) + QLatin1Char('a');
    // Ends in U+2028, the line separator, which reading leaves alone; editorForm() shows it
    // becoming a line feed in the pane's form.
    QTest::newRow("other scripts") << QByteArray("\xd9\xa3<-t1:2@Play\xe2\x80\xa8")
                                   << QString::fromUtf8("\xd9\xa3<-t1:2@Play\xe2\x80\xa8");
    // U+1D7D3 does not fit in 16 bits, so the expected QString holds it as a surrogate pair.
    QTest::newRow("outside the BMP")
        << QByteArray("\xf0\x9d\x9f\x93") << QString::fromUtf8("\xf0\x9d\x9f\x93");
}

void TestDocument::lineBreaksOnReading()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);
    // write() gives the path as encoded bytes, while readDocument() takes a QString, so it is
    // decoded again here.
    const ReadResult read = readDocument(
        QString::fromLocal8Bit(write(QStringLiteral("in.kvc"), bytes)));
    QVERIFY2(read.ok, qPrintable(read.error));
    QCOMPARE(read.text, text);
}

void TestDocument::invalidBytesFailTheRead_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("error");
    // Positions count bytes from zero: "3->t1:5" and its line feed fill 0 to 7, so the stray byte
    // is at 8.
    QTest::newRow("stray byte")
        << QByteArray("3->t1:5\n\xff")
        << QStringLiteral(
               "'UTF-8' codec can't decode byte 0xff in position 8: invalid byte sequence");
    // 0xe9 opens a three-byte sequence in UTF-8 and the space after it breaks that. The message
    // names the lead byte at 3, not the space at 4.
    QTest::newRow("Latin-1 text") << QByteArray("caf\xe9 ok")
                                  << QStringLiteral("'UTF-8' codec can't decode byte 0xe9 in "
                                                    "position 3: invalid byte sequence");
    QTest::newRow("encoded surrogate")
        << QByteArray("a\xed\xa0\x80")
        << QStringLiteral(
               "'UTF-8' codec can't decode byte 0xed in position 1: invalid byte sequence");
    // What is there is a valid start of a three-byte character, so the reason is the missing end
    // and not an invalid sequence.
    QTest::newRow("cut at the end")
        << QByteArray("ab\xe2\x82")
        << QStringLiteral(
               "'UTF-8' codec can't decode byte 0xe2 in position 2: unexpected end of data");
}

void TestDocument::invalidBytesFailTheRead()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, error);
    const ReadResult read = decodeDocument(bytes);
    QVERIFY(!read.ok);
    QCOMPARE(read.error, error);
    // A failed read hands over no partial text, not even the good characters before the bad byte.
    QVERIFY(read.text.isEmpty());
}

// System errors are expected as the errno number, its message and the path in quotes, for reading
// and writing alike.
void TestDocument::operatingSystemErrors()
{
    const QString missing = dir.filePath(QStringLiteral("missing.kvc"));
    QCOMPARE(readDocument(missing).error,
             QStringLiteral("[Errno 2] No such file or directory: '%1'").arg(missing));
    QCOMPARE(readDocument(dir.path()).error,
             QStringLiteral("[Errno 21] Is a directory: '%1'").arg(dir.path()));

    const QString inMissingDir = dir.filePath(QStringLiteral("nowhere/show.kvc"));
    QCOMPARE(writeDocument(inMissingDir, QStringLiteral("x")).error,
             QStringLiteral("[Errno 2] No such file or directory: '%1'").arg(inMissingDir));
    // A regular file in the place of a directory gives ENOTDIR (20), where a missing directory
    // gives ENOENT (2).
    write(QStringLiteral("plain"), "x");
    const QString underFile = dir.filePath(QStringLiteral("plain/show.kvc"));
    QCOMPARE(writeDocument(underFile, QStringLiteral("x")).error,
             QStringLiteral("[Errno 20] Not a directory: '%1'").arg(underFile));

    // Mode bits do not bind the superuser, so the write below would succeed. The checks above have
    // run by then.
    if (geteuid() == 0)
        QSKIP("permissions do not stop the superuser");
    // A directory of its own, since taking write permission from the shared one would break the
    // tests that follow.
    QTemporaryDir locked;
    // Execute permission stays so that names inside can still be looked up; what is refused is
    // creating the file.
    QVERIFY(QFile::setPermissions(locked.path(), QFile::ReadOwner | QFile::ExeOwner));
    const QString denied = locked.filePath(QStringLiteral("show.kvc"));
    QCOMPARE(writeDocument(denied, QStringLiteral("x")).error,
             QStringLiteral("[Errno 13] Permission denied: '%1'").arg(denied));
    // Deleting entries needs write permission on their directory, so it is given back before the
    // temporary directory removes itself.
    QFile::setPermissions(locked.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// Well-formed UTF-8 and nothing else: every byte sequence either decodes to
// its characters or fails naming the first byte of the first bad sequence.
void TestDocument::utf8Forms_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");  // when it decodes
    QTest::addColumn<QString>("error"); // when it does not

    // Adds a row that must decode. A plain literal becomes a QByteArray that ends at its first
    // NUL, so the rows with NUL bytes are added separately below with an explicit length.
    auto ok = [](const char *name, const QByteArray &bytes, const QString &text) {
        QTest::newRow(name) << bytes << text << QString();
    };
    // Adds a row that must fail, building the message from the offending byte as two hex digits
    // and its position: 0xf4 and 2 give "byte 0xf4 in position 2".
    auto bad = [](const char *name, const QByteArray &bytes, int byte, int position,
                  const char *reason = "invalid byte sequence") {
        QTest::newRow(name) << bytes << QString()
                            << QStringLiteral(
                                   "'UTF-8' codec can't decode byte 0x%1 in position %2: %3")
                                   .arg(byte, 2, 16, QLatin1Char('0'))
                                   .arg(position)
                                   .arg(QLatin1String(reason));
    };
    ok("ASCII", "3->t1:5", QStringLiteral("3->t1:5"));
    ok("empty", "", QString());
    // The lowest and highest rows stand at the ends of what each length may encode: U+0080 to
    // U+07FF in two bytes, U+0800 to U+FFFF in three without the surrogates, U+10000 to U+10FFFF
    // in four.
    ok("two bytes, lowest", "\xc2\x80", QString(QChar(0x80)));
    ok("two bytes, highest", "\xdf\xbf", QString(QChar(0x7ff)));
    ok("three bytes, lowest", "\xe0\xa0\x80", QString(QChar(0x800)));
    ok("before the surrogates", "\xed\x9f\xbf", QString(QChar(0xd7ff)));
    ok("after the surrogates", "\xee\x80\x80", QString(QChar(0xe000)));
    ok("three bytes, highest", "\xef\xbf\xbf", QString(QChar(0xffff)));
    // A QChar holds 16 bits, so characters from here up are built from UCS-4 and stored as
    // surrogate pairs.
    ok("four bytes, lowest", "\xf0\x90\x80\x80", QString::fromUcs4(U"\U00010000", 1));
    ok("mathematical bold seven", "\xf0\x9d\x9f\x95", QString::fromUcs4(U"\U0001d7d5", 1));
    ok("four bytes, highest", "\xf4\x8f\xbf\xbf", QString::fromUcs4(U"\U0010ffff", 1));
    // Of the control characters NUL is refused, in the rows further down; these three pass
    // unchanged.
    ok("control characters", "a\x01\x1f\x7f", QStringLiteral("a\x01\x1f\x7f"));

    // These bytes would encode U+110000, one past the last code point.
    bad("above U+10FFFF", "# \xf4\x90\x80\x80", 0xf4, 2);
    bad("five-byte seven", "3->t1:\xfc\x84\x80\x9d\x9f\x95", 0xfc, 6);
    bad("six-byte form", "3->t1:\xfc\x84\x80\x80\x80\x80", 0xfc, 6);
    bad("five-byte form", "\xf8\x9c\x9c\x9c\x9c\x9c\x41", 0xf8, 0);
    bad("lead byte f5", "\xf5\x80\x80\x80", 0xf5, 0);
    bad("lead byte ff", "ab\xff", 0xff, 2);
    // Would decode to 0x2f, the slash, which has a one-byte form. The lead bytes c0 and c1 can
    // only spell values below 0x80, so neither can start a valid sequence.
    bad("overlong slash, two bytes", "\xc0\xaf", 0xc0, 0);
    bad("overlong, c1", "x\xc1\xbf", 0xc1, 1);
    bad("overlong, three bytes", "\xe0\x80\xaf", 0xe0, 0);
    // Would be U+07FF, the last value that fits in two bytes. It is the second byte that shows the
    // sequence is too long, yet the lead byte is the one named.
    bad("overlong, three bytes, highest", "\xe0\x9f\xbf", 0xe0, 0);
    bad("overlong, four bytes", "\xf0\x80\x80\xaf", 0xf0, 0);
    bad("overlong, four bytes, highest", "\xf0\x8f\xbf\xbf", 0xf0, 0);
    bad("high surrogate", "a\xed\xa0\x80", 0xed, 1);
    bad("low surrogate", "\xed\xbf\xbf", 0xed, 0);
    // A pair of surrogates encoded in three bytes each is not joined into one character; it fails
    // at the first.
    bad("surrogate pair in six bytes", "\xed\xa0\xbd\xed\xb2\xa9", 0xed, 0);
    bad("lone continuation byte", "ab\x80", 0x80, 2);
    bad("continuation bytes after a character", "\xc3\xa9\xa9", 0xa9, 2);
    // Split so that the letter A is not read as a further hex digit. A byte does follow here, so
    // the sequence counts as invalid and not as cut short.
    bad("lead byte before ASCII",
        "\xe2\x82"
        "A",
        0xe2, 0);
    bad("lead byte before a lead byte", "\xc3\xc3\xa9", 0xc3, 0);
    bad("two bytes cut at the end", "ab\xc3", 0xc3, 2, "unexpected end of data");
    bad("three bytes cut at the end", "ab\xe2\x82", 0xe2, 2, "unexpected end of data");
    bad("four bytes cut at the end", "\xf0\x9d\x9f", 0xf0, 0, "unexpected end of data");
    // Also cut short, but 0x90 after 0xf4 already lies beyond U+10FFFF, so no further bytes could
    // complete it and the reason is an invalid sequence.
    bad("cut start that could never be whole", "\xf4\x90", 0xf4, 0);
    bad("first bad sequence counts", "ok\xff\xed\xa0\x80", 0xff, 2);

    // The length is given because the text holds a NUL: 7 bytes, the NUL, then 7 more make 15. The
    // literal is split because "\04" would be read as one octal escape.
    QTest::newRow("NUL between routes")
        << QByteArray("3->t1:5\0"
                      "4->t2:6",
                      15)
        << QString()
        << QStringLiteral(
               "not a text document: it holds a NUL character (byte 0x00 in position 7)");
    // ASCII text in UTF-16 consists of bytes that are each valid UTF-8, so it is the NUL check
    // that turns it away, at the high byte of the first character.
    QTest::newRow("UTF-16 without a byte-order mark")
        << QByteArray("3\0-\0>\0t\0"
                      "1\0:\0"
                      "5\0",
                      14)
        << QString()
        << QStringLiteral(
               "not a text document: it holds a NUL character (byte 0x00 in position 1)");
    QTest::newRow("NUL alone")
        << QByteArray(1, '\0') << QString()
        << QStringLiteral(
               "not a text document: it holds a NUL character (byte 0x00 in position 0)");
}

void TestDocument::utf8Forms()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);
    QFETCH(QString, error);
    const ReadResult read = decodeDocument(bytes);
    // Compared before the flag and the text, so that a mismatch shows the message itself.
    QCOMPARE(read.error, error);
    QCOMPARE(read.ok, error.isEmpty());
    QCOMPARE(read.text, text);
    // The same verdict from a file.
    const ReadResult fromFile = readDocument(
        QString::fromLocal8Bit(write(QStringLiteral("forms.kvc"), bytes)));
    QCOMPARE(fromFile.error, error);
    QCOMPARE(fromFile.text, text);
}

// A file is decoded piece by piece as it is read: a character or a CR LF cut
// by the end of a piece decodes as if whole, and positions count from the
// start of the file.
void TestDocument::decodedInPieces_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("expected"); // the text, or the error
    QTest::newRow("CR LF") << QByteArray("a\r\nb\r\rc\r") << QStringLiteral("a\nb\n\nc\n");
    // Characters of two, three, four and one bytes, ten in all. In pieces of four the cuts fall
    // after bytes 4 and 8, inside the second and the third character.
    QTest::newRow("characters of every length")
        << QByteArray("\xc3\xa9\xe2\x82\xac\xf0\x9d\x9f\x95z")
        << QString::fromUtf8("\xc3\xa9\xe2\x82\xac\xf0\x9d\x9f\x95z");
    QTest::newRow("bad byte late") << QByteArray("abcdef\xe2\x82\xac\xe2\x28")
                                   << QStringLiteral("'UTF-8' codec can't decode byte 0xe2 in "
                                                     "position 9: invalid byte sequence");
    // In pieces of four the lead byte ends the first piece and the wrong byte comes in the second,
    // yet the error must still name position 3.
    QTest::newRow("bad continuation of a cut character")
        << QByteArray("abc\xf0\x9d\x41")
        << QStringLiteral(
               "'UTF-8' codec can't decode byte 0xf0 in position 3: invalid byte sequence");
    QTest::newRow("cut at the end") << QByteArray("abc\xf0\x9d\x9f")
                                    << QStringLiteral("'UTF-8' codec can't decode byte 0xf0 in "
                                                      "position 3: unexpected end of data");
    // A vertical tab and a tab are ordinary characters here; of the control characters in this
    // row, CR and LF alone make breaks.
    QTest::newRow("long plain runs")
        << QByteArray(20, 'a') + "\r\n" + QByteArray(19, 'b') + "\r" + QByteArray(9, 'c')
               + "\n\t\x0b"
        << QString(20, QLatin1Char('a')) + QLatin1Char('\n') + QString(19, QLatin1Char('b'))
               + QLatin1Char('\n') + QString(9, QLatin1Char('c')) + QStringLiteral("\n\t\x0b");
    QTest::newRow("bad byte after a long run")
        << QByteArray(30, 'a') + "\xc0\xaf"
        << QStringLiteral(
               "'UTF-8' codec can't decode byte 0xc0 in position 30: invalid byte sequence");
    QTest::newRow("NUL after a long run")
        << QByteArray(17, 'x') + QByteArray(1, '\0') + QByteArray(10, 'y')
        << QStringLiteral(
               "not a text document: it holds a NUL character (byte 0x00 in position 17)");
    // Plain runs of every length before a character of two bytes, a CR LF
    // and a lone CR, so that each falls at every place of a run copied whole.
    QByteArray mixed;
    QString mixedText;
    // For a run of 8 this adds 8 p, an e acute, 1 q, CR LF, 3 r and a CR. The next round starts
    // with a p, so that CR stays a lone one.
    for (int run = 0; run <= 33; ++run) {
        mixed += QByteArray(run, 'p') + "\xc3\xa9" + QByteArray(run % 7, 'q') + "\r\n"
                 + QByteArray(run % 5, 'r') + "\r";
        mixedText += QString(run, QLatin1Char('p')) + QChar(0xe9)
                     + QString(run % 7, QLatin1Char('q')) + QLatin1Char('\n')
                     + QString(run % 5, QLatin1Char('r')) + QLatin1Char('\n');
    }
    QTest::newRow("runs of every length") << mixed << mixedText;
    // The NUL is the fifth character but stands at byte 5, as the accented letter takes two bytes:
    // positions count bytes, not characters.
    QTest::newRow("NUL late") << QByteArray("abc\xc3\xa9\0", 6)
                              << QStringLiteral("not a text document: it holds a NUL character "
                                                "(byte 0x00 in position 5)");
}

void TestDocument::decodedInPieces()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, expected);
    // Four bytes is the longest character, so sizes one to four cut characters at each of their
    // inner places.
    for (int piece = 1; piece <= 4; ++piece) {
        DocumentDecoder decoder;
        bool ok = true;
        // An empty piece, with no memory behind it, between every two
        // pieces: also while a character is split between them.
        for (int at = 0; ok && at < bytes.size(); at += piece) {
            // The last piece may be shorter: ten bytes in fours go in as 4, 4 and 2. Feeding stops
            // at the first failure, so the error kept is that of the first bad sequence.
            ok = decoder.feed(bytes.constData() + at, std::min(piece, int(bytes.size()) - at))
                 && decoder.feed(nullptr, 0);
        }
        // Only finish() knows that no more bytes will come, so a character cut at the end of the
        // input is reported here.
        ok = ok && decoder.finish();
        QCOMPARE(ok ? decoder.takeText() : decoder.error(), expected);
        // The same bytes handed over whole must agree. This is also where the long runs reach the
        // decoder unbroken, as the pieces above hold four bytes at most.
        QCOMPARE(decodeDocument(bytes).ok ? decodeDocument(bytes).text
                                          : decodeDocument(bytes).error,
                 expected);
    }
}

// The window's Open takes regular files only and never waits on a FIFO, a
// device or a socket; kvc reads pipes and devices, within the bound.
void TestDocument::nonRegularFiles_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("acceptStreams");
    QTest::addColumn<QString>("error"); // empty: read, as empty text

    const QString fifo = dir.filePath(QStringLiteral("fifo"));
    ::mkfifo(QFile::encodeName(fifo).constData(), 0600);
    // Only the name is settled here. The test binds a socket to it, recognising the row by the end
    // of the path.
    const QString socketPath = dir.filePath(QStringLiteral("socket"));
    // A plain blocking open of a FIFO for reading waits until a writer comes, so a reader that did
    // that would hang here.
    QTest::newRow("FIFO without a writer")
        << fifo << false << QStringLiteral("Not a regular file: '%1'").arg(fifo);
    QTest::newRow("character device") << QStringLiteral("/dev/null") << false
                                      << QStringLiteral("Not a regular file: '/dev/null'");
    QTest::newRow("endless device") << QStringLiteral("/dev/zero") << false
                                    << QStringLiteral("Not a regular file: '/dev/zero'");
    QTest::newRow("socket") << socketPath << false
                            << QStringLiteral("Not a regular file: '%1'").arg(socketPath);
    QTest::newRow("directory") << dir.path() << false
                               << QStringLiteral("[Errno 21] Is a directory: '%1'").arg(dir.path());
    QTest::newRow("directory, streams accepted")
        << dir.path() << true << QStringLiteral("[Errno 21] Is a directory: '%1'").arg(dir.path());
    QTest::newRow("device, streams accepted") << QStringLiteral("/dev/null") << true << QString();
    // The very first byte is a NUL, so the content error is expected here and not the one for
    // size.
    QTest::newRow("endless zeros, streams accepted")
        << QStringLiteral("/dev/zero") << true
        << QStringLiteral(
               "not a text document: it holds a NUL character (byte 0x00 in position 0)");
}

void TestDocument::nonRegularFiles()
{
    QFETCH(QString, path);
    QFETCH(bool, acceptStreams);
    QFETCH(QString, error);
    const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
    // QVERIFY and QCOMPARE return from the method when they fail, so the descriptor is closed by a
    // guard and not at the end.
    const auto closeListener = qScopeGuard([listener] { ::close(listener); });
    if (path.endsWith(QLatin1String("/socket"))) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray local = QFile::encodeName(path);
        // sun_path is a fixed array. Strictly less leaves a byte for the terminating zero, which
        // the zeroed address already holds.
        QVERIFY(size_t(local.size()) < sizeof address.sun_path);
        std::memcpy(address.sun_path, local.constData(), std::size_t(local.size()));
        ::unlink(local.constData());
        // bind() creates the socket file and fails when the name exists, hence the unlink() before
        // it.
        QVERIFY(::bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0);
    }
    ReadOptions options;
    options.acceptStreams = acceptStreams;
    const ReadResult read = readDocument(path, options);
    QCOMPARE(read.error, error);
    QCOMPARE(read.ok, error.isEmpty());
    QVERIFY(read.text.isEmpty());
}

// The size bound, with a small bound injected: a regular file is measured
// before it is read; a pipe or a device is stopped as soon as it passes it.
void TestDocument::boundedReads_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("throughFifo");
    QTest::addColumn<bool>("ok");
    // As long as the maxBytes that boundedReads() sets; the two must change together.
    const QByteArray atBound(100, 'a');
    QTest::newRow("file at the bound") << atBound << false << true;
    QTest::newRow("file one byte over") << atBound + 'a' << false << false;
    QTest::newRow("pipe at the bound") << atBound << true << true;
    QTest::newRow("pipe one byte over") << atBound + 'a' << true << false;
    // Four MiB, far more than a pipe buffers by default, so the writer is still busy when the
    // reader gives up.
    QTest::newRow("endless pipe") << QByteArray(4 << 20, 'y') << true << false;
}

void TestDocument::boundedReads()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, throughFifo);
    QFETCH(bool, ok);
    ReadOptions options;
    options.maxBytes = 100;
    options.acceptStreams = true;
    QString path = dir.filePath(QStringLiteral("bounded.kvc"));
    std::thread writer;
    if (throughFifo) {
        path = dir.filePath(QStringLiteral("bounded.fifo"));
        ::unlink(QFile::encodeName(path).constData());
        QVERIFY(::mkfifo(QFile::encodeName(path).constData(), 0600) == 0);
        // The reader may stop early; the writer then sees EPIPE, not a signal.
        std::signal(SIGPIPE, SIG_IGN);
        // Opening a FIFO for writing waits for a reader, so it needs a thread beside the read
        // below. Path and bytes are captured by copy.
        writer = std::thread([path, bytes] {
            const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY);
            for (qint64 at = 0; fd >= 0 && at < bytes.size();) {
                const ssize_t n = ::write(fd, bytes.constData() + at,
                                          std::size_t(bytes.size() - at));
                // A write may take only part of the bytes, so the loop goes on from there; once
                // the reader has closed its end, the error ends it.
                if (n <= 0)
                    break;
                at += n;
            }
            ::close(fd);
        });
    } else {
        write(QStringLiteral("bounded.kvc"), bytes);
    }
    const ReadResult read = readDocument(path, options);
    // Joined before any check, because a failing QCOMPARE returns at once and destroying a thread
    // that is still joinable ends the process.
    if (writer.joinable())
        writer.join();
    QCOMPARE(read.ok, ok);
    QCOMPARE(read.text, ok ? QString::fromLatin1(bytes) : QString());
    if (!ok) {
        QCOMPARE(read.error, QStringLiteral("File too large: '%1' holds more than 100 bytes, the "
                                            "most a document may hold")
                                 .arg(path));
    }
}

void TestDocument::writeRoundTrip()
{
    const QString path = dir.filePath(QStringLiteral("round.kvc"));
    const QString text = QString::fromUtf8("3->t1:5 # caf\xc3\xa9\n4<-t1:3@Play\n\xf0\x9d\x9f\x93");
    const WriteResult written = writeDocument(path, text);
    QVERIFY2(written.ok, qPrintable(written.error));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // Compares the raw bytes as well as the text read back, since matching mistakes in writing and
    // reading would cancel out in the second check.
    QCOMPARE(file.readAll(), text.toUtf8());
    QCOMPARE(readDocument(path).text, text);
    // Nothing is left beside the document.
    QCOMPARE(QDir(dir.path()).entryList({QStringLiteral("round.kvc*")}, QDir::Files),
             QStringList{QStringLiteral("round.kvc")});
}

void TestDocument::failedWriteKeepsThePreviousFile()
{
    const QString path = dir.filePath(QStringLiteral("kept.kvc"));
    QVERIFY(writeDocument(path, QStringLiteral("3->t1:5\n")).ok);
    // A lone surrogate has no encoding; the write fails before the file is touched.
    const QString broken = QStringLiteral("ab") + QChar(0xd800) + QStringLiteral("c");
    const WriteResult written = writeDocument(path, broken);
    QVERIFY(!written.ok);
    // The position counts characters of the text, and the surrogate is spelled as an escape, as it
    // cannot be printed itself.
    QCOMPARE(written.error, QStringLiteral("'UTF-8' codec can't encode character '\\ud800' in "
                                           "position 2: character not representable in this "
                                           "encoding"));
    QCOMPARE(readDocument(path).text, QStringLiteral("3->t1:5\n"));
    QCOMPARE(QDir(dir.path()).entryList({QStringLiteral("kept.kvc*")}, QDir::Files),
             QStringList{QStringLiteral("kept.kvc")});
}

void TestDocument::writeKeepsModeAndFollowsLinks()
{
    const QString real = dir.filePath(QStringLiteral("real.kvc"));
    QVERIFY(writeDocument(real, QStringLiteral("old")).ok);
    // Differs from the 0644 that a new file gets under the common umask of 022, so a replacement
    // with default permissions would show.
    QVERIFY(::chmod(QFile::encodeName(real).constData(), 0640) == 0);
    const QString link = dir.filePath(QStringLiteral("link.kvc"));
    QVERIFY(QFile::link(real, link));
    QVERIFY(writeDocument(link, QStringLiteral("new")).ok);
    // Renaming a new file over the link's own name would leave a regular file here and the old
    // text in the target.
    QVERIFY(QFileInfo(link).isSymLink());
    QCOMPARE(readDocument(real).text, QStringLiteral("new"));
    struct stat info {};
    QVERIFY(::stat(QFile::encodeName(real).constData(), &info) == 0);
    // The mask drops the file type bits: 0100640 becomes 0640.
    QCOMPARE(int(info.st_mode & 07777), 0640);
}

void TestDocument::extensionRule_data()
{
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<QString>("written");
    QTest::newRow("plain name") << QStringLiteral("/d/demo") << QStringLiteral("/d/demo.kvc");
    QTest::newRow("already kvc") << QStringLiteral("/d/demo.kvc") << QStringLiteral("/d/demo.kvc");
    // The extension is matched by case, so .KVC counts as part of the name and gets another one.
    QTest::newRow("upper case") << QStringLiteral("/d/demo.KVC")
                                << QStringLiteral("/d/demo.KVC.kvc");
    QTest::newRow("other extension")
        << QStringLiteral("notes.txt") << QStringLiteral("notes.txt.kvc");
    QTest::newRow("bare extension") << QStringLiteral(".kvc") << QStringLiteral(".kvc");
}

void TestDocument::extensionRule()
{
    QFETCH(QString, chosen);
    QFETCH(QString, written);
    QCOMPARE(withKvcExtension(chosen), written);
    // Takes what follows the last slash: "/d/demo.kvc" has it at 2, so the name starts at 3.
    // Without a slash lastIndexOf() gives -1 and the whole string is taken.
    QCOMPARE(baseName(written), written.mid(written.lastIndexOf(QLatin1Char('/')) + 1));
}

void TestDocument::editorForm()
{
    // The form the editor pane gives back; the pane's own document is the judge.
    const QString text = QString::fromUtf16(
        u"a\u2028b\u2029c\u00a0d\ufdd0e\tf\u000bg\u0085h\u001ci\u00ad\ufdd1j\n");
    QTextDocument document;
    document.setPlainText(text);
    QCOMPARE(editorPlainText(text), document.toPlainText());
    // Spells the result out too: U+2028, U+2029, U+FDD0 and U+FDD1 become line feeds and the
    // no-break space a plain space, while the tab, the other controls and the soft hyphen stay.
    QCOMPARE(editorPlainText(text),
             QString::fromUtf16(u"a\nb\nc d\ne\tf\u000bg\u0085h\u001ci\u00ad\nj\n"));
}

void TestDocument::singleByteLocale()
{
    // Build a Latin-1 locale where a document can hold a character that its
    // encoding cannot write.
    QTemporaryDir locales;
    const QString name = QStringLiteral("en_US.ISO-8859-1");
    QProcess localedef;
    localedef.start(QStringLiteral("localedef"),
                    {QStringLiteral("-i"), QStringLiteral("en_US"), QStringLiteral("-f"),
                     QStringLiteral("ISO-8859-1"), locales.filePath(name)});
    // Also skips when localedef is not installed, as waiting then fails at once.
    if (!localedef.waitForFinished(60000) || localedef.exitCode() != 0)
        QSKIP("localedef cannot build a Latin-1 locale here");
    // glibc looks for locales in this directory, so it must be set before setlocale() is called
    // with the new name.
    qputenv("LOCPATH", QFile::encodeName(locales.path()));
    QVERIFY(std::setlocale(LC_ALL, name.toLatin1().constData()) != nullptr);
    // Unsets the variable first so that the usual locale is sought in its usual place. Being
    // declared after the directory, the guard runs before the locale files are removed.
    const auto restore = qScopeGuard([] {
        qunsetenv("LOCPATH");
        std::setlocale(LC_ALL, "");
    });
    // The encoding was already asked for as UTF-8 in initTestCase(), so this also shows that it
    // follows the current locale and is not kept from the first call.
    QCOMPARE(documentEncoding(), QStringLiteral("ISO-8859-1"));

    const QString path = dir.filePath(QStringLiteral("latin.kvc"));
    QVERIFY(writeDocument(path, QString::fromUtf8("caf\xc3\xa9\n")).ok);
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // One byte for the accented letter, where UTF-8 would take two.
    QCOMPARE(file.readAll(), QByteArray("caf\xe9\n"));
    QCOMPARE(readDocument(path).text, QString::fromUtf8("caf\xc3\xa9\n"));

    // The euro sign has no place in ISO-8859-1. It is the third character, hence position 2 in the
    // message.
    const WriteResult euro = writeDocument(path, QString::fromUtf8("3 \xe2\x82\xac"));
    QVERIFY(!euro.ok);
    QCOMPARE(euro.error,
             QStringLiteral("'ISO-8859-1' codec can't encode character '\\u20ac' in "
                            "position 2: character not representable in this encoding"));
    // The refused write left the earlier text in place.
    QCOMPARE(readDocument(path).text, QString::fromUtf8("caf\xc3\xa9\n"));
}

// Starts a QCoreApplication, so no display is needed; the QTextDocument above is used for its
// plain text and is not laid out or shown.
QTEST_GUILESS_MAIN(TestDocument)
#include "tst_document.moc"
