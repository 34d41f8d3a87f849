/*
 * Runs the kvc program in child processes and compares its exact output, error text and exit
 * status with fixed expectations. Qt Test first calls a _data function, which builds its whole
 * table, and then calls the slot of the same name once per row. Test documents go into one folder
 * through the shared KvcProcess member and stay there, so rows can name files that earlier rows
 * created. Plain runs go through kvc(), while tests that need broken streams, odd file names or
 * another locale start a QProcess in that same folder. The last test takes the program's JSON
 * output as the reference for its console and gnu lines.
 */
#include "kvcprocess.h"
#include "venuetext.h"
#include "version.h"

#include <cstdio>

#include <QtTest>

// kvc check run as a process: its output, its exit status, its files.
class TestCheck : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void outcomes_data();
    void outcomes();
    void standardInput();
    void usage_data();
    void usage();
    void failedStreams_data();
    void failedStreams();
    void undecodableFileName();
    void everyProblemAsTheDocumentLists_data();
    void everyProblemAsTheDocumentLists();

private:
    // Checks nothing itself: exit statuses 1 and 2 are expected results in many rows, so judging
    // the run is left to the calling slot.
    KvcProcess::Run kvc(const QStringList &args, const QByteArray &input = {})
    {
        return process.run(args, input);
    }
    // The result is what a run gets as its FILE argument. Expected texts show it as a bare name
    // such as ranges.kvc, so it must stay relative to the folder that the run starts in.
    QString file(const QString &name, const QByteArray &bytes) { return process.file(name, bytes); }
    // One object serves the whole class, so a document written while a table is being built still
    // exists when the rows run, and later slots can use the same folder.
    KvcProcess process;
};

void TestCheck::initTestCase()
{
    // A failure in initTestCase makes Qt Test skip the test functions, so an unusable setup is
    // reported once and not as a wrong output in every row.
    QVERIFY(process.isValid());
}

