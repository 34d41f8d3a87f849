/*
 * Turns sensor and action names into numbers by their position in fixed lists. Both lookups go
 * through one linear search, and the lists are built on first use and then shared by reference, so
 * the order of the entries is what defines the numbers.
 */
#include "vocabulary.h"

namespace kvc {

const QStringList &sens()
{
    // Inserting or moving a name renumbers those after it: "t1" is 0, "ax" is 7 and "rz" is 15.
    static const QStringList names{
        QStringLiteral("t1"), QStringLiteral("t2"), QStringLiteral("t3"), QStringLiteral("t4"),
        QStringLiteral("t5"), QStringLiteral("t6"), QStringLiteral("t7"), QStringLiteral("ax"),
        QStringLiteral("ay"), QStringLiteral("az"), QStringLiteral("gx"), QStringLiteral("gy"),
        QStringLiteral("gz"), QStringLiteral("rx"), QStringLiteral("ry"), QStringLiteral("rz"),
    };
    return names;
}

const QStringList &actsEnglish()
{
    static const QStringList names{
        QStringLiteral("Play"),      QStringLiteral("Pause"),     QStringLiteral("Stop"),
        QStringLiteral("Resume"),    QStringLiteral("EQ"),        QStringLiteral("Vol"),
        QStringLiteral("PlayStop"),  QStringLiteral("PlayPause"), QStringLiteral("PlayTouch"),
        QStringLiteral("PlaySweep"), QStringLiteral("Wave1"),     QStringLiteral("Freq1"),
        QStringLiteral("Gain1"),     QStringLiteral("Wave2"),     QStringLiteral("Freq2"),
        QStringLiteral("Gain2"),     QStringLiteral("Wave3"),     QStringLiteral("Freq3"),
        QStringLiteral("Gain3"),     QStringLiteral("GainNoise"),
    };
    return names;
}

const QStringList &actsSpanish()
{
    // "Delay1" shifts the later names by one against the English row: "Onda2" is 14 while "Wave2"
    // is 13.
    static const QStringList names{
        QStringLiteral("Reproducir"),   QStringLiteral("Pausar"),
        QStringLiteral("Detener"),      QStringLiteral("Reanudar"),
        QStringLiteral("EQ"),           QStringLiteral("Vol"),
        QStringLiteral("ReproDetener"), QStringLiteral("ReproReanudar"),
        QStringLiteral("ReproTactil"),  QStringLiteral("ReproBarrido"),
        QStringLiteral("Onda1"),        QStringLiteral("Frec1"),
        QStringLiteral("Vol1"),         QStringLiteral("Delay1"),
        QStringLiteral("Onda2"),        QStringLiteral("Frec2"),
        QStringLiteral("Vol2"),         QStringLiteral("Onda3"),
        QStringLiteral("Frec3"),        QStringLiteral("Vol3"),
        QStringLiteral("VolRuido"),
    };
    return names;
}

namespace {
std::optional<int> indexIn(const QStringList &names, const QString &name)
{
    const int index = names.indexOf(name);
    // indexOf gives -1 for an absent name, which must not pass as a number.
    if (index < 0)
        return std::nullopt;
    return index;
}
} // namespace

std::optional<int> sensorNumber(const QString &name)
{
    return indexIn(sens(), name);
}

std::optional<int> actionNumber(const QString &name)
{
    // Tests whether a number was found, not its value, so "Play" at 0 still counts. "EQ" and "Vol"
    // stand in both rows at 4 and 5, so either row gives the same answer.
    if (auto english = indexIn(actsEnglish(), name))
        return english;
    return indexIn(actsSpanish(), name);
}

} // namespace kvc
