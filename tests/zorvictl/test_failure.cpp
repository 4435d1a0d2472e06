// How zorvictl words a failure: the host code with its meaning and the system's reason, the
// codes the driver passes through from its services, and the same as a record for scripts.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <string>

#include "contract/dialogcodes.h"
#include "contract/hostcodes.h"
#include "host/hostresultcodes.h"
#include "hostkit/posixserialport.h"
#include "tests/zorvictl/e2ehost.h"
#include "zorvictl/dialogcommand.h"
#include "zorvictl/failure.h"

namespace {

// What a script reads on the output: the record; in text, the line for the person.
std::string printed(OutputFormat format, const Failure& failure) {
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    printFailure(out, err, format, "status", failure, 1);
    const std::string line = finalContents(err);
    const std::string record = finalContents(out);
    EXPECT_EQ(line.rfind("zorvictl: " + failureText(failure) + "\n", 0), 0u) << "always a line on stderr";
    return format == OutputFormat::Text ? line : record;
}

const Failure busyPort{"link to /dev/ttyUSB0 failed", HostResult::PortOpenFailed,
                       "port busy: in use by another program"};

TEST(Failure, TextNamesTheHostCodeItsMeaningAndTheReason) {
    EXPECT_EQ(printed(OutputFormat::Text, busyPort),
              "zorvictl: link to /dev/ttyUSB0 failed: host code 200: the serial port cannot be opened: port busy: in "
              "use by another program\n");
    EXPECT_EQ(printed(OutputFormat::Text, {"no command given", 0, {}}), "zorvictl: no command given\n");
}

TEST(Failure, JsonAndKvCarryTheSameFields) {
    const nlohmann::json record = nlohmann::json::parse(printed(OutputFormat::Json, busyPort));
    EXPECT_EQ(record["kind"], "error");
    EXPECT_EQ(record["command"], "status");
    EXPECT_EQ(record["message"], failureText(busyPort));
    EXPECT_EQ(record["host_code"], 200);
    EXPECT_EQ(record["exit"], 1);
    EXPECT_EQ(record["meaning"], "the serial port cannot be opened");
    EXPECT_EQ(record["reason"], "port busy: in use by another program");
    const std::string kv = printed(OutputFormat::Kv, busyPort);
    EXPECT_NE(kv.find("error.host_code=200\n"), std::string::npos) << kv;
    EXPECT_NE(kv.find("error.reason=port busy: in use by another program\n"), std::string::npos) << kv;
    // Without a code there is nothing to mean.
    EXPECT_EQ(nlohmann::json::parse(printed(OutputFormat::Json, {"no command given", 0, {}})).count("host_code"), 0u);
}

struct CodeWords {
    int code;
    const char* words;
};

class CodeInWords : public ::testing::TestWithParam<CodeWords> {};

// Every range a passed-through code can come from is said in words, not as a bare number.
TEST_P(CodeInWords, SaysWhatTheCodeMeans) {
    EXPECT_EQ(describeCode(GetParam().code), "error " + std::to_string(GetParam().code) + ": " + GetParam().words);
}

INSTANTIATE_TEST_SUITE_P(Ranges, CodeInWords,
                         ::testing::Values(CodeWords{HostResult::NotLinked, "not linked"},
                                           CodeWords{3, "the unit did not answer in time, or refused the command"},
                                           CodeWords{PosixSerialPort::Disconnected,
                                                     PosixSerialPort::describe(PosixSerialPort::Disconnected)},
                                           CodeWords{2003, "the settings file could not be saved"},
                                           CodeWords{DialogResult::FileUnreadable, "the dialog file cannot be read"},
                                           CodeWords{9999, "an error of unknown origin"}));

TEST(CalibrationError, TheDialogsCodeIsPutInWords) {
    const std::string words = calibrationErrorInWords("Error calibrating dome : Error 1008");
    EXPECT_EQ(words.rfind(describeCode(1008), 0), 0u) << words;
    EXPECT_NE(words.find("Error calibrating dome : Error 1008"), std::string::npos) << words;
    for (const char* asItIs : {"the unit is busy", "Error ", "Error 12x", "Error 99999999999"})
        EXPECT_EQ(calibrationErrorInWords(asItIs), asItIs);
}

}  // namespace
