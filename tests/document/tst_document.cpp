#include "document.h"

#include <QTextDocument>
#include <QtTest>

#include <clocale>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

using namespace kvc;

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
    void writeRoundTrip();
    void failedWriteKeepsThePreviousFile();
    void writeKeepsModeAndFollowsLinks();
    void extensionRule_data();
    void extensionRule();
    void editorForm();
    void singleByteLocale();

private:
    QByteArray write(const QString &name, const QByteArray &bytes);
    QTemporaryDir dir;
};

void TestDocument::initTestCase()
{
    std::setlocale(LC_ALL, "");
    QCOMPARE(documentEncoding(), QStringLiteral("UTF-8"));
    QVERIFY(dir.isValid());
}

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
    QTest::newRow("LF CR is two breaks") << QByteArray("a\n\rb") << QStringLiteral("a\n\nb");
    QTest::newRow("no final break") << QByteArray("a") << QStringLiteral("a");
    QTest::newRow("byte-order mark kept") << QByteArray("\xef\xbb\xbf" "a")
                                          << QString(QChar(0xfeff)) + QLatin1Char('a');
    QTest::newRow("other scripts") << QByteArray("\xd9\xa3<-t1:2@Play\xe2\x80\xa8")
                                   << QString::fromUtf8("\xd9\xa3<-t1:2@Play\xe2\x80\xa8");
    QTest::newRow("outside the BMP") << QByteArray("\xf0\x9d\x9f\x93") << QString::fromUtf8("\xf0\x9d\x9f\x93");
}

void TestDocument::lineBreaksOnReading()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);
    const ReadResult read = readDocument(QString::fromLocal8Bit(write(QStringLiteral("in.kvc"), bytes)));
    QVERIFY2(read.ok, qPrintable(read.error));
    QCOMPARE(read.text, text);
}

void TestDocument::invalidBytesFailTheRead_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("error");
    QTest::newRow("stray byte")
        << QByteArray("3->t1:5\n\xff")
        << QStringLiteral("'UTF-8' codec can't decode byte 0xff in position 8: invalid byte sequence");
    QTest::newRow("Latin-1 text") << QByteArray("caf\xe9 ok")
                                  << QStringLiteral("'UTF-8' codec can't decode byte 0xe9 in "
                                                    "position 3: invalid byte sequence");
    QTest::newRow("encoded surrogate")
        << QByteArray("a\xed\xa0\x80")
        << QStringLiteral("'UTF-8' codec can't decode byte 0xed in position 1: invalid byte sequence");
    QTest::newRow("cut at the end")
        << QByteArray("ab\xe2\x82")
        << QStringLiteral("'UTF-8' codec can't decode byte 0xe2 in position 2: unexpected end of data");
}

void TestDocument::invalidBytesFailTheRead()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, error);
    const ReadResult read = decodeDocument(bytes);
    QVERIFY(!read.ok);
    QCOMPARE(read.error, error);
    QVERIFY(read.text.isEmpty());
}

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
    write(QStringLiteral("plain"), "x");
    const QString underFile = dir.filePath(QStringLiteral("plain/show.kvc"));
    QCOMPARE(writeDocument(underFile, QStringLiteral("x")).error,
             QStringLiteral("[Errno 20] Not a directory: '%1'").arg(underFile));

    if (geteuid() == 0)
        QSKIP("permissions do not stop the superuser");
    QTemporaryDir locked;
    QVERIFY(QFile::setPermissions(locked.path(), QFile::ReadOwner | QFile::ExeOwner));
    const QString denied = locked.filePath(QStringLiteral("show.kvc"));
    QCOMPARE(writeDocument(denied, QStringLiteral("x")).error,
             QStringLiteral("[Errno 13] Permission denied: '%1'").arg(denied));
    QFile::setPermissions(locked.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

void TestDocument::writeRoundTrip()
{
    const QString path = dir.filePath(QStringLiteral("round.kvc"));
    const QString text = QString::fromUtf8("3->t1:5 # caf\xc3\xa9\n4<-t1:3@Play\n\xf0\x9d\x9f\x93");
    const WriteResult written = writeDocument(path, text);
    QVERIFY2(written.ok, qPrintable(written.error));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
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
    QVERIFY(::chmod(QFile::encodeName(real).constData(), 0640) == 0);
    const QString link = dir.filePath(QStringLiteral("link.kvc"));
    QVERIFY(QFile::link(real, link));
    QVERIFY(writeDocument(link, QStringLiteral("new")).ok);
    QVERIFY(QFileInfo(link).isSymLink());
    QCOMPARE(readDocument(real).text, QStringLiteral("new"));
    struct stat info {};
    QVERIFY(::stat(QFile::encodeName(real).constData(), &info) == 0);
    QCOMPARE(int(info.st_mode & 07777), 0640);
}

void TestDocument::extensionRule_data()
{
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<QString>("written");
    QTest::newRow("plain name") << QStringLiteral("/d/demo") << QStringLiteral("/d/demo.kvc");
    QTest::newRow("already kvc") << QStringLiteral("/d/demo.kvc") << QStringLiteral("/d/demo.kvc");
    QTest::newRow("upper case") << QStringLiteral("/d/demo.KVC") << QStringLiteral("/d/demo.KVC.kvc");
    QTest::newRow("other extension") << QStringLiteral("notes.txt") << QStringLiteral("notes.txt.kvc");
    QTest::newRow("bare extension") << QStringLiteral(".kvc") << QStringLiteral(".kvc");
}

void TestDocument::extensionRule()
{
    QFETCH(QString, chosen);
    QFETCH(QString, written);
    QCOMPARE(withKvcExtension(chosen), written);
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
    if (!localedef.waitForFinished(60000) || localedef.exitCode() != 0)
        QSKIP("localedef cannot build a Latin-1 locale here");
    qputenv("LOCPATH", QFile::encodeName(locales.path()));
    QVERIFY(std::setlocale(LC_ALL, name.toLatin1().constData()) != nullptr);
    const auto restore = qScopeGuard([] {
        qunsetenv("LOCPATH");
        std::setlocale(LC_ALL, "");
    });
    QCOMPARE(documentEncoding(), QStringLiteral("ISO-8859-1"));

    const QString path = dir.filePath(QStringLiteral("latin.kvc"));
    QVERIFY(writeDocument(path, QString::fromUtf8("caf\xc3\xa9\n")).ok);
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray("caf\xe9\n"));
    QCOMPARE(readDocument(path).text, QString::fromUtf8("caf\xc3\xa9\n"));

    const WriteResult euro = writeDocument(path, QString::fromUtf8("3 \xe2\x82\xac"));
    QVERIFY(!euro.ok);
    QCOMPARE(euro.error, QStringLiteral("'ISO-8859-1' codec can't encode character '\\u20ac' in "
                                        "position 2: character not representable in this encoding"));
    QCOMPARE(readDocument(path).text, QString::fromUtf8("caf\xc3\xa9\n"));
}

QTEST_GUILESS_MAIN(TestDocument)
#include "tst_document.moc"
