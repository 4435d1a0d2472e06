#pragma once

#include <cstdio>
#include <memory>
#include <string>

#include "domedriverinterface.h"
#include "modalsettingsdialoginterface.h"
#include "x2plugin.h"

class StopRequest;
class TheSkyXFacadeForDriversInterface;
struct Options;

// A command that works through the driver's settings dialog. The dialog facility has to be
// handed to the plug-in's factory with the other services, so the command makes it before the
// driver object exists and drives the dialog once the link is up.
class DialogCommand {
public:
    virtual ~DialogCommand() = default;
    // The facility for the factory, which takes ownership of it; null with `error` saying why
    // when this build or this machine cannot offer it.
    virtual TheSkyXFacadeForDriversInterface* createFacade(std::string& error) = 0;
    // Runs the dialog through the driver's ModalSettingsDialogInterface; an ExitStatus.
    virtual int run(DomeDriverInterface& dome) = 0;
};

// The driver's settings dialog facet, as a host asks for it; null, with the reason on `err`, when
// the driver offers none.
inline ModalSettingsDialogInterface* settingsDialogOf(DomeDriverInterface& dome, std::FILE* err) {
    void* facet = nullptr;
    dome.queryAbstraction(kModalSettingsDialogInterfaceName, &facet);
    if (facet == nullptr) std::fprintf(err, "zorvictl: the driver offers no settings dialog\n");
    return static_cast<ModalSettingsDialogInterface*>(facet);
}

// "calibrate": the scripted dialog without a window plays the user who clicks the calibration
// button and waits, printing progress, until the button is enabled again.
std::unique_ptr<DialogCommand> makeCalibrationCommand(const Options& options, const StopRequest& stop, std::FILE* out,
                                                      std::FILE* err);

// "settings": the real dialog in a window, on Qt, loaded from `uiDirectory`; a stop request
// closes it as Cancel does.
std::unique_ptr<DialogCommand> makeSettingsWindowCommand(const Options& options, const std::string& uiDirectory,
                                                         const StopRequest& stop, std::FILE* out, std::FILE* err);
