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
        : timeout_(request.options.timeoutSeconds), format_(request.options.format), stop_(request.stop),
          out_(request.out), err_(request.err), liveLine_(isatty(fileno(request.out)) == 1 && !request.options.trace) {}

    TheSkyXFacadeForDriversInterface* createFacade(std::string&) override {
        state_ = std::make_shared<ScriptedDialogState>();
        state_->script.pressOK = false;
        state_->script.onExec = [this](ScriptedDialog& dialog) { playUser(dialog); };
        return new ScriptedDialogFacade(state_);
    }

    int run(ModalSettingsDialogInterface& settings) override {
        std::fprintf(out_, "calibrating the encoder: the dome turns one full revolution\n");
        std::fflush(out_);
        settings.initModalSettingsDialog();
        const int code = settings.execModalSettingsDialog();
        if (code != 0) {
            printFailure(out_, err_, format_, "calibrate", {"settings dialog failed", code, {}}, ExitFailed);
            return ExitFailed;
        }
        switch (outcome_) {
            case Outcome::Done:
                std::fprintf(out_, "calibration complete (%.0f s): %s ticks per revolution\n", seconds_,
                             state_->text(ZorviNames::TicksPerRevLabel).c_str());
                return ExitOk;
            case Outcome::Error:
                printFailure(out_, err_, format_, "calibrate",
                             {"calibration failed: " + calibrationErrorInWords(message_), 0, {}}, ExitFailed);
                return ExitFailed;
            case Outcome::Disabled:
                std::fprintf(err_, "zorvictl: the dialog offers no calibration (its button is disabled)\n");
                return ExitFailed;
            case Outcome::TimedOut:
                std::fprintf(
                    err_, "zorvictl: the calibration did not complete within %g s (--timeout); the dome was stopped\n",
                    timeout_);
                return ExitTimedOut;
            case Outcome::Interrupted:
                std::fprintf(err_, "zorvictl: interrupted; the dome was stopped\n");
                return ExitInterrupted;
            case Outcome::NotRun: break;
        }
        std::fprintf(err_, "zorvictl: the dialog never ran\n");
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
        shownProgress_ = true;
        if (liveLine_)
            std::fprintf(out_, "\r  %s   ", line);
        else
            std::fprintf(out_, "  %s\n", line);
        std::fflush(out_);
    }

    // The user at the dialog: click the calibration button, wait and watch, then close it with
    // Cancel, which also stops the unit and so ends the driver's calibration guard.
    void playUser(ScriptedDialog& dialog) {
        const std::size_t boxesBefore = state_->messageBoxes.size();
        if (!state_->isEnabled(CalibrateButton)) {
            outcome_ = Outcome::Disabled;
            dialog.closeWithCancel();
            return;
        }
        const std::string battery = state_->text(ZorviNames::BatteryLevelLabel);
        if (!battery.empty()) std::fprintf(out_, "shutter battery %s (read as the dialog opened)\n", battery.c_str());
        dialog.click(CalibrateButton);
        const double started = timer_.now();
        outcome_ = Outcome::Done;
        while (!state_->isEnabled(CalibrateButton)) {
            if (stop_.requested()) {
                outcome_ = Outcome::Interrupted;
                break;
            }
            if (timer_.now() - started >= timeout_) {
                outcome_ = Outcome::TimedOut;
                break;
            }
            timer_.sleep(1.0);
            dialog.sendEvent(ZorviNames::TimerEvent);
            // Only the ticks of a calibration still running are progress.
            if (!state_->isEnabled(CalibrateButton)) progress(timer_.now() - started);
        }
        if (liveLine_ && shownProgress_) std::fputc('\n', out_);
        seconds_ = timer_.now() - started;
        if (outcome_ == Outcome::Done && state_->messageBoxes.size() > boxesBefore) {
            outcome_ = Outcome::Error;
            message_ = state_->messageBoxes.back().text;
        }
        dialog.click(ZorviNames::CancelButton);
        dialog.closeWithCancel();
    }

    double timeout_;
    OutputFormat format_;
    const StopRequest& stop_;
    std::FILE* out_;
    std::FILE* err_;
    bool liveLine_;
    SteadyPollTimer timer_;
    std::shared_ptr<ScriptedDialogState> state_;
    Outcome outcome_ = Outcome::NotRun;
    std::string message_;
    double seconds_ = 0.0;
    bool shownProgress_ = false;
};

}  // namespace

std::unique_ptr<DialogCommand> makeCalibrationCommand(const DialogRequest& request) {
    return std::make_unique<CalibrationCommand>(request);
}
