#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class DialogCommand;
class DomeSession;
class HostedDome;
class StopRequest;
struct Options;

// What a command takes after its name.
enum class ArgumentForm {
    None,
    Azimuth,           // one azimuth in degrees, 0 to 360
    OptionalPortName,  // nothing, or one port name
};

// What a run sets up before it hands over to the command.
enum class CommandSetup {
    SettingsOnly,  // the driver object and the settings file: no unit, no link
    Link,          // the unit (simulated or real), the driver object, a link
};

// Everything a command's handler may use; what its setup does not make is null.
struct CommandContext {
    const Options& options;
    std::FILE* out;
    std::FILE* err;
    std::string settingsPath;
    HostedDome* host = nullptr;      // the plug-in, its driver object and the services it was given
    DomeSession* session = nullptr;  // linked
    DialogCommand* dialog = nullptr;
};

// The settings dialog a command works through, made before the driver object because the
// dialog facility is one of the services handed to the plug-in's factory.
struct DialogRequest {
    const Options& options;
    std::string uiDirectory;  // where the plug-in, and its dialog file beside it, lives
    const StopRequest& stop;
    std::FILE* out;
    std::FILE* err;
};

// One command of zorvictl. Parsing, the arity errors, --help, the shell completion and the
// dispatch all come from this table: a new command is a row and its handler.
struct CommandSpec {
    const char* name;
    ArgumentForm argument;
    const char* usage;  // "goto AZ"
    const char* help;   // lines of --help; later lines begin with a line break
    CommandSetup setup;
    int (*run)(CommandContext& context);  // answers an ExitStatus
    // Null for a command that needs no dialog.
    std::unique_ptr<DialogCommand> (*makeDialog)(const DialogRequest& request) = nullptr;
};

// The commands in the order --help lists them.
const std::vector<CommandSpec>& commandTable();
// The row named `name`; null when there is none.
const CommandSpec* findCommand(std::string_view name);