void TestCheck::outcomes_data()
{
    // The out and err columns hold the complete text of the two streams, not excerpts. A changed
    // word, a missing newline or a message on the wrong stream fails the row.
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("out");
    QTest::addColumn<QString>("err");

    // Traced through the tables below: the range 3-5 becomes the pair 3, 5, the single ID 9
    // becomes 9, 9, and the unused third pair stays 0, 0. Play[0,127] ends its record with 0, 127,
    // while Vol without brackets ends with 255, 255. The device list holds 2, 3 and 4, which start
    // lines, but not 5 or 9, which are only sent to.
    const QByteArray example = "2->t1,ax:3-5,9\r\n4->gz:3\r\n3<-t1:2@Play[0,127]\r\n3<-ax:2@Vol";
    QTest::newRow("valid, with tables")
        << QStringList{QStringLiteral("check"), QStringLiteral("--tables"),
                       file(QStringLiteral("show.kvc"), example)}
        << 0
        << QStringLiteral(
               "Parsing...\nVerified... OK.\n"
               "send: {2: [[0, 129, 3, 5, 9, 9, 0, 0]], 4: [[16, 0, 3, 3, 0, 0, 0, 0]]}\n"
               "receive: {3: [[0, 2, 0, 0, 127], [7, 2, 5, 255, 255]]}\n"
               "devices: [2, 3, 4]\n")
        << QString();
    // A document holding nothing but a comment is valid and gives empty tables with status 0. The
    // file of no bytes further down is an error with status 1, so the two cases must not be
    // merged.
    QTest::newRow("empty tables")
        << QStringList{QStringLiteral("check"), QStringLiteral("--tables"),
                       file(QStringLiteral("notes.kvc"), "# nothing yet\n")}
        << 0 << QStringLiteral("Parsing...\nVerified... OK.\nsend: {}\nreceive: {}\ndevices: []\n")
        << QString();
    QTest::newRow("error: no tables")
        << QStringList{QStringLiteral("check"), QStringLiteral("--tables"),
                       file(QStringLiteral("bad.kvc"), "3->t1:5\rx\r")}
        << 1 << QStringLiteral("Parsing...\nError: syntax error in line 2 \"x\"\n") << QString();
    QTest::newRow("empty file") << QStringList{QStringLiteral("check"),
                                               file(QStringLiteral("empty.kvc"), "")}
                                << 1 << QStringLiteral("Parsing...\nError: empty file.\n")
                                << QString();
    // The bytes C2 A0 are U+00A0 in UTF-8. The message must show an ordinary space in that place,
    // so the quoted line differs from the bytes in the file.
    QTest::newRow("no-break space quoted as the editor shows it")
        << QStringList{QStringLiteral("check"),
                       file(QStringLiteral("nbsp.kvc"), "3->t1:5\xc2\xa0x")}
        << 1
        << QStringLiteral(
               "Parsing...\nError: Receive ID must be a number. In line 1 \"3->t1:5 x\"\n")
        << QString();
    // Past the first 256 KiB read: the editor's changes in a later piece.
    QTest::newRow("separators and no-break space in a later piece")
        << QStringList{QStringLiteral("check"),
                       file(QStringLiteral("late.kvc"), QByteArray("# pad\n").repeated(50000)
                                                            + "3->t1:5\xe2\x80\xa8"
                                                              "3->t2:6\xef\xb7\x90"
                                                              "4->t1:\xc2\xa0x\n")}
        << 1
        << QStringLiteral(
               "Parsing...\nError: Receive ID must be a number. In line 50003 \"4->t1: x\"\n")
        << QString();
    // A missing file does not end the run: bad.kvc after it is still checked. The status is the
    // gravest of the three results, 2 for the unreadable file over 1 for the faulty one. With more
    // than one file, each result is headed by the file's name, even where nothing can follow it.
    QTest::newRow("several files, one missing")
        << QStringList{QStringLiteral("check"), QStringLiteral("show.kvc"),
                       QStringLiteral("gone.kvc"), QStringLiteral("bad.kvc")}
        << 2
        << QStringLiteral(
               "show.kvc:\nParsing...\nVerified... OK.\ngone.kvc:\nbad.kvc:\nParsing...\n"
               "Error: syntax error in line 2 \"x\"\n")
        << QStringLiteral("kvc: gone.kvc: No such file or directory\n");
    // --format=gnu: only errors, as FILE:LINE: message, for compile modes.
    QTest::newRow("gnu: error with its line")
        << QStringList{QStringLiteral("check"), QStringLiteral("--format=gnu"),
                       QStringLiteral("bad.kvc")}
        << 1 << QStringLiteral("bad.kvc:2: Error: syntax error in line 2 \"x\" [KVC101]\n")
        << QString();
    // The format is given as two arguments here and must mean the same as --format=gnu. Since a
    // valid document prints nothing in this form, status 0 is the only sign of success.
    QTest::newRow("gnu: valid file prints nothing")
        << QStringList{QStringLiteral("check"), QStringLiteral("--format"), QStringLiteral("gnu"),
                       QStringLiteral("show.kvc")}
        << 0 << QString() << QString();
    // The message names device 7, not a line, so the line number has to come from elsewhere than
    // the message text. The comment and the blank line count, which makes it 3, and the leading
    // zeros of 007 are gone from the message.
    QTest::newRow("gnu: the message that names a device still gets its line")
        << QStringList{QStringLiteral("check"), QStringLiteral("--format=gnu"),
                       file(QStringLiteral("ranges.kvc"), "# four\n\n007->t1:5,6,7,8\n")}
        << 1 << QStringLiteral("ranges.kvc:3: Error: maximum 3 ID ranges for 7-> . [KVC112]\n")
        << QString();
    QTest::newRow("gnu: empty file has no line")
        << QStringList{QStringLiteral("check"), QStringLiteral("--format=gnu"),
                       QStringLiteral("empty.kvc")}
        << 1 << QStringLiteral("empty.kvc: Error: empty file. [KVC100]\n") << QString();
    // Valid and missing files leave no trace on standard output in this form, so a tool that reads
    // it sees nothing but located errors. The missing file still raises the status to 2.
    QTest::newRow("gnu: several files, no name lines, a missing one on standard error")
        << QStringList{QStringLiteral("check"),    QStringLiteral("--format=gnu"),
                       QStringLiteral("show.kvc"), QStringLiteral("gone.kvc"),
                       QStringLiteral("bad.kvc"),  QStringLiteral("ranges.kvc")}
        << 2
        << QStringLiteral("bad.kvc:2: Error: syntax error in line 2 \"x\" [KVC101]\n"
                          "ranges.kvc:3: Error: maximum 3 ID ranges for 7-> . [KVC112]\n")
        << QStringLiteral("kvc: gone.kvc: No such file or directory\n");
    // Positions count bytes from 0: "# caf" fills 0 to 4, so the lone E9 is at 5. The failure is
    // one of reading, not of checking, hence status 2, standard error and no FILE:LINE: form.
    QTest::newRow("gnu: a file that does not decode, in the kvc: FILE: form")
        << QStringList{QStringLiteral("check"), QStringLiteral("--format=gnu"),
                       file(QStringLiteral("latin1.kvc"), "# caf\xe9\n")}
        << 2 << QString()
        << QStringLiteral(
               "kvc: latin1.kvc: 'UTF-8' codec can't decode byte 0xe9 in position 5: invalid byte sequence\n");
    // Naming the default format must change nothing: the text is the same as for bad.kvc without
    // the option.
    QTest::newRow("console format is the default output")
        << QStringList{QStringLiteral("check"), QStringLiteral("--format=console"),
                       QStringLiteral("bad.kvc")}
        << 1 << QStringLiteral("Parsing...\nError: syntax error in line 2 \"x\"\n") << QString();
    // --all: every faulty line, each with Verify's message for it alone.
    const QByteArray many = "3->t1:4\n4<-T1:3@Play\n3->t1:300\n4<-t1:3@Play\n4<-t2:3@play\n"
                            "4<-t1:3@Stop\n9->ax:4\n";
    QTest::newRow("all: every error in line order")
        << QStringList{QStringLiteral("check"), QStringLiteral("--all"),
                       file(QStringLiteral("many.kvc"), many)}
        << 1
        << QStringLiteral("Parsing...\n"
                          "Error: sensor must be valid. In line 2 \"4<-T1:3@Play\"\n"
                          "Error: IP must be between 2-254. In line 3 \"3->t1:300\"\n"
                          "Error: action must be valid. In line 5 \"4<-t2:3@play\"\n")
        << QString();
    QTest::newRow("all: warnings after their lines' errors")
        << QStringList{QStringLiteral("check"), QStringLiteral("--all"),
                       QStringLiteral("--warnings"), QStringLiteral("many.kvc")}
        << 1
        << QStringLiteral(
               "Parsing...\n"
               "Error: sensor must be valid. In line 2 \"4<-T1:3@Play\"\n"
               "Error: IP must be between 2-254. In line 3 \"3->t1:300\"\n"
               "line 4: duplicate: device 4 has 2 receive lines for t1 from device 3\n"
               "Error: action must be valid. In line 5 \"4<-t2:3@play\"\n"
               "line 6: duplicate: device 4 has 2 receive lines for t1 from device 3\n"
               "line 7: not handled: device 9 sends ax to device 4, which has no receive "
               "line for it\n")
        << QString();
    // Columns count from 1 and point at the faulty part: in "4<-T1:3@Play" the T is the fourth
    // character, in "3->t1:300" the ID starts at 7, and in "4<-t2:3@play" the action starts at 9.
    // Warnings concern a whole line and have column 1. A suggestion appears where a known name is
    // close, so the number 300 gets none.
    QTest::newRow("all: gnu, with suggestions and warnings")
        << QStringList{QStringLiteral("check"), QStringLiteral("--all"),
                       QStringLiteral("--format=gnu"), QStringLiteral("--warnings"),
                       QStringLiteral("many.kvc")}
        << 1
        << QStringLiteral(
               "many.kvc:2:4: error: sensor must be valid (did you mean t1?) [KVC104]\n"
               "many.kvc:3:7: error: IP must be between 2-254 [KVC103]\n"
               "many.kvc:4:1: warning: duplicate: device 4 has 2 receive lines for t1 from device 3 [KVC205]\n"
               "many.kvc:5:9: error: action must be valid (did you mean Play?) [KVC105]\n"
               "many.kvc:6:1: warning: duplicate: device 4 has 2 receive lines for t1 from device 3 [KVC205]\n"
               "many.kvc:7:1: warning: not handled: device 9 sends ax to device 4, which has no "
               "receive line for it [KVC204]\n")
        << QString();
    // One line may earn several warnings: device 4 has no line of its own, so it is neither
    // programmed nor able to handle t1. Scripts rely on the status, which only errors may raise.
    QTest::newRow("all: warnings alone leave the status 0")
        << QStringList{QStringLiteral("check"), QStringLiteral("--all"),
                       QStringLiteral("--warnings"), QStringLiteral("--format=gnu"),
                       file(QStringLiteral("lonely.kvc"), "3->t1:4\n")}
        << 0
        << QStringLiteral(
               "lonely.kvc:1:1: warning: never programmed: device 3 sends to device 4, which no "
               "line of the configuration programs [KVC202]\n"
               "lonely.kvc:1:1: warning: not handled: device 3 sends t1 to device 4, which has no "
               "receive line for it [KVC204]\n")
        << QString();
    // With no fault to list, --all must give the same text as a check without it.
    QTest::newRow("all: valid file")
        << QStringList{QStringLiteral("check"), QStringLiteral("--all"), QStringLiteral("show.kvc")}
        << 0 << QStringLiteral("Parsing...\nVerified... OK.\n") << QString();
    // In the --all form the word error is in lower case and the message loses its final full stop,
    // unlike the line for the same file without --all.
    QTest::newRow("all: gnu, empty file")
        << QStringList{QStringLiteral("check"), QStringLiteral("--all"),
                       QStringLiteral("--format=gnu"), QStringLiteral("empty.kvc")}
        << 1 << QStringLiteral("empty.kvc: error: empty file [KVC100]\n") << QString();
    // The unreadable file stands between the two others, so this also shows that --all goes on to
    // show.kvc after it and keeps status 2.
    QTest::newRow("all: several files")
        << QStringList{QStringLiteral("check"), QStringLiteral("--all"), QStringLiteral("bad.kvc"),
                       QStringLiteral("gone.kvc"), QStringLiteral("show.kvc")}
        << 2
        << QStringLiteral("bad.kvc:\nParsing...\nError: syntax error in line 2 \"x\"\ngone.kvc:\n"
                          "show.kvc:\nParsing...\nVerified... OK.\n")
        << QStringLiteral("kvc: gone.kvc: No such file or directory\n");
    // Decoding fails before checking starts, so not even "Parsing..." may appear on standard
    // output.
    QTest::newRow("undecodable bytes")
        << QStringList{QStringLiteral("check"), file(QStringLiteral("latin.kvc"), "# caf\xe9\n")}
        << 2 << QString()
        << QStringLiteral(
               "kvc: latin.kvc: 'UTF-8' codec can't decode byte 0xe9 in position 5: invalid byte sequence\n");
}

