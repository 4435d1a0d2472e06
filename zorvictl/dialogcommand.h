#pragma once

#include <cstdio>
#include <memory>
#include <string>

class ModalSettingsDialogInterface;
class TheSkyXFacadeForDriversInterface;
struct DialogRequest;

// A command that works through the driver's settings dialog. The dialog facility has to be
// handed to the plug-in's factory with the other services, so the command makes it before the
// driver object exists and drives the dialog once the link is up.
class DialogCommand {
public:
    virtual ~DialogCommand() = default;
    // The facility for the factory, which takes ownership of it; null with `error` saying why
    // when this build or this machine cannot offer it.
    virtual TheSkyXFacadeForDriversInterface* createFacade(std::string& error) = 0;
    // Runs the dialog through the driver's settings dialog facet; an ExitStatus.
    virtual int run(ModalSettingsDialogInterface& dialog) = 0;
};

// "calibrate": the scripted dialog without a window plays the user who clicks the calibration
// button and waits, printing progress, until the button is enabled again.
std::unique_ptr<DialogCommand> makeCalibrationCommand(const DialogRequest& request);

// The dialog's error box for a failed calibration ("Error calibrating dome : Error 1008") with
// the code in words; any other text as it is.
std::string calibrationErrorInWords(const std::string& message);

// "settings": the real dialog in a window, on Qt, loaded from the request's `uiDirectory`; a stop
// request closes it as Cancel does. Qt lives in a module of its own (settingswindow_qt.cpp),
// loaded only here, so that no other command pays for loading it.
std::unique_ptr<DialogCommand> makeSettingsWindowCommand(const DialogRequest& request);

// The one function the settings window module exports, found by this name.
#define ZORVICTL_SETTINGS_WINDOW_ENTRY "zorvictlMakeSettingsWindow"
using SettingsWindowEntry = DialogCommand* (*)(const DialogRequest& request);
