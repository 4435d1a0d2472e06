/*
 * Builds the text of a failure and writes it, always as a line on err and, outside the text
 * format, also as a record on out.
 */
#include "zorvictl/failure.h"

#include "contract/hostcodes.h"
#include "zorvictl/record.h"

std::string failureText(const Failure& failure) {
    std::string text = failure.message;
    // With host code 0 and no reason the message stays as it is; each part present adds ": " and
    // its words, code first.
    if (failure.hostCode != 0) text += ": " + describeHostCode(failure.hostCode);
    if (!failure.reason.empty()) text += ": " + failure.reason;
    return text;
}

void printFailure(std::FILE* out, std::FILE* err, OutputFormat format, const std::string& command,
                  const Failure& failure, int exitStatus) {
    printError(out, err, format, command, failureText(failure), failure.hostCode, failure.reason, exitStatus);
}

void printError(std::FILE* out, std::FILE* err, OutputFormat format, const std::string& command,
                const std::string& message, int hostCode, const std::string& reason, int exitStatus) {
    std::fprintf(err, "zorvictl: %s\n", message.c_str());
    std::fflush(err);
    // In the text format the line on err is the whole report.
    if (format == OutputFormat::Text) return;
    Record record("error");
    record.text("command", command);
    if (hostCode != 0) record.integer("host_code", hostCode).text("meaning", hostCodeMeaning(hostCode));
    record.text("reason", reason).text("message", message).integer("exit", exitStatus);
    record.print(out, format);
}
