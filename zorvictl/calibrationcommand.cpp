// "calibrate": runs an encoder calibration the way a user runs it in the settings dialog, with
// the scripted dialog facility playing the window. The driver's own dialog logic does the work:
// the click on "pushButton" starts it, ZorviNames::TimerEvent once a second follows it, and the dialog
// enables the button again when the unit reports the calibration done (or shows an error box).

#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>

#include "contract/contractnames.h"
#include "contract/hostcodes.h"
#include "host/modalsettingsdialoginterface.h"
#include "hostcore/polltimer.h"
#include "uikit/scripteddialog.h"
#include "zorvictl/commands.h"
#include "zorvictl/dialogcommand.h"
#include "zorvictl/exitstatus.h"
#include "zorvictl/failure.h"
#include "zorvictl/options.h"

namespace {

using ZorviNames::CalibrateButton;

}  // namespace

std::string calibrationErrorInWords(const std::string& message) {
    const std::size_t mark = message.rfind("Error ");
    if (mark == std::string::npos) return message;
    const std::string number = message.substr(mark + 6);
    if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos || number.size() > 9)
        return message;
    return describeCode(std::stoi(number)) + " (the dialog said \"" + message + "\")";
}

namespace {

class CalibrationCommand : public DialogCommand {
public:
    explicit CalibrationCommand(const DialogRequest& request)
        : timeout(request.options.timeoutSeconds), format(request.options.format), stop(request.stop), out(request.out),
          err(request.err), liveLine(isatty(fileno(request.out)) == 1 && !request.options.trace) {}

    TheSkyXFacadeForDriversInterface* createFacade(std::string&) override {
        state = std::make_shared<ScriptedDialogState>();
        state->script.pressOK = false;
        state->script.onExec = [this](ScriptedDialog& dialog) { playUser(dialog); };
        return new ScriptedDialogFacade(state);
    }

    int run(ModalSettingsDialogInterface& settings) override {
        std::fprintf(out, "calibrating the encoder: the dome turns one full revolution\n");
        std::fflush(out);
        settings.initModalSettingsDialog();
        const int code = settings.execModalSettingsDialog();
        if (code != 0) {
            printFailure(out, err, format, "calibrate", {"settings dialog failed", code, {}}, ExitFailed);
            return ExitFailed;
        }
        switch (outcome) {
            case Outcome::Done:
                std::fprintf(out, "calibration complete (%.0f s): %s ticks per revolution\n", seconds,
                             state->text(ZorviNames::TicksPerRevLabel).c_str());
                return ExitOk;
            case Outcome::Error:
                printFailure(out, err, format, "calibrate",
                             {"calibration failed: " + calibrationErrorInWords(message), 0, {}}, ExitFailed);
                return ExitFailed;
            case Outcome::Disabled:
                std::fprintf(err, "zorvictl: the dialog offers no calibration (its button is disabled)\n");
                return ExitFailed;
            case Outcome::TimedOut:
                std::fprintf(
                    err, "zorvictl: the calibration did not complete within %g s (--timeout); the dome was stopped\n",
                    timeout);
                return ExitTimedOut;
            case Outcome::Interrupted:
                std::fprintf(err, "zorvictl: interrupted; the dome was stopped\n");
                return ExitInterrupted;
            case Outcome::NotRun: break;
        }
        std::fprintf(err, "zorvictl: the dialog never ran\n");
        return ExitFailed;
    }

private:
    enum class Outcome {
        NotRun,
        Done,
        Error,
        Disabled,
        TimedOut,
        Interrupted
    };

    // No battery here: the driver skips its battery reading while it follows a calibration, so
    // the dialog's text is the one read when it opened and would pass for a current value.
    void progress(double elapsed) {
        char line[64];
        std::snprintf(line, sizeof line, "%6.1f s  calibrating", elapsed);
        shownProgress = true;
        if (liveLine)
            std::fprintf(out, "\r  %s   ", line);
        else
            std::fprintf(out, "  %s\n", line);
        std::fflush(out);
    }

    // The user at the dialog: click the calibration button, wait and watch, then close it with
    // Cancel, which also stops the unit and so ends the driver's calibration guard.
    void playUser(ScriptedDialog& dialog) {
        const std::size_t boxesBefore = state->messageBoxes.size();
        if (!state->isEnabled(CalibrateButton)) {
            outcome = Outcome::Disabled;
            dialog.closeWithCancel();
            return;
        }
        const std::string battery = state->text(ZorviNames::BatteryLevelLabel);
        if (!battery.empty()) std::fprintf(out, "shutter battery %s (read as the dialog opened)\n", battery.c_str());
        dialog.click(CalibrateButton);
        const double started = timer.now();
        outcome = Outcome::Done;
        while (!state->isEnabled(CalibrateButton)) {
            if (stop.requested()) {
                outcome = Outcome::Interrupted;
                break;
            }
            if (timer.now() - started >= timeout) {
                outcome = Outcome::TimedOut;
                break;
            }
            timer.sleep(1.0);
            dialog.sendEvent(ZorviNames::TimerEvent);
            // Only the ticks of a calibration still running are progress.
            if (!state->isEnabled(CalibrateButton)) progress(timer.now() - started);
        }
        if (liveLine && shownProgress) std::fputc('\n', out);
        seconds = timer.now() - started;
        if (outcome == Outcome::Done && state->messageBoxes.size() > boxesBefore) {
            outcome = Outcome::Error;
            message = state->messageBoxes.back().text;
        }
        dialog.click(ZorviNames::CancelButton);
        dialog.closeWithCancel();
    }

    double timeout;
    OutputFormat format;
    const StopRequest& stop;
    std::FILE* out;
    std::FILE* err;
    bool liveLine;
    SteadyPollTimer timer;
    std::shared_ptr<ScriptedDialogState> state;
    Outcome outcome = Outcome::NotRun;
    std::string message;
    double seconds = 0.0;
    bool shownProgress = false;
};

}  // namespace

std::unique_ptr<DialogCommand> makeCalibrationCommand(const DialogRequest& request) {
    return std::make_unique<CalibrationCommand>(request);
}
