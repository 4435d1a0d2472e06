#include "failure.h"

#include "hostcodes.h"
#include "record.h"

std::string failureText(const Failure& failure) {
    std::string text = failure.message;
    if (failure.hostCode != 0) text += ": " + describeHostCode(failure.hostCode);
    if (!failure.reason.empty()) text += ": " + failure.reason;
    return text;
}

void printFailure(std::FILE* err, OutputFormat format, const Failure& failure) {
    if (format == OutputFormat::Text) {
        std::fprintf(err, "zorvictl: %s\n", failureText(failure).c_str());
        std::fflush(err);
        return;
    }
    Record record("error");
    record.text("message", failure.message);
    if (failure.hostCode != 0)
        record.integer("code", failure.hostCode).text("meaning", hostCodeMeaning(failure.hostCode));
    if (!failure.reason.empty()) record.text("reason", failure.reason);
    record.print(err, format);
}
