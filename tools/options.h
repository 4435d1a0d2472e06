#pragma once

#include <string>
#include <vector>

// Where the drive unit that a run talks to comes from.
enum class UnitSource {
    Simulated,   // our simulator, served on a pseudo-terminal for the length of the run
    StoredPort,  // a real unit at the port kept in the settings file
    NamedPort,   // a real unit at the port named on the command line, stored for later runs
};

enum class Command {
    Status,
    Info,
    Goto,
    Open,
    Close,
    Park,
    Unpark,
    Home,
    Sync,
    Abort,
    Port,
    Demo,
    Calibrate,
    Settings
};

// Everything a run of zorvictl was asked to do.
struct Options {
    Command command = Command::Status;
    double azimuth = 0.0;      // goto and sync
    std::string portArgument;  // port NAME; empty shows the stored one
    bool portArgumentGiven = false;

    UnitSource source = UnitSource::Simulated;
    std::string portName;  // --port
    std::string pluginPath;
    std::string configPath;
    double timeScale = 10.0;
    bool timeScaleGiven = false;
    bool pace = false;
    bool trace = false;
    bool logEvents = false;
    std::string logFile;
    double timeoutSeconds = 180.0;
    double dialogTimeoutSeconds = 0.0;  // 0: the settings window stays until the user closes it
};

struct ParseResult {
    enum class Outcome {
        Run,
        Help,
        Error
    };
    Outcome outcome = Outcome::Error;
    Options options;
    std::string error;
};

// Turns the command line into Options. Numbers are read the same way in every locale, since a
// user's decimal comma must not silently turn 123.4 into 123.
class ArgumentParser {
public:
    // `wireTraceVariable` is the value of ZORVI_WIRE_TRACE (null when unset): "1" is the same as
    // --trace, decided here so that everything that follows the trace flag follows it too.
    explicit ArgumentParser(const char* wireTraceVariable = nullptr);

    ParseResult parse(const std::vector<std::string>& arguments) const;
    static const char* usage();

    // The longest --dialog-timeout: a day keeps the time-out in milliseconds far inside an int.
    static constexpr double kMaxDialogTimeoutSeconds = 86400.0;

private:
    static bool readNumber(const std::string& text, double& value);

    bool wireTraceFromEnvironment_;
};

const char* commandName(Command command);