void TestCheck::outcomes()
{
    QFETCH(QStringList, args);
    QFETCH(int, status);
    QFETCH(QString, out);
    QFETCH(QString, err);
    // QCOMPARE leaves the slot at the first mismatch. With the streams compared ahead of the
    // status, a failing row shows the text that differs and not merely two numbers.
    const KvcProcess::Run run = kvc(args);
    QCOMPARE(run.out, out);
    QCOMPARE(run.err, err);
    QCOMPARE(run.status, status);
}

void TestCheck::standardInput()
{
    // A single "-" stands for standard input. No name is printed for it in the console form, just
    // as for a single named file.
    const KvcProcess::Run run = kvc({QStringLiteral("check"), QStringLiteral("-")},
                                    "007->t1:5,6,7,8\n");
    QCOMPARE(run.out, QStringLiteral("Parsing...\nError: maximum 3 ID ranges for 7-> .\n"));
    QCOMPARE(run.status, 1);
    // Named as compilers name it in the FILE:LINE form.
    const KvcProcess::Run gnu = kvc({QStringLiteral("check"), QStringLiteral("--format=gnu"),
                                     QStringLiteral("-")},
                                    "\n007->t1:5,6,7,8\n");
    QCOMPARE(gnu.out, QStringLiteral("<stdin>:2: Error: maximum 3 ID ranges for 7-> . [KVC112]\n"));
    QCOMPARE(gnu.status, 1);
}

