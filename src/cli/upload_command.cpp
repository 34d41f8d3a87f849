#include "commands.h"

// Placeholder until the upload commands land.
int runPlan(const QStringList &)
{
    writeLine(stderr, QStringLiteral("kvc plan: not available yet"));
    return ExitUsage;
}

int runUpload(const QStringList &)
{
    writeLine(stderr, QStringLiteral("kvc upload: not available yet"));
    return ExitUsage;
}
