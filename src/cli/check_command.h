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
