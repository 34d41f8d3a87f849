#pragma once

#include <QString>

// The upload's progress as one line on standard error that rewrites itself,
// only when standard error is a terminal that is not dumb (TERM unset or
// "dumb"); otherwise it writes nothing.
class TerminalProgress
{
public:
    TerminalProgress();

    void show(const QString &text);
    // Takes the line away, before other output or at the end.
    void hide();
    // Puts the last text back after hide().
    void redraw();

private:
    bool terminal = false;
    bool shown = false;
    QString text;
};
