#pragma once

#include "verifier.h"

#include <QString>

// A configuration file read as the window's Open reads it ("-" is standard
// input) and handed to the verifier as the editor pane would hand it over.
struct LoadedConfiguration {
    bool ok = false;
    QString text;
    QString error;
};
LoadedConfiguration loadConfiguration(const QString &path);

// `kvc check --all`: every faulty line of one file, and with `warnings` the
// route findings, in line order; in the console form between "Parsing..." and,
// when no line is faulty, "Verified... OK.". Returns the exit status.
struct CheckAllOptions {
    bool gnu = false;
    bool warnings = false;
};
int checkEveryProblem(const QString &file, const CheckAllOptions &options);