void TestCheck::usage_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("status");
    // The first line of what it prints (standard output after help or the
    // version, standard error after a complaint); empty: not compared.
    QTest::addColumn<QString>("first");
    // Shared by the rows for check, plan and routes, whose complaints may differ only in the
    // command name before it.
    const QString missingFile = QStringLiteral("FILE is missing (\"-\" reads standard input)");
    QTest::newRow("help") << QStringList{QStringLiteral("--help")} << 0
                          << QStringLiteral("usage: kvc COMMAND [OPTIONS] ...");
    QTest::newRow("nothing") << QStringList{} << 2
                             << QStringLiteral("usage: kvc COMMAND [OPTIONS] ...");
    // Complaints about a command start with "kvc COMMAND: ". usage() recognises them by that
    // prefix and then also expects a usage line at the end, so the wording here decides which
    // checks a row gets.
    QTest::newRow("check without files")
        << QStringList{QStringLiteral("check")} << 2 << QStringLiteral("kvc check: ") + missingFile;
    // The first line is left empty and so not compared; the row still requires status 2 and some
    // text on standard error.
    QTest::newRow("unknown option")
        << QStringList{QStringLiteral("check"), QStringLiteral("--every"), QStringLiteral("x.kvc")}
        << 2 << QString();
    QTest::newRow("unknown format")
        << QStringList{QStringLiteral("check"), QStringLiteral("--format=xml"),
                       QStringLiteral("x.kvc")}
        << 2 << QStringLiteral("kvc check: unknown format 'xml' (console, gnu or json)");
    QTest::newRow("format without value")
        << QStringList{QStringLiteral("check"), QStringLiteral("--format")} << 2
        << QStringLiteral("kvc check: --format needs a format");
    // The prefix is "kvc: " without a command, because verify is none. That keeps this row out of
    // the usage line check in usage().
    QTest::newRow("unknown command")
        << QStringList{QStringLiteral("verify")} << 2
        << QStringLiteral("kvc: unknown command 'verify' (see kvc --help)");
    QTest::newRow("command help")
        << QStringList{QStringLiteral("check"), QStringLiteral("--help")} << 0
        << QStringLiteral(
               "usage: kvc check [--tables | --all [--warnings]] [--format=console|gnu|json] FILE...");
    QTest::newRow("plan help")
        << QStringList{QStringLiteral("plan"), QStringLiteral("-h")} << 0
        << QStringLiteral("usage: kvc plan [--format=console|json] --network PREFIX FILE");
    QTest::newRow("plan without network")
        << QStringList{QStringLiteral("plan"), QStringLiteral("x.kvc")} << 2
        << QStringLiteral("kvc plan: --network PREFIX is missing");
    QTest::newRow("plan without file")
        << QStringList{QStringLiteral("plan"), QStringLiteral("--network"),
                       QStringLiteral("127.0.0.")}
        << 2 << QStringLiteral("kvc plan: ") + missingFile;
    QTest::newRow("plan of two files")
        << QStringList{QStringLiteral("plan"), QStringLiteral("--network=127.0.0."),
                       QStringLiteral("a.kvc"), QStringLiteral("b.kvc")}
        << 2 << QStringLiteral("kvc plan: one FILE only, not 2");
    QTest::newRow("plan in an unknown format")
        << QStringList{QStringLiteral("plan"), QStringLiteral("--format=gnu"),
                       QStringLiteral("--network=127.0.0."), QStringLiteral("a.kvc")}
        << 2 << QStringLiteral("kvc plan: unknown format 'gnu' (console or json)");
    QTest::newRow("upload without network")
        << QStringList{QStringLiteral("upload"), QStringLiteral("x.kvc")} << 2
        << QStringLiteral("kvc upload: --network PREFIX is missing");
    QTest::newRow("routes without file") << QStringList{QStringLiteral("routes")} << 2
                                         << QStringLiteral("kvc routes: ") + missingFile;
    QTest::newRow("listen without address")
        << QStringList{QStringLiteral("listen")} << 2
        << QStringLiteral("kvc listen: ADDRESS is missing (such as 127.0.0.2)");
    // KORVANE_PACKAGE and KORVANE_VERSION must be string literals, since they are joined with
    // their neighbours at compile time.
    QTest::newRow("version") << QStringList{QStringLiteral("--version")} << 0
                             << QStringLiteral("kvc (" KORVANE_PACKAGE ") " KORVANE_VERSION);
    QTest::newRow("warnings without all")
        << QStringList{QStringLiteral("check"), QStringLiteral("--warnings"),
                       QStringLiteral("x.kvc")}
        << 2 << QStringLiteral("kvc check: --warnings needs --all");
    QTest::newRow("all with tables")
        << QStringList{QStringLiteral("check"), QStringLiteral("--all"), QStringLiteral("--tables"),
                       QStringLiteral("x.kvc")}
        << 2 << QStringLiteral("kvc check: --tables and --all do not go together");
}

