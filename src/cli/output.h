#pragma once

#include <QString>

#include <cstdio>

// Standard output and standard error of kvc, checked: a write that fails
// (a full disk, a closed pipe) is remembered, so that a command never reports
// success for output that was lost.

// Writes one line (with its line break) to a stream in the locale's encoding.
// Returns false when the stream has failed.
bool writeLine(std::FILE *stream, const QString &line);
// The same for a piece of a line, with no line break added.
bool writeText(std::FILE *stream, const QString &text);

// Text already in the locale's encoding (the bytes of writeText's output),
// written as it is.
bool writeBytes(std::FILE *stream, const char *bytes, std::size_t size);

// Flushes standard output now; false when it has failed.
bool flushOutput();

// True once a write or flush of standard output has failed.
bool outputLost();

// Flushes standard output; when anything written to it was lost, says so on
// standard error and turns `status` into a usage-level failure (2), unless
// the command was ended by a signal (a status of 128 and up).
int finishOutput(int status);

// Lets writes to a closed pipe fail with EPIPE instead of killing kvc.
void ignoreBrokenPipes();
