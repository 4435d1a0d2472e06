/*
 * Turns the exchanges recorded by a LineWatch into verdicts and user-facing sentences. Callers
 * take a mark from exchanges() before an operation and pass it in afterwards, and an exchange
 * numbered at or below that mark is treated as old news. Both finders first rule out an exchange
 * that broke on the line, and judge the reply's content only when it was whole. Nothing here keeps
 * state between calls.
 */
#include "hostcore/linefinding.h"

#include <cctype>

#include "contract/coderanges.h"
#include "contract/serialcodes.h"
#include "hostcore/linewatch.h"

// Scans once after trimming blanks at both ends. " +2.5 " loses its blanks and sign, then passes
// on its digits and single point. "1.2.3" stops at the second point, "- 4" at the inner blank, and
// "", "-" and "." end without a digit, so all are false.
bool isNumber(std::string_view reply) {
    const auto blank = [](char c) { return c == ' ' || c == '\t'; };
    std::size_t i = 0;
    std::size_t end = reply.size();
    while (i < end && blank(reply[i])) ++i;
    while (end > i && blank(reply[end - 1])) --end;
    if (i < end && (reply[i] == '+' || reply[i] == '-')) ++i;
    bool digits = false;
    bool point = false;
    for (; i < end; ++i) {
        // The cast matters: std::isdigit is undefined for a negative char, which a noise byte can
        // be.
        if (std::isdigit(static_cast<unsigned char>(reply[i]))) {
            digits = true;
        } else if (reply[i] == '.' && !point) {
            point = true;
        } else {
            return false;
        }
    }
    return digits;
}

bool answeredWithNumber(const LineWatch& line, std::string_view verb, std::size_t mark) {
    const LineWatch::Exchange* exchange = line.last(verb);
    return exchange != nullptr && exchange->number > mark && exchange->answered && isNumber(exchange->reply);
}

std::string printable(std::string_view reply) {
    std::string text;
    for (char c : reply) text += (c >= 0x20 && c < 0x7f) ? c : '?';
    return text;
}

std::string portErrorWords(int code) {
    if (CodeRange::serialService(code)) return SerialCodes::describe(code);
    return "serial port error " + std::to_string(code);
}

namespace {

// The failures every exchange can show, whatever it was for; false when it was answered whole.
bool findBrokenExchange(const LineWatch::Exchange& last, LineFinding& finding) {
    finding.command = last.command;
    const std::string quoted = "\"" + last.command + "\"";
    // The order decides the verdict: a port error outranks silence and a cut-off reply, but a
    // reply closed by its CR counts as whole even if an error was noted.
    if (last.portError != 0 && !last.answered) {
        finding.kind = LineFinding::Kind::PortFailed;
        finding.portError = last.portError;
        finding.words = "the serial port failed at " + quoted + ": " + portErrorWords(last.portError);
    } else if (!last.answered && last.reply.empty()) {
        finding.kind = LineFinding::Kind::Silent;
        finding.words = "the unit did not answer " + quoted;
    } else if (!last.answered) {
        finding.kind = LineFinding::Kind::CutOff;
        finding.words = "the unit's answer to " + quoted + " was cut off";
    } else {
        return false;
    }
    return true;
}

}  // namespace

LineFinding findAfter(const LineWatch& line, std::size_t mark, FailedOperation operation) {
    LineFinding finding;
    const LineWatch::Exchange* last = line.latest();
    // Short-circuiting leaves the finding at Nothing for a missing or old exchange; otherwise the
    // helper fills it in.
    if (last == nullptr || last->number <= mark || findBrokenExchange(*last, finding)) return finding;
    if (operation == FailedOperation::Command) {
        finding.kind = LineFinding::Kind::Refused;
        finding.words = "the unit refused \"" + last->command + "\" (it answered \"" + printable(last->reply) + "\")";
    } else {
        finding.kind = LineFinding::Kind::TestFailed;
        finding.words = "the unit answered, but the driver's test of its answers failed";
    }
    return finding;
}

LineFinding findNumberMissing(const LineWatch& line, std::string_view verb, std::size_t mark) {
    LineFinding finding;
    const LineWatch::Exchange* query = line.last(verb);
    if (query == nullptr || query->number <= mark || findBrokenExchange(*query, finding)) return finding;
    // A fresh finding is returned because the helper has already stored the command in this one.
    if (isNumber(query->reply)) return LineFinding{};
    finding.kind = LineFinding::Kind::NoNumber;
    finding.words =
        "the unit answered \"" + query->command + "\" with \"" + printable(query->reply) + "\", which holds no number";
    return finding;
}
