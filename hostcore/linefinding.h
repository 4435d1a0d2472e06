#pragma once

// The truth rules our hosts judge the driver's answers by, each written once, over what the
// line watch saw. The driver reads line noise as the number 0 and reports every failed exchange
// as one host code; these say whether a reply was a reading at all, and what went wrong on the
// line when an operation failed, in the words every front end shows (zorvictl prints them, the
// INDI driver puts them into its messages, the Alpaca server numbers them by their kind).

#include <cstddef>
#include <string>
#include <string_view>

class LineWatch;

// True when the whole reply is one decimal number ("2.31", "-4", " 12 "), as the unit answers each
// of its queries. The driver reads whatever a reply begins with, and line noise as 0; a line that
// merely begins with digits may be the tail of someone else's text (a GPS receiver's sentence).
bool isNumber(std::string_view reply);

// True when the latest exchange of `verb` began after `mark` (a LineWatch::exchanges() taken
// before the operation) and the unit answered it with a whole line that holds a number: only
// then is what the driver read from it a reading.
bool answeredWithNumber(const LineWatch& line, std::string_view verb, std::size_t mark);

// The unit's reply as a user can read it in a message: control bytes and noise shown as "?".
std::string printable(std::string_view reply);

// The serial port's own words for one of its result codes ("the device went away").
std::string portErrorWords(int code);

// What the line showed of the exchanges after a mark, once an operation there failed.
struct LineFinding {
    enum class Kind {
        Nothing,     // no exchange after the mark: the line cannot tell (held back, or nothing sent)
        PortFailed,  // the serial port failed during the exchange
        Silent,      // the unit did not answer
        CutOff,      // the unit's answer never ended
        Refused,     // a command answered with something other than its acknowledgement
        TestFailed,  // the unit answered, but the driver's test of its answers failed
        NoNumber,    // the unit answered a query with a line that holds no number (line noise)
    };
    Kind kind = Kind::Nothing;
    std::string command;  // the exchange the finding is about
    int portError = 0;    // for PortFailed
    // `the unit did not answer "MSTATE"`, `the unit's answer to "PARK ?" was cut off`,
    // `the unit answered, but the driver's test of its answers failed`, `the serial port failed
    // at "GO 90.0": the device went away`; empty for Nothing.
    std::string words;

    bool found() const { return kind != Kind::Nothing; }
};

// Which kind of operation failed: a command the unit acknowledges (a start), or a test that
// judges the unit's answers (a completion poll, a read).
enum class FailedOperation {
    Command,
    Test,
};

// What the line showed of the last exchange after `mark`, for an operation that failed.
LineFinding findAfter(const LineWatch& line, std::size_t mark, FailedOperation operation);

// What the line showed of the query `verb` after `mark`, when its answer was to be a number and
// answeredWithNumber() said it was none: not sent, the port failed, no answer, cut off, or a
// line without a number.
LineFinding findNumberMissing(const LineWatch& line, std::string_view verb, std::size_t mark);
