#pragma once

#include <QString>
#include <QVector>

namespace kvc {

// The parts of one configuration line that the editor colours. The reading
// follows the verifier's (where a route line's parts begin and end) but never
// fails: a line being typed still shows what it has so far.
enum class TokenKind {
    Comment,      // a comment line, or the comment that ends a route line
    DeviceId,     // the device ID opening a route line, a receive line's sender ID
    Arrow,        // "->" or "<-"
    Sensor,       // an item of a sensor list, a receive line's sensor
    Action,       // a receive line's action
    MappingValue, // a number inside a receive line's mapping brackets
    Range,        // an item of a send line's target list: an ID or a range
};

struct Token {
    int start = 0; // index into the line (UTF-16 code units, as QString counts)
    int length = 0;
    TokenKind kind = TokenKind::Comment;
    // For sensors and actions: whether the name is in the vocabulary. For
    // numbers: whether Verify takes the value there (a target or receiving
    // device 2-254, a mapping value 0-127), and for a target list's item
    // whether Verify reads it at all.
    bool known = true;
    // A number that Verify takes although it names no device: a sending
    // device, or a receive line's sender, outside 2-254.
    bool doubtful = false;

    bool operator==(const Token &other) const
    {
        return start == other.start && length == other.length && kind == other.kind
               && known == other.known && doubtful == other.doubtful;
    }
};

// The tokens of one line (without its line break), left to right.
QVector<Token> lineTokens(const QString &line);

} // namespace kvc
