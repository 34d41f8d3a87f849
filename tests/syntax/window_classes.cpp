// Prints, for each line of a UTF-8 file, the class that the window's editor
// gives each of its characters, one letter a character:
//   c comment, d device ID, w device ID that names no device, a arrow,
//   s sensor, t action, m mapping value, r range, e error, . nothing.
// The editors' definitions are compared with this, character by character.
#include "linetokens.h"

#include <QFile>
#include <QTextStream>

#include <cstdio>

namespace {

char letter(const kvc::Token &token)
{
    if (!token.known)
        return 'e';
    if (token.doubtful)
        return 'w';
    switch (token.kind) {
    case kvc::TokenKind::Comment:
        return 'c';
    case kvc::TokenKind::DeviceId:
        return 'd';
    case kvc::TokenKind::Arrow:
        return 'a';
    case kvc::TokenKind::Sensor:
        return 's';
    case kvc::TokenKind::Action:
        return 't';
    case kvc::TokenKind::MappingValue:
        return 'm';
    case kvc::TokenKind::Range:
        return 'r';
    }
    return '?';
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: window_classes FILE\n");
        return 2;
    }
    QFile file(QString::fromLocal8Bit(argv[1]));
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot read %s\n", argv[1]);
        return 1;
    }
    // The test files hold line feeds only; the editors split there too.
    QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    // A line feed at the end ends the last line and starts none.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    QTextStream out(stdout);
    for (const QString &line : qAsConst(lines)) {
        // One letter per UTF-16 unit first, then one per character, as the
        // editors count.
        QByteArray units(line.size(), '.');
        for (const kvc::Token &token : kvc::lineTokens(line))
            for (int i = token.start; i < token.start + token.length; ++i)
                units[i] = letter(token);
        QByteArray classes;
        for (int i = 0; i < line.size(); ++i) {
            if (line.at(i).isLowSurrogate() && i > 0 && line.at(i - 1).isHighSurrogate())
                continue;
            classes += units.at(i);
        }
        out << classes << '\n';
    }
    return 0;
}
