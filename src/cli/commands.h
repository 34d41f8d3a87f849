#pragma once

#include <QStringList>

// Subcommands of kvc. Each takes the arguments after its own name and
// returns the process exit status.
int runCheck(const QStringList &args);
int runPlan(const QStringList &args);
int runUpload(const QStringList &args);
int runRoutes(const QStringList &args);
int runListen(const QStringList &args);
int runLsp(const QStringList &args);
int runReach(const QStringList &args);

// Exit statuses shared by the subcommands.
enum ExitStatus { ExitOk = 0, ExitConfigError = 1, ExitUsage = 2, ExitUnreached = 3 };
