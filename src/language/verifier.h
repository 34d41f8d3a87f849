#pragma once

#include "characters.h"
#include "records.h"

#include <QString>
#include <QStringList>
#include <QStringView>

#include <cstdint>

namespace kvc {

// What kind of piece a faulty line's span holds, for the places that offer
// a better name or colour a number.
enum class FaultKind : std::uint8_t {
    Other,
    UnknownSensor, // a name where a sensor name belongs
    UnknownAction, // a name where an action name belongs
    OutOfRange,    // a number outside its field's range
};

// One faulty line, as a run that goes on after errors finds it.
struct LineError {
    int line = 0;    // counted from 1; 0 for the text as a whole (an empty text)
    QString message; // what Verify would print for this line alone
    int column = 0;  // the offending piece: its start in the line (UTF-16 units)
    int length = 0;  // and its length; 0 when it is not known
    FaultKind kind = FaultKind::Other;
    QString piece; // an unknown name's text, which may have a better one; empty otherwise
};

struct Verification {
    bool error = false;
    SendTable send;
    ReceiveTable receive;
    DeviceList keylist;
    // What Verify writes to the console, one entry per line: "Parsing..."
    // then either the error message or "Verified... OK.".
    QStringList console;
    // The line, counted from 1 as in the messages, where the error was found;
    // 0 when there is no error or it belongs to no line (an empty text).
    // Set for every line error, the "maximum 3 ID ranges" one included,
    // whose message names the device instead.
    int errorLine = 0;
    // The line (counted from 1) that each record comes from, parallel to
    // send and receive: sendLines[d][i] is the line of send[d][i]. A side
    // table for views that point back into the text; Verify shows nothing
    // of it.
    std::map<int, std::vector<int>> sendLines;
    std::map<int, std::vector<int>> receiveLines;
    // With Keep::LineRecords instead of the tables above: every record with
    // its line, in line order.
    std::vector<LineRecord> records;
    // With Keep::LineRecords and TextVerifier::gatherTables: what the
    // warnings of the records need, gathered as they were kept.
    RecordTables tables;
    // Every faulty line in order, for a run that goes on after errors; the
    // first is the one the console names. The tables then hold the records
    // of the lines without errors.
    std::vector<LineError> errors;
};

// Checks a configuration text and builds its tables. The first error ends
// the run; with error set the tables are incomplete and must not be used.
Verification verifyText(const QString &text);

// The same check for a text given piece by piece, cut anywhere (a line, or a
// CR LF, may straddle two pieces): after the last piece, finish() gives what
// verifyText gives for the whole. Only the current line is held, so a text
// read from a file never has to be held whole.
class TextVerifier
{
public:
    // What a run gives besides its console lines and error line: the tables
    // with or without their line numbers, or nothing for a caller that only
    // wants the verdict. Building the tables of a large text costs more than
    // checking it, mostly in fresh memory; LineRecords keeps the records and
    // their lines in a fraction of that, in line order (Verification::records,
    // and no tables).
    enum class Keep { VerdictOnly, Tables, TablesAndLines, LineRecords };

    // A line without surrogates is checked on its UTF-16 units in place;
    // `inPlace` false decodes every line to code points first, the way a
    // line with surrogate pairs is always checked. Both give the same
    // results; the choice is there so that tests can hold them side by side.
    explicit TextVerifier(Keep keep = Keep::TablesAndLines, bool inPlace = true)
        : keep(keep), inPlace(inPlace)
    {
    }
    // Goes on after an error and lists every faulty line in `errors`; the
    // console and errorLine still name the first one only.
    void goOnAfterErrors() { everyError = true; }
    // With Keep::LineRecords: gathers Verification::tables as the records
    // are kept, for a caller that writes their warnings.
    void gatherTables() { gathering = true; }

    // About how many characters the whole text holds (a file's size), so
    // that room for its records is made once instead of growing a piece at
    // a time; only a hint.
    void expect(std::size_t characters);

    void add(QStringView piece);
    Verification finish();

private:
    void checkOneLine(QStringView line);

    Verification result;
    CodePoints points;
    std::vector<bool> scratch;
    QString partial;   // the line begun in an earlier piece
    QString lastPiece; // the last unknown name, which the next may repeat
    int number = 0;
    bool any = false;
    bool afterCr = false;
    bool stopped = false;
    Keep keep = Keep::TablesAndLines;
    bool inPlace = true;
    bool lineHasSurrogates = false; // in the current line so far
    bool everyError = false;
    bool gathering = false;
};

} // namespace kvc
