/*
 * Joins the parts of a failure into one line and reports it: the line goes to err in every format,
 * and in the formats other than text an "error" record follows on out.
 */
#include "failure.h"

#include "hostcodes.h"
#include "record.h"

std::string failureText(const Failure& failure) {
    std::string text = failure.message;
    if (failure.hostCode != 0) text += ": " + describeHostCode(failure.hostCode);
    if (!failure.reason.empty()) text += ": " + failure.reason;
    return text;
}

void printFailure(std::FILE* out, std::FILE* err, OutputFormat format, const std::string& command,
                  const Failure& failure, int exitStatus) {
    const std::string text = failureText(failure);
    std::fprintf(err, "zorvictl: %s\n", text.c_str());
    std::fflush(err);
    if (format == OutputFormat::Text) return;
    Record record("error");
    record.text("command", command);
    // Left out when zero, whereas reason is written even when empty.
    if (failure.hostCode != 0)
        record.integer("host_code", failure.hostCode).text("meaning", hostCodeMeaning(failure.hostCode));
    record.text("reason", failure.reason).text("message", text).integer("exit", exitStatus);
    record.print(out, format);
}
