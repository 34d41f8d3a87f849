#pragma once

namespace kvc {

// Lets the process keep the memory that checking a large document works in.
// A check of a million lines works in some 40 MB of tables that live only
// while it runs. Given back to the system after each check, they are
// mapped afresh by the next, and touching fresh pages costs more than the
// check itself; the live check and the language server check on every
// pause in typing. Taken from the heap and kept there, the memory of one
// check serves the next. Called once, first thing in main.
void keepWorkingMemory();

} // namespace kvc
