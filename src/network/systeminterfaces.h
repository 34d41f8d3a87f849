#pragma once

#include "discovery.h"

namespace kvc {

// Asks the system for its interfaces and their IPv4 addresses, in the
// system's order. A query that fails gives fewer interfaces or none; it never
// throws, so the window always comes up.
InterfaceList systemInterfaces();

} // namespace kvc
