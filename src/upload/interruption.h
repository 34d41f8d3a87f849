#pragma once

#include <QString>

// How `kvc upload` and the window's upload process are stopped from outside.
// SIGINT, SIGTERM, SIGHUP and every other signal that would end the process
// (SIGQUIT, SIGUSR1, SIGALRM, the real-time signals, ...) ask the upload to
// stop once the devices in progress have their whole sequence; in kvc a
// second SIGINT stops it at once. Faults of the program itself, its own
// abort(), and the SIGPIPE or SIGXFSZ the kernel sends for its own writes
// keep their usual effect. In kvc, standard output going away (see
// outputLost()) asks the same as the first signal.
namespace interruption {

// Catches those signals from now on.
void install();

// The first of the signals that arrived, 0 while none has.
int firstSignal();

// True once a SIGINT came after an earlier signal.
bool stopNow();

// "SIGINT" and the like.
QString signalName(int signal);

// Blocks until the monotonic clock (kvc::monotonicSeconds) reaches
// `deadline`, or until stopNow(). Other signals do not end the wait.
void waitUntil(double deadline);

} // namespace interruption
