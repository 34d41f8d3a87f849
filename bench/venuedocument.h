#pragma once

// Realistic venue documents from bench/venue.py, beside the uniform shapes
// of benchlines.h: what installers write (2-60 devices, sends to ID ranges,
// one to three sensors, mappings, comments, blank lines), with a share of
// faulty lines. The same lines, devices, share and seed give the same text.

#include <QByteArray>
#include <QProcess>
#include <QStringList>

#include <cstdio>
#include <cstdlib>

inline QByteArray venueDocument(int lines, int devices, double faults, int seed = 1)
{
    QProcess python;
    python.start(QStringLiteral("python3"),
                 {QStringLiteral(VENUE_PY), QString::number(lines), QStringLiteral("--devices"),
                  QString::number(devices), QStringLiteral("--faults"), QString::number(faults),
                  QStringLiteral("--seed"), QString::number(seed)});
    if (!python.waitForFinished(600000) || python.exitCode() != 0) {
        std::fprintf(stderr, "bench/venue.py failed: %s\n",
                     python.readAllStandardError().constData());
        std::exit(1);
    }
    return python.readAllStandardOutput();
}
