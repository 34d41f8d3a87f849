#include "terminalprogress.h"

#include <cstdio>

#include <unistd.h>

TerminalProgress::TerminalProgress() : terminal(::isatty(STDERR_FILENO) == 1) {}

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
