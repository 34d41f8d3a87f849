#pragma once

namespace kvc {

// Blocks the calling thread for at least `seconds`, measured on the
// monotonic clock, so that a signal or a clock change neither cuts the pause
// short nor stretches it.
void pauseFor(double seconds);

// The same pause for a program with an event loop: waits in a local event
// loop, so that the program repaints and handles input meanwhile, and returns
// no earlier than `seconds` after it was called. A modal dialog opened during
// the wait holds it until the dialog closes.
void pauseProcessingEvents(double seconds);

// The monotonic clock, in seconds.
double monotonicSeconds();

} // namespace kvc
