#pragma once

namespace kvc {

// Blocks the calling thread for at least `seconds`, measured on the
// monotonic clock, so that a signal or a clock change neither cuts the pause
// short nor stretches it.
void pauseFor(double seconds);

} // namespace kvc
