/*
 * Ends at once with the status parse gives when that is 0 or more, and refuses positional
 * arguments. Otherwise the language server takes over standard input and output until it ends, and
 * its result becomes the exit status.
 */
#include "commandline.h"
#include "commands.h"
#include "stdiotransport.h"

int runLsp(const QStringList &args)
{
    CommandLine commandLine(QStringLiteral("lsp"), QStringLiteral("lsp"),
                            QStringLiteral(
                                "Runs a language server for .kvc documents on standard "
                                "input and output (the Language Server Protocol), for "
                                "editors that speak it: live errors and route findings, "
                                "completion, explanations on hover, the devices as "
                                "symbols, definitions and references, and quick fixes."));
    if (const int status = commandLine.parse(args); status >= 0)
        return status;
    // Checked before the server starts, so a stray file name fails visibly.
    if (!commandLine.parser.positionalArguments().isEmpty())
        return commandLine.fail(QStringLiteral("lsp takes no arguments"));
    return kvc::lsp::runStdioServer();
}
