#include "suggest.h"

#include "vocabulary.h"

#include <QStringList>

#include <algorithm>
#include <vector>

namespace kvc {

namespace {

// The names of a kind in vocabulary order, each once ("EQ" and "Vol" stand
// in both action rows).
const QStringList &namesOf(NameKind kind)
{
    static const QStringList actions = [] {
        QStringList names = actsEnglish();
        for (const QString &name : actsSpanish()) {
            if (!names.contains(name))
                names << name;
        }
        return names;
    }();
    return kind == NameKind::Sensor ? sens() : actions;
}

} // namespace

int editDistance(const QString &a, const QString &b)
{
    // Optimal string alignment: Levenshtein with swaps of neighbours, on
    // three rows.
    const int n = a.size();
    const int m = b.size();
    std::vector<int> before(std::size_t(m) + 1), previous(std::size_t(m) + 1),
        current(std::size_t(m) + 1);
    for (int j = 0; j <= m; ++j)
        previous[std::size_t(j)] = j;
    for (int i = 1; i <= n; ++i) {
        current[0] = i;
        for (int j = 1; j <= m; ++j) {
            const int cost = a.at(i - 1) == b.at(j - 1) ? 0 : 1;
            int best = std::min({previous[std::size_t(j)] + 1, current[std::size_t(j) - 1] + 1,
                                 previous[std::size_t(j) - 1] + cost});
            if (i > 1 && j > 1 && a.at(i - 1) == b.at(j - 2) && a.at(i - 2) == b.at(j - 1))
                best = std::min(best, before[std::size_t(j) - 2] + 1);
            current[std::size_t(j)] = best;
        }
        std::swap(before, previous);
        std::swap(previous, current);
    }
    return previous[std::size_t(m)];
}

QString nearestName(const QString &name, NameKind kind)
{
    const QStringList &names = namesOf(kind);
    if (names.contains(name))
        return QString();
    const QString trimmed = name.trimmed();
    for (const QString &candidate : names) {
        if (candidate.compare(trimmed, Qt::CaseInsensitive) == 0)
            return candidate;
    }
    // A name far longer than any in the vocabulary is no slip; measuring it
    // would only cost time.
    if (trimmed.isEmpty() || trimmed.size() > 32)
        return QString();
    const int allowed = trimmed.size() <= 4 ? 1 : 2;
    QString best;
    int bestDistance = allowed + 1;
    for (const QString &candidate : names) {
        const int distance = editDistance(trimmed, candidate);
        if (distance < bestDistance) {
            best = candidate;
            bestDistance = distance;
        }
    }
    return best;
}

} // namespace kvc
