#include "terminalprogress.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <unistd.h>

namespace {

// A line that rewrites itself needs a terminal that understands "\r" and
// the erase sequence; a dumb one (Emacs' shell, some CI logs) shows the
// sequences as text.
bool rewritableTerminal()
{
    if (::isatty(STDERR_FILENO) != 1)
        return false;
    const char *term = std::getenv("TERM");
    return term && *term && std::strcmp(term, "dumb") != 0;
}

} // namespace

TerminalProgress::TerminalProgress() : terminal(rewritableTerminal()) {}

void TerminalProgress::show(const QString &newText)
{
    text = newText;
    redraw();
}

void TerminalProgress::hide()
{
    if (!terminal || !shown)
        return;
    // Back to the line's start and erase it.
    std::fputs("\r\x1b[K", stderr);
    shown = false;
}

void TerminalProgress::redraw()
{
    if (!terminal || text.isEmpty())
        return;
    std::fputs(("\r" + text.toLocal8Bit() + "\x1b[K").constData(), stderr);
    shown = true;
}
