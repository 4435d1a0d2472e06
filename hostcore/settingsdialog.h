#pragma once

// Host-side core: the user's settings changed through the plug-in's own dialog logic, without a
// window. The INDI driver's options use it; the Alpaca server's setup page and SetPark will.

#include <memory>
#include <string>

#include "hostcore/runsettings.h"

class DomeDriverInterface;
class LineWatch;
class ModalSettingsDialogInterface;
class PositionReader;
class ScriptedDialogState;

// The settings a user changes (home and park azimuths, the event log) through the plug-in's own
// settings dialog logic, run without a window on the scripted dialog facility, as a user would
// run it: so the plug-in itself switches its event log, sends the azimuths to the unit while
// linked and stores all three. The INDI driver's options and the Alpaca server's setup page (and
// its SetPark) change them through this. The plug-in sends the azimuths without looking at the
// unit's answer, so while linked they are read back from the unit, and believed only when the
// unit answered with numbers.
class SettingsDialog {
public:
    SettingsDialog(DomeDriverInterface& dome, ModalSettingsDialogInterface& dialog,
                   std::shared_ptr<ScriptedDialogState> state, const LineWatch& line);

    // What the dialog shows: the unit's own azimuths while linked, else the plug-in's.
    struct Shown {
        int code = 0;  // the dialog's result
        UserSettings settings;
        bool fromUnit = false;  // the azimuths are the unit's answers, each a number
        std::string problem;    // while linked: why they are not
        bool ok() const { return code == 0 && problem.empty(); }
    };
    // Opens the dialog and closes it with Cancel: nothing is stored or sent.
    Shown read();

    struct Applied {
        std::string refusal;      // the values were refused before the dialog ran
        int code = 0;             // the dialog's result: 0, or a host or settings store code
        std::string unitProblem;  // stored, but the unit does not hold them (while linked)
        bool ok() const { return refusal.empty() && code == 0 && unitProblem.empty(); }
    };
    // Opens the dialog, enters `settings` and confirms it with OK.
    Applied apply(const UserSettings& settings);
    // The present azimuth, read as a number, becomes the park azimuth; the rest stays as shown.
    Applied setParkHere(PositionReader& position);

private:
    std::string unitHolds(const UserSettings& wanted);

    DomeDriverInterface& dome;
    ModalSettingsDialogInterface& dialog;
    std::shared_ptr<ScriptedDialogState> state;
    const LineWatch& line;
};