void TestCheck::usage()
{
    QFETCH(QStringList, args);
    QFETCH(int, status);
    QFETCH(QString, first);
    const KvcProcess::Run run = kvc(args);
    // The status is settled first because it selects the stream that the remaining checks read.
    QCOMPARE(run.status, status);
    // Help goes to standard output, complaints to standard error.
    const QString &text = status == 0 ? run.out : run.err;
    // The emptiness check also catches a text sent to the wrong stream, as the other one is not
    // looked at.
    QVERIFY(!text.isEmpty());
    QVERIFY(text.endsWith(QLatin1Char('\n')));
    if (!first.isEmpty())
        QCOMPARE(text.section(QLatin1Char('\n'), 0, 0), first);
    // The text ends with a newline, so split() leaves an empty last element: "a\nb\n" gives "a",
    // "b" and "". The last real line is therefore at size() - 2 and the one before it at size() -
    // 3. value() returns an empty string for an index out of range, so a short text fails a
    // comparison instead of stopping the program.
    const QStringList lines = text.split(QLatin1Char('\n'));
    if (args.value(0) == QLatin1String("--version")) {
        // GNU's form: name, package and version, then copyright and licence.
        QVERIFY(lines.value(1).startsWith(QLatin1String("Copyright (C) ")));
        // More than three elements means at least three real lines, because the empty element
        // after the last newline counts as one.
        QVERIFY(lines.size() > 3);
    } else if (status == 0) {
        // Every help ends with where to report bugs and the home page.
        QCOMPARE(lines.value(lines.size() - 3),
                 QStringLiteral("Report bugs to: " KORVANE_BUG_REPORT));
        QCOMPARE(lines.value(lines.size() - 2),
                 QStringLiteral(KORVANE_PACKAGE " home page: <" KORVANE_HOMEPAGE ">"));
    } else if (first.startsWith(QLatin1String("kvc ") + args.value(0) + QLatin1String(": "))) {
        // A complaint about a command is followed by its usage line.
        QVERIFY2(lines.value(lines.size() - 2).startsWith(QLatin1String("usage: kvc ")),
                 qPrintable(text));
    }
}

