#include "characters.h"
#include "document.h"
#include "linesplit.h"
#include "mapping.h"
#include "methods.h"

#include <QJsonArray>

#include <set>
#include <vector>

namespace kvc::lsp {

namespace {

QString trimmedBlanks(QStringView text)
{
    int from = 0;
    int to = int(text.size());
    while (from < to && isBlank(text.at(from).unicode()))
        ++from;
    while (to > from && isBlank(text.at(to - 1).unicode()))
        --to;
    return text.mid(from, to - from).toString();
}

// "# text": one blank after the mark, none at the end; a run of marks (a
// banner) stays as it is written.
QString comment(QStringView afterHash)
{
    const QString text = trimmedBlanks(afterHash);
    if (text.isEmpty())
        return QStringLiteral("#");
    if (text.startsWith(QLatin1Char('#')))
        return QLatin1Char('#') + text;
    return QStringLiteral("# ") + text;
}

// A route line that Verify takes, with its blanks and comment normalised.
// Blanks are only where Verify drops them: around a send line's target list
// and before a comment; a comment may hold anything it held before.
QString routeLine(const QString &line)
{
    const bool sends = line.contains(QLatin1String("->"));
    int hash = -1;
    int colon = -1;
    if (sends) {
        colon = line.lastIndexOf(QLatin1Char(':'));
        hash = line.indexOf(QLatin1Char('#'), colon + 1);
    } else {
        // The action begins after the "@" that follows the sender.
        const int at = line.indexOf(QLatin1Char('@'));
        hash = line.indexOf(QLatin1Char('#'), at + 1);
    }
    const int end = hash >= 0 ? hash : line.size();
    QString out;
    if (sends)
        out = line.left(colon + 1)
              + trimmedBlanks(QStringView(line).mid(colon + 1, end - colon - 1));
    else
        out = trimmedBlanks(QStringView(line).left(end));
    if (hash >= 0)
        out += QLatin1Char(' ') + comment(QStringView(line).mid(hash + 1));
    return out;
}

} // namespace

QString formatted(const QString &text)
{
    // Lines that Verify finds fault with stay as they are written: what the
    // user is typing is no one else's to change.
    std::set<int> faulty;
    ProblemOptions options;
    options.warnings = false;
    options.consoleLines = false;
    for (const Problem &problem : findProblems(editorPlainText(text), options))
        faulty.insert(problem.line);

    struct Line {
        QString text;
        QString lineBreak; // as written after it; empty after the last
        bool empty = false;
    };
    const LineIndex index(text);
    const int count = index.languageLineCount();
    std::vector<Line> lines;
    QString lastBreak;
    for (int line = 1; line <= count; ++line) {
        const int start = index.languageLineStart(line);
        int end = start;
        while (end < text.size() && !isLineBoundary(text.at(end).unicode()))
            ++end;
        const int next = line < count ? index.languageLineStart(line + 1) : text.size();
        const QString content = text.mid(start, end - start);
        Line written{content, text.mid(end, next - end), false};
        if (line == count)
            lastBreak = written.lineBreak;
        if (faulty.count(line) == 0) {
            const QString trimmed = trimmedBlanks(content);
            if (trimmed.isEmpty()) {
                written.text.clear();
                written.empty = true;
            } else if (trimmed.startsWith(QLatin1Char('#'))) {
                written.text = comment(QStringView(trimmed).mid(1));
            } else if (content.contains(QLatin1String("->"))
                       || content.contains(QLatin1String("<-"))) {
                written.text = routeLine(content);
            }
        }
        // No empty line at the start, and one where several stand in a row.
        if (written.empty && (lines.empty() || lines.back().empty))
            continue;
        lines.push_back(std::move(written));
    }
    // None at the end either.
    while (!lines.empty() && lines.back().empty)
        lines.pop_back();
    // A text of blank lines keeps one: an empty text is an error for Verify.
    if (lines.empty() && count > 0)
        return QStringLiteral("\n");
    QString out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
        out += lines[i].text;
        if (i + 1 < lines.size())
            out += lines[i].lineBreak.isEmpty() ? QStringLiteral("\n") : lines[i].lineBreak;
    }
    if (!lines.empty())
        out += lastBreak;
    return out;
}

QJsonValue formatting(Documents &documents, const QJsonObject &params)
{
    OpenDocument &document = openDocument(documents, params);
    const QString &text = document.text();
    const QString result = formatted(text);
    if (result == text)
        return QJsonArray();
    // One edit over what differs, so that the client keeps its marks on the
    // rest.
    int head = 0;
    while (head < text.size() && head < result.size() && text.at(head) == result.at(head))
        ++head;
    int tail = 0;
    while (tail < text.size() - head && tail < result.size() - head
           && text.at(text.size() - 1 - tail) == result.at(result.size() - 1 - tail))
        ++tail;
    const LineIndex &index = document.index();
    return QJsonArray{
        QJsonObject{{QStringLiteral("range"),
                     rangeJson(index.positionOf(head), index.positionOf(text.size() - tail))},
                    {QStringLiteral("newText"), result.mid(head, result.size() - head - tail)}}};
}

} // namespace kvc::lsp
