/*
 * Maps error messages and route findings to fixed numbers and lists what each number means. Errors
 * arrive as finished text and are recognised by how they begin, while findings arrive as an enum
 * and go through a switch; both give 0 when nothing matches, which codeText turns into an empty
 * string. The explanations are a separate list that neither lookup consults, so a new code has to
 * be entered in both places.
 */
#include "codes.h"

#include "routes.h"

#include <QLatin1String>

namespace kvc {

namespace {

// The errors by the start of their message; the longer of two texts with a
// common start comes first ("In line  " with two blanks is the empty sensor).
struct ErrorText {
    const char *start;
    int code;
};
const ErrorText ErrorTexts[] = {
    {"Error: empty file.", 100},
    {"Error: syntax error in line ", 101},
    {"Error: Send ID must be a number. In line ", 102},
    {"Error: IP must be between 2-254. In line ", 103},
    {"Error: sensor must be valid. In line  ", 107},
    {"Error: sensor must be valid. In line ", 104},
    {"Error: action must be valid. In line ", 105},
    {"Error: sensor list cannot be empty in line ", 106},
    {"Error: Receive ID must be a number. In line ", 108},
    {"Error: Receive ID must be between 2-254. In line ", 109},
    {"Error: action cannot be empty in line ", 110},
    {"Error: map value must be between 0-127. In line ", 111},
    {"Error: maximum 3 ID ranges for ", 112},
};

} // namespace

int errorCode(const QString &message)
{
    for (const ErrorText &text : ErrorTexts) {
        if (message.startsWith(QLatin1String(text.start)))
            return text.code;
    }
    return 0;
}

int findingCode(FindingKind kind)
{
    // Without a default case a compiler can warn about a FindingKind that has no number yet.
    switch (kind) {
    case FindingKind::SenderOutOfRange:
        return 201;
    case FindingKind::NeverProgrammed:
        return 202;
    case FindingKind::NeverFires:
        return 203;
    case FindingKind::NotHandled:
        return 204;
    case FindingKind::DuplicateReceive:
        return 205;
    case FindingKind::EmptyRange:
        return 206;
    }
    return 0;
}

QString codeText(int code)
{
    return code > 0 ? QStringLiteral("KVC") + QString::number(code) : QString();
}

const std::vector<CodeExplanation> &allCodes()
{
    // Built once, on the first call, and kept until the program ends, so the returned reference
    // stays valid. Nothing sorts the list: a new entry must be put in at its ascending place.
    static const std::vector<CodeExplanation> codes = {
        {100, "empty file: the text holds no character at all"},
        {101, "syntax error: a line of one word, or a range whose ends are not numbers"},
        {102, "Send ID must be a number: no number before ->, or no colon after the sensors"},
        {103, "IP must be between 2-254: a target device of a send line is outside 2-254"},
        {104, "sensor must be valid: a name where a sensor belongs is no sensor name"},
        {105, "action must be valid: a name where an action belongs is no action name"},
        {106, "sensor list cannot be empty: a send line names no sensor"},
        {107, "sensor must be valid: a receive line names no sensor"},
        {108, "Receive ID must be a number: a receiver or a send line's target is no number"},
        {109, "Receive ID must be between 2-254: a receiving device is outside 2-254"},
        {110, "action cannot be empty: a receive line names no action after @"},
        {111, "map value must be between 0-127: a mapping value is outside 0-127"},
        {112, "maximum 3 ID ranges: a send line names more than three targets or ranges"},
        {201, "sender outside 2-254: Upload passes over the device's send lines (warning)"},
        {202, "never programmed: a target device has no line of its own (warning)"},
        {203, "never fires: no send line sends the receive line's sensor to it (warning)"},
        {204, "not handled: a device is sent a sensor it has no receive line for (warning)"},
        {205, "duplicate: two receive lines of one device for one sensor and sender (warning)"},
        {206, "empty range: a range written backwards (9-5) names no device (warning)"},
    };
    return codes;
}

} // namespace kvc
