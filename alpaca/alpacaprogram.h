#pragma once

// One run of zorvi-alpaca: the dome device on the plug-in and the Alpaca server in front of it,
// from start to the orderly end a stop signal asks for.

#include <cstdio>
#include <memory>

#include "alpaca/programoptions.h"

namespace alpaca {

class AlpacaServer;
class IniStoredSettings;
class PluginDomeDevice;

// Exit statuses of zorvi-alpaca, as its --help and man page list them; zorvictl's numbers where
// the meaning is the same.
enum ProgramStatus {
    ProgramOk = 0,
    ProgramUsage = 2,
    ProgramStartup = 4,      // the plug-in, the simulator, the HTTP or discovery port
    ProgramMayBeMoving = 5,  // the stop of a motion under way at the end was not confirmed
};

class AlpacaProgram {
public:
    AlpacaProgram(ProgramOptions options, std::FILE* out, std::FILE* err);
    ~AlpacaProgram();

    // Loads the plug-in, starts the unit and serves; ProgramOk once it takes calls and has said
    // where, else the status to end with.
    int start();
    // Stops serving, stops a motion under way and unlinks; `why` names the signal.
    int finish(const char* why);

private:
    void say(const std::string& line);

    ProgramOptions options;
    std::FILE* out;
    std::FILE* err;
    std::unique_ptr<PluginDomeDevice> device;
    std::unique_ptr<IniStoredSettings> store;
    std::unique_ptr<AlpacaServer> server;
};

}  // namespace alpaca
