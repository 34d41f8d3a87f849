#include "errormessage.h"

#include <QRegularExpression>

namespace kvc {

namespace {
const QString ErrorPrefix = QStringLiteral("Error: ");
}

int messageLine(const QString &message)
{
    // The fixed texts end in "In line " or "in line " (one of them with a
    // second blank); the first such place is the fixed text's, whatever the
    // quoted line holds.
    static const QRegularExpression place(QStringLiteral("^Error: .*?[Ii]n line  ?(\\d+) \""));
    const QRegularExpressionMatch match = place.match(message);
    if (!match.hasMatch())
        return 0;
    bool ok = false;
    const int line = match.captured(1).toInt(&ok);
    return ok ? line : 0;
}

QString errorReason(const QString &message)
{
    if (!message.startsWith(ErrorPrefix))
        return QString();
    static const QRegularExpression withLine(
        QStringLiteral("^Error: (.*?)(?:\\. In line | in line )"));
    const QRegularExpressionMatch match = withLine.match(message);
    if (match.hasMatch())
        return match.captured(1);
    QString reason = message.mid(ErrorPrefix.size());
    if (reason.endsWith(QLatin1Char('.')))
        reason.chop(1);
    return reason.trimmed();
}

} // namespace kvc