// Standard streams that fail, and inputs that are no document within the
// size bound, are failures, never an empty file or a success.
void TestCheck::failedStreams_data()
{
    // Each row is a command for /bin/sh, since closed descriptors, pipes and redirections are
    // simplest to set up there. "$KVC" is quoted so that a path with spaces remains one word.
    QTest::addColumn<QString>("shell");
    QTest::addColumn<QString>("err");
    // The shell can open a directory for reading, so the failure only comes when kvc reads from
    // it.
    QTest::newRow("standard input is a directory")
        << QStringLiteral("\"$KVC\" check - < .")
        << QStringLiteral("kvc: <stdin>: Is a directory\n");
    QTest::newRow("standard input closed") << QStringLiteral("\"$KVC\" check - <&-")
                                           << QStringLiteral("kvc: <stdin>: Bad file descriptor\n");
    // The %1 is filled in per row with the name that the input goes by, <stdin> or the file's own.
    const QString tooLarge = QStringLiteral(
        "kvc: %1: File too large: holds more than 64 MiB, the most "
        "a document may hold\n");
    // 64 MiB is 64 * 1024 * 1024 = 67108864 bytes, and the file is one byte longer. It consists of
    // NUL bytes, yet the size is what must be reported, so for such a file the bound is judged
    // ahead of the content.
    QTest::newRow("file over the size bound")
        << QStringLiteral("truncate -s 67108865 big.kvc && exec \"$KVC\" check big.kvc")
        << tooLarge.arg(QStringLiteral("big.kvc"));
    // A pipe has no size to ask for, so the bound has to be applied while reading. A pipeline's
    // status is that of its last command, here kvc.
    QTest::newRow("endless standard input")
        << QStringLiteral("yes | \"$KVC\" check -") << tooLarge.arg(QStringLiteral("<stdin>"));
    // The writer goes to the background because opening a FIFO waits for the other end. The status
    // is saved before rm runs, as rm would otherwise replace it with its own.
    QTest::newRow("FIFO fed without end") << QStringLiteral(
        "mkfifo endless.fifo && { yes > endless.fifo & } && \"$KVC\" check endless.fifo; "
        "status=$?; rm endless.fifo; exit $status")
                                          << tooLarge.arg(QStringLiteral("endless.fifo"));
    // Zeros without end also pass the size bound sooner or later, but the NUL at position 0 is the
    // fault to report.
    QTest::newRow("endless device")
        << QStringLiteral("\"$KVC\" check /dev/zero")
        << QStringLiteral(
               "kvc: /dev/zero: not a text document: it holds a NUL character (byte 0x00 in position 0)\n");
    // printf takes at most three octal digits, so \0004 is a NUL followed by the digit 4.
    // "3->t1:5" fills positions 0 to 6, which puts the NUL at 7.
    QTest::newRow("routes separated by NUL")
        << QStringLiteral("printf '3->t1:5\\0004->t1:6' > nul.kvc && \"$KVC\" check nul.kvc")
        << QStringLiteral(
               "kvc: nul.kvc: not a text document: it holds a NUL character (byte 0x00 in position 7)\n");
    // The octal bytes are F4 90 80 80, which would encode U+110000, one past the last code point.
    // They follow "# ", hence position 2.
    QTest::newRow("above U+10FFFF")
        << QStringLiteral("printf '# \\364\\220\\200\\200' | \"$KVC\" check -")
        << QStringLiteral(
               "kvc: <stdin>: 'UTF-8' codec can't decode byte 0xf4 in position 2: invalid byte sequence\n");
    // Writes to /dev/full fail with "No space left on device". The document is valid, so the
    // status 2 comes from the output alone.
    QTest::newRow("tables to a full disk")
        << QStringLiteral("\"$KVC\" check --tables ok.kvc > /dev/full")
        << QStringLiteral("kvc: writing standard output failed: No space left on device\n");
    QTest::newRow("plan to a full disk")
        << QStringLiteral("\"$KVC\" plan --network 10.0.0. ok.kvc > /dev/full")
        << QStringLiteral("kvc: writing standard output failed: No space left on device\n");
    // Writing to a closed descriptor gives a different system error from the full disk, and must
    // equally not end in status 0.
    QTest::newRow("standard output closed")
        << QStringLiteral("\"$KVC\" check ok.kvc >&-")
        << QStringLiteral("kvc: writing standard output failed: Bad file descriptor\n");
}

