// "settings" on Qt: the driver's own dialog file in a real window, run by the driver's
// execModalSettingsDialog exactly as a desktop host runs it.

#include <QApplication>
#include <QDialog>
#include <QPushButton>
#include <QTimer>

#include <cstdio>
#include <memory>

#include "dialogcommand.h"
#include "domedriverinterface.h"
#include "domesession.h"
#include "hostcodes.h"
#include "modalsettingsdialoginterface.h"
#include "options.h"
#include "qtdialog.h"
#include "x2plugin.h"

namespace {

// Runs in two steps around the making of the driver: createFacade prepares Qt and the facade that
// the driver will own, then run asks the finished driver to show its dialog. The object must stay
// alive until the driver is gone, since it holds the QApplication.
class SettingsWindowCommand : public DialogCommand {
public:
    SettingsWindowCommand(const Options& options, std::string uiDirectory, std::FILE* out, std::FILE* err)
        : uiDirectory_(std::move(uiDirectory)), dialogTimeout_(options.dialogTimeoutSeconds), out_(out), err_(err) {}

    TheSkyXFacadeForDriversInterface* createFacade(std::string& error) override {
        const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
        if ((platform == "offscreen" || platform == "minimal") && dialogTimeout_ <= 0.0) {
            // Nobody can click a window nobody sees: without a time-out it would wait for ever.
            error = "the " + platform.toStdString() +
                    " platform shows the settings window to nobody; give --dialog-timeout SEC to close it";
            return nullptr;
        }
        // An application that already exists is used as it is, and application_ then stays empty,
        // so this object does not end what it did not start.
        if (!QApplication::instance()) {
            // Qt keeps the argument count by reference for the application's whole life.
            static int argc = 1;
            static char name[] = "zorvictl";
            static char* argv[] = {name, nullptr};
            // Checked before the constructor, because QApplication ends the whole process when it
            // can reach no display, and no error could be returned from there.
            if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") &&
                qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
                error = "no display to show the settings window on (for a run without one, set "
                        "QT_QPA_PLATFORM=offscreen and give --dialog-timeout SEC)";
                return nullptr;
            }
            application_ = std::make_unique<QApplication>(argc, argv);
        }
        auto* facade = new QtDialogFacade(uiDirectory_);
        if (dialogTimeout_ > 0.0) {
            // Seconds become whole milliseconds, with the rest cut off: 2.5 gives 2500.
            const int ms = static_cast<int>(dialogTimeout_ * 1000.0);
            // The facade keeps this function and calls it later, when a dialog is executed, so ms
            // is captured by value.
            facade->setAutomation([ms](QDialog& dialog) {
                // Cancel is pressed as a user presses it, so the driver hears the click too.
                QTimer::singleShot(ms, &dialog, [&dialog] {
                    // The dialog is the timer's context object: if it is destroyed first, the shot
                    // is dropped and the reference is not used. A form without this button is
                    // rejected directly.
                    if (auto* cancel = dialog.findChild<QPushButton*>("pushButtonCancel")) cancel->click();
                    else dialog.reject();
                });
            });
        }
        // Ownership passes to the caller, which hands the facade on to the driver.
        return facade;
    }

    int run(DomeDriverInterface& dome) override {
        void* facet = nullptr;
        dome.queryAbstraction(kModalSettingsDialogInterfaceName, &facet);
        auto* settings = static_cast<ModalSettingsDialogInterface*>(facet);
        // The facet pointer starts as null, so a driver that leaves it untouched counts as one
        // without a dialog.
        if (!settings) {
            std::fprintf(err_, "zorvictl: the driver offers no settings dialog\n");
            return ExitFailed;
        }
        std::fprintf(out_, "settings dialog open%s\n",
                     dialogTimeout_ > 0.0 ? " (it closes itself with Cancel after the --dialog-timeout)" : "");
        // The next calls block for as long as the window is open, so the message has to leave the
        // buffer first.
        std::fflush(out_);
        settings->initModalSettingsDialog();
        int code = settings->execModalSettingsDialog();
        if (code != 0) {
            std::fprintf(err_, "zorvictl: settings dialog failed: %s\n", describeHostCode(code).c_str());
            return ExitFailed;
        }
        std::fprintf(out_, "settings dialog closed\n");
        return ExitOk;
    }

private:
    std::string uiDirectory_;
    double dialogTimeout_;
    std::FILE* out_;
    std::FILE* err_;
    // Widgets must not outlive their QApplication, which ties the lifetime of this object to that
    // of the dialogs.
    std::unique_ptr<QApplication> application_;
};

}  // namespace

std::unique_ptr<DialogCommand> makeSettingsWindowCommand(const Options& options, const std::string& uiDirectory,
                                                         std::FILE* out, std::FILE* err) {
    return std::make_unique<SettingsWindowCommand>(options, uiDirectory, out, err);
}
