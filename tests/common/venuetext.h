/*
 * Builds the text line by line from one seeded random engine. Each pass draws a kind from 0 to 99
 * that selects a blank or comment, a repeat, a send or a receive, and a last draw may replace the
 * result with a faulty line. All draws share the engine, so adding, removing or reordering one
 * changes the text that follows for a given seed.
 */
#pragma once

// Venue-like configuration texts for tests: what installers write (sends to
// ID ranges, one to three sensors, receives with mappings, comments, blank
// lines, lines written again further down), with a share of lines that earn
// findings (targets no line programs, backward ranges, senders outside
// 2-254, receives nobody feeds) and, when asked, a share of faulty lines.
// The same arguments give the same text.

#include <QString>
#include <QStringList>

#include <algorithm>
#include <random>

// `devices` must be at least 1, or device() draws from an empty range, and at most 253 to keep IDs
// within 254. Zero lines give an empty text.
inline QString venueText(int lines, int devices, double faults, unsigned seed)
{
    static const char *const Sensors[] = {"t1", "t2", "t3", "t4", "t5", "t6", "t7", "ax",
                                          "ay", "az", "gx", "gy", "gz", "rx", "ry", "rz"};
    static const char *const Actions[] = {"Play", "Stop", "Vol", "Wave1", "Frec2", "PlayTouch"};
    // Two of the five entries are empty, so about 40% of receives carry no mapping.
    static const char *const Mappings[] = {"", "", "[10]", "[0,127]", "[3,90]"};
    std::mt19937 random(seed);
    const auto pick = [&random](int from, int to) {
        return std::uniform_int_distribution<int>(from, to)(random);
    };
    const auto chance = [&random](double share) {
        return std::uniform_real_distribution<double>(0, 1)(random) < share;
    };
    // IDs start at 2: ten devices give 2 to 11.
    const auto device = [&] { return 2 + pick(0, devices - 1); };
    QStringList written;
    QString text;
    for (int line = 0; line < lines; ++line) {
        QString made;
        // Shares: 5% blank or comment, 7% repeats, 43% sends, 45% receives. While nothing can be
        // repeated yet, kinds 5 to 11 become sends.
        const int kind = pick(0, 99);
        if (kind < 5) {
            made = chance(0.5) ? QString() : QStringLiteral("# room %1").arg(pick(1, 30));
        } else if (kind < 12 && !written.isEmpty()) {
            made = written[pick(0, written.size() - 1)]; // written again
        } else if (kind < 55) {
            QStringList sensors;
            for (int s = pick(1, 3); s > 0; --s)
                sensors << QLatin1String(Sensors[pick(0, 15)]);
            QStringList ranges;
            for (int r = pick(1, 3); r > 0; --r) {
                const int from = device();
                // Half single IDs, 40% ranges, 5% each for the two odd shapes. The cap at 254 can
                // undo the oddity: from 254, the backward range becomes "254-254".
                const int shape = pick(0, 19);
                if (shape < 10)
                    ranges << QString::number(from);
                else if (shape < 18)
                    ranges << QStringLiteral("%1-%2").arg(from).arg(
                        std::min(254, from + pick(0, 12)));
                else if (shape == 18)
                    ranges << QStringLiteral("%1-%2")
                                  .arg(std::min(254, from + 3))
                                  .arg(from); // backward
                else
                    ranges << QString::number(
                        std::min(254, devices + 2 + pick(0, 5))); // never programmed
            }
            const int sender = chance(0.01) ? (chance(0.5) ? 0 : 999) : device();
            made = QStringLiteral("%1->%2:%3")
                       .arg(sender)
                       .arg(sensors.join(QLatin1Char(',')), ranges.join(QLatin1Char(',')));
            if (chance(0.2))
                made += QStringLiteral(" # to the lights");
            written << made;
        } else {
            made = QStringLiteral("%1<-%2:%3@%4%5")
                       .arg(device())
                       .arg(QLatin1String(Sensors[pick(0, 15)]))
                       .arg(device())
                       .arg(QLatin1String(Actions[pick(0, 5)]),
                            QLatin1String(Mappings[pick(0, 4)]));
            if (chance(0.2))
                made += QStringLiteral(" # fade");
            written << made;
        }
        // Testing `faults` first means that zero draws nothing from the engine. `written` keeps
        // the line as it was before, so repeats do not copy faults.
        if (faults > 0 && chance(faults)) {
            const int fault = pick(0, 2);
            // An unknown sensor t9, an action in the wrong case, or a target from 255 to 264.
            made = fault == 0   ? QStringLiteral("%1->t9:%2").arg(device()).arg(device())
                   : fault == 1 ? QStringLiteral("%1<-t1:%2@play").arg(device()).arg(device())
                                : QStringLiteral("%1->t1:%2").arg(device()).arg(255 + pick(0, 9));
        }
        text += made + QLatin1Char('\n');
    }
    return text;
}
