// "settings" in a build without Qt: say so plainly instead of failing somewhere inside.

#include "dialogcommand.h"
#include "domesession.h"

namespace {

// Stands in for the window command and refuses at the first step: runZorvictl prints the error
// text and stops before it starts a unit or makes a driver.
class NoSettingsWindow : public DialogCommand {
public:
    TheSkyXFacadeForDriversInterface* createFacade(std::string& error) override {
        error = "this zorvictl was built without Qt, so it has no settings window (install qtbase5-dev and "
                "qttools5-dev, then configure and build again); 'zorvictl calibrate' runs the dialog's "
                "calibration without a window";
        return nullptr;
    }
    // With no facade the run ends before this point; the startup status keeps the answer
    // consistent if it is called anyway.
    int run(DomeDriverInterface&) override { return ExitStartup; }
};

}  // namespace

std::unique_ptr<DialogCommand> makeSettingsWindowCommand(const Options&, const std::string&, const StopRequest&,
                                                         std::FILE*, std::FILE*) {
    return std::make_unique<NoSettingsWindow>();
}