void TestCheck::failedStreams()
{
    QFETCH(QString, shell);
    QFETCH(QString, err);
    // The rows about failing output need a valid document, so that a fault in the input cannot be
    // what raises the status.
    process.file(QStringLiteral("ok.kvc"), "2->t1:3\n");
    QProcess sh;
    sh.setWorkingDirectory(process.path());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("KVC"), QStringLiteral(KVC_PATH));
    sh.setProcessEnvironment(env);
    sh.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), shell});
    // The limit matters for the endless inputs: a kvc that kept reading would fail here after 30
    // seconds instead of hanging the test.
    QVERIFY(sh.waitForFinished(30000));
    // The shell and its helper commands share this stream with kvc, so the exact comparison also
    // requires them to be silent.
    QCOMPARE(QString::fromUtf8(sh.readAllStandardError()), err);
    QCOMPARE(sh.exitCode(), 2);
}

// A file whose name is not valid in the locale's encoding still opens.
void TestCheck::undecodableFileName()
{
    // A lone E9 byte is not valid UTF-8, so a QString cannot carry the name through such a locale.
    // The file is therefore made with fopen() from raw bytes, not with process.file().
    const QByteArray name = "caf\xe9.kvc";
    const QByteArray native = QFile::encodeName(process.path()) + '/' + name;
    std::FILE *file = std::fopen(native.constData(), "wb");
    QVERIFY(file);
    std::fputs("2->t1:3\n", file);
    std::fclose(file);
    QProcess sh;
    sh.setWorkingDirectory(process.path());
    // The argument after the command text becomes $0, here the path of kvc. The shell's printf
    // builds the file name, since QProcess takes its arguments as QString; octal 351 is the byte
    // E9.
    sh.start(QStringLiteral("/bin/sh"),
             {QStringLiteral("-c"),
              QStringLiteral("exec \"$0\" check \"$(printf 'caf\\351.kvc')\""),
              QStringLiteral(KVC_PATH)});
    QVERIFY(sh.waitForFinished(30000));
    // Qt cannot name this file to remove it with its folder.
    std::remove(native.constData());
    // The comparisons come after the removal, because a failed one leaves the slot at once and
    // would leave the file behind.
    QCOMPARE(QString::fromUtf8(sh.readAllStandardOutput()),
             QStringLiteral("Parsing...\nVerified... OK.\n"));
    QCOMPARE(sh.exitCode(), 0);
}

void TestCheck::everyProblemAsTheDocumentLists_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("venue of 60 devices") << venueText(20000, 60, 0, 21);
    QTest::newRow("venue of 60 devices, faulty lines") << venueText(20000, 60, 0.05, 22);
    QTest::newRow("venue of 5 devices, many faulty lines") << venueText(4000, 5, 0.3, 23);
    QTest::newRow("repeated lines")
        << QStringLiteral("3->t1:5\n5<-t1:3@Play\n4<-t2:3@Stop\n").repeated(3000);
}

