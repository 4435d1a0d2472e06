#pragma once

#include <cstdio>

struct Options;
class StopRequest;

// A whole run of zorvictl for parsed options: sets up the unit (the simulator or a real port),
// loads the plug-in, makes the driver object with our host services, links, runs the command and
// unlinks. Answers an ExitStatus; every failure has been reported on `err` by then.
int runZorvictl(const Options& options, const StopRequest& stop, std::FILE* out, std::FILE* err);
