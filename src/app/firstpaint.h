#pragma once

#include <functional>

class QWidget;

// Runs `then` from the event loop once `window` has been shown on the screen
// and drawn there, so that what follows (reading a large document named on
// the command line) happens under a painted window and not a black one. A
// window that is never exposed (started minimized, say) does not hold the
// work back for more than a second.
void afterFirstPaint(QWidget *window, std::function<void()> then);