// --all --warnings writes its console and gnu lines as they are found; they
// are the lines the JSON document lists (its console lines, its errors and
// its warnings), in every locale.
void TestCheck::everyProblemAsTheDocumentLists()
{
    QFETCH(QString, text);
    const QString name = file(QStringLiteral("venue.kvc"), text.toUtf8());
    // LC_ALL takes precedence over the other locale variables, so setting it alone fixes the
    // locale of the run whatever the caller's environment holds.
    const auto run = [this, &name](const char *locale, const QStringList &args) {
        QProcess kvc;
        kvc.setWorkingDirectory(process.path());
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("LC_ALL"), QLatin1String(locale));
        kvc.setProcessEnvironment(environment);
        kvc.start(QStringLiteral(KVC_PATH),
                  QStringList{QStringLiteral("check"), QStringLiteral("--all"),
                              QStringLiteral("--warnings")}
                      + args + QStringList{name});
        kvc.waitForFinished(60000);
        return kvc.readAllStandardOutput();
    };
    // Read once, in a UTF-8 locale, and then used as the reference for both locales below.
    const QJsonObject document = QJsonDocument::fromJson(
                                     run("C.UTF-8", {QStringLiteral("--format=json")}))
                                     .object()
                                     .value(QStringLiteral("files"))
                                     .toArray()
                                     .first()
                                     .toObject();
    QString console;
    for (const QJsonValue line : document.value(QStringLiteral("console")).toArray())
        console += line.toString() + QLatin1Char('\n');
    // A document that could not be read would leave this text empty, and an equally empty console
    // run would then match it. The minimum length rules that out.
    QVERIFY(console.count(QLatin1Char('\n')) > 100);
    // Errors and warnings each in line order, as the gnu form gives them,
    // every one with its code.
    const auto codeSuffix = [](const QJsonObject &problem) {
        const QString code = problem.value(QStringLiteral("code")).toString();
        return code.isEmpty() ? QString() : QStringLiteral(" [%1]").arg(code);
    };
    QString errors;
    for (const QJsonValue value : document.value(QStringLiteral("errors")).toArray()) {
        const QJsonObject error = value.toObject();
        const QString suggestion = error.value(QStringLiteral("suggestion")).toString();
        // The reason is inserted last, so a percent sign followed by a digit in it is not taken
        // for a placeholder.
        errors += QStringLiteral("venue.kvc:%1:%2: error: %3")
                      .arg(error.value(QStringLiteral("line")).toInt())
                      .arg(error.value(QStringLiteral("column")).toInt())
                      .arg(error.value(QStringLiteral("reason")).toString())
                  + (suggestion.isEmpty() ? QString()
                                          : QStringLiteral(" (did you mean %1?)").arg(suggestion))
                  + codeSuffix(error) + QLatin1Char('\n');
    }
    QString warnings;
    for (const QJsonValue value : document.value(QStringLiteral("warnings")).toArray()) {
        const QJsonObject warning = value.toObject();
        // The column is written as a fixed 1, because a warning concerns its whole line.
        warnings += QStringLiteral("venue.kvc:%1:1: warning: %2")
                        .arg(warning.value(QStringLiteral("line")).toInt())
                        .arg(warning.value(QStringLiteral("message")).toString())
                    + codeSuffix(warning) + QLatin1Char('\n');
    }
    QVERIFY(!warnings.isEmpty());
    for (const char *locale : {"C.UTF-8", "C"}) {
        // Decoded as UTF-8 for the C locale too: the output bytes may not depend on the locale.
        QCOMPARE(QString::fromUtf8(run(locale, {})), console);
        QString gnuErrors;
        QString gnuWarnings;
        // The gnu form mixes errors and warnings by line, while the document keeps them in two
        // lists. Sorting the lines into two texts, each in its original order, makes them
        // comparable.
        for (const QString &line : QString::fromUtf8(run(locale, {QStringLiteral("--format=gnu")}))
                                       .split(QLatin1Char('\n'), Qt::SkipEmptyParts))
            (line.contains(QLatin1String(": warning: ")) ? gnuWarnings
                                                         : gnuErrors) += line + QLatin1Char('\n');
        QCOMPARE(gnuErrors, errors);
        QCOMPARE(gnuWarnings, warnings);
    }
}

// The guiless form creates a QCoreApplication, so the test runs without a display.
QTEST_GUILESS_MAIN(TestCheck)
#include "tst_check.moc"
