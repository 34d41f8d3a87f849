#pragma once

#include <QString>

#include <vector>

namespace kvc {

enum class FindingKind;

// Stable codes for every error and route finding, so that scripts, editors
// and CI annotations can tell them apart without reading the message texts:
// "KVC104". Errors are KVC100-KVC199, route findings KVC200-KVC299. A code
// never changes its meaning once released; a new kind gets a new number.

// The code of one of Verify's error messages ("Error: sensor must be
// valid. In line 3 \"...\""); 0 for a text that is no error message.
int errorCode(const QString &message);
int findingCode(FindingKind kind);
// "KVC" and the number; empty for 0.
QString codeText(int code);

struct CodeExplanation {
    int code;
    const char *explanation; // one line, for kvc(1) and --help
};
// Every code in ascending order.
const std::vector<CodeExplanation> &allCodes();

} // namespace kvc
