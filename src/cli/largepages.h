#pragma once

// Asks for the heap in large pages (2 MB) from here on, for a command that
// builds tens of megabytes of small pieces (every record, finding and text
// of a large document) and then exits. Each fresh 4 KB page costs a fault,
// and on a million-line document those faults cost more than the work
// itself. Only a hint: where the system gives no large pages, or the C
// library is another, nothing changes.
void preferLargePages();
