// Writes and lists the journal from a process of its own, for the tests that
// kill a writer or give it a full or read-only folder.
//
//   journal_helper write FOLDER NAME TEXT   writes entry NAME (untitled) holding
//                                           TEXT; prints "ok" or the error
//   journal_helper fill FOLDER NAME BYTES   the same with BYTES bytes of text
//   journal_helper list FOLDER              prints "NAME SIZE whole|torn" for
//                                           every entry listed
//   journal_helper loop FOLDER              writes self-describing texts of
//                                           random length under three names
//                                           until killed, "." after each
//
// A self-describing text starts with "length N seed S\n" and goes on with
// letters that follow from S, N characters in all, so a reader can tell a
// whole text from a torn or mixed one.

#include "journal.h"

#include <QCoreApplication>
#include <QRandomGenerator>
#include <QStringList>

#include <cstdio>
#include <unistd.h>

namespace {

QString describedText(int length, quint32 seed)
{
    QString text = QStringLiteral("length %1 seed %2\n").arg(length).arg(seed);
    QRandomGenerator letters(seed);
    while (text.size() < length)
        text += QChar(u'a' + int(letters.bounded(26)));
    return text.left(qMax(length, text.indexOf(QLatin1Char('\n')) + 1));
}

// Whether a text is whole by its own description.
bool wholeText(const QString &text)
{
    const int end = text.indexOf(QLatin1Char('\n'));
    const QStringList words = text.left(end).split(QLatin1Char(' '));
    if (end < 0 || words.size() != 4)
        return false;
    return describedText(words.at(1).toInt(), words.at(3).toUInt()) == text;
}

void say(const QByteArray &line)
{
    const QByteArray out = line + '\n';
    const ssize_t unused = ::write(STDOUT_FILENO, out.constData(), std::size_t(out.size()));
    Q_UNUSED(unused)
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.size() < 2)
        return 2;
    kvc::Journal journal(args.at(1));
    const QString &mode = args.at(0);
    if ((mode == QLatin1String("write") || mode == QLatin1String("fill")) && args.size() == 4) {
        const QString text = mode == QLatin1String("write")
                                 ? args.at(3)
                                 : QString(args.at(3).toInt(), QLatin1Char('x'));
        const kvc::JournalWrite result = journal.write(args.at(2), QString(),
                                                       kvc::JournalKind::Editing, text);
        say(result.ok ? QByteArray("ok") : result.error.toUtf8());
        return result.ok ? 0 : 1;
    }
    if (mode == QLatin1String("list")) {
        for (const kvc::JournalEntry &entry : journal.entries()) {
            const kvc::JournalText read = journal.read(entry);
            const bool whole = read.ok
                               && (!read.text.startsWith(QLatin1String("length "))
                                   || wholeText(read.text));
            say(entry.name.toUtf8() + ' ' + QByteArray::number(entry.size) + ' '
                + (whole ? "whole" : "torn"));
        }
        return 0;
    }
    if (mode == QLatin1String("loop")) {
        const QStringList names = {journal.newName(), journal.newName(), journal.newName()};
        for (quint64 round = 0;; ++round) {
            const quint32 seed = QRandomGenerator::global()->generate();
            const int length = 20 + int(QRandomGenerator::global()->bounded(2 * 1024 * 1024));
            const kvc::JournalWrite result = journal.write(names.at(int(round % 3)), QString(),
                                                           kvc::JournalKind::Editing,
                                                           describedText(length, seed));
            say(result.ok ? "." : result.error.toUtf8());
        }
    }
    return 2;
}
