// "settings" on Qt: the driver's own dialog file in a real window, run by the driver's
// execModalSettingsDialog exactly as a desktop host runs it. Built as a module of its own that
// zorvictl loads only for this command: Qt's libraries take longer to map than a whole status
// run takes otherwise.

#include <unistd.h>

#include <QApplication>
#include <QDialog>
#include <QPushButton>
#include <QTimer>

#include <cstdio>
#include <memory>
#include <type_traits>

#include "contract/contractnames.h"
#include "contract/hostcodes.h"
#include "host/modalsettingsdialoginterface.h"
#include "hostcore/polltimer.h"
#include "uikit/qtdialog.h"
#include "zorvictl/commands.h"
#include "zorvictl/dialogcommand.h"
#include "zorvictl/exitstatus.h"
#include "zorvictl/failure.h"
#include "zorvictl/options.h"
#include "zorvictl/qtplatformprobe.h"

namespace {

using ZorviNames::DialogFile;

// A Ctrl-C only raises a flag, and the modal run never returns to our own code to look at it;
// a check this often closes the window before the user wonders whether it was heard.
constexpr int stopCheckMs = 100;

std::string variableText(const char* name) {
    const QByteArray value = qgetenv(name);
    return value.isNull() ? std::string(name) + " unset" : std::string(name) + "=" + value.toStdString();
}

// Cancel as the user presses it, so the driver hears the click and stops the unit.
void pressCancel(QDialog& dialog) {
    auto* cancel = dialog.findChild<QPushButton*>(ZorviNames::CancelButton);
    if (cancel && cancel->isEnabled())
        cancel->click();
    else
        dialog.reject();
}

class SettingsWindowCommand : public DialogCommand {
public:
    explicit SettingsWindowCommand(const DialogRequest& request)
        : uiDirectory(request.uiDirectory), dialogTimeout(request.options.dialogTimeoutSeconds),
          eventLogForced(request.options.logEvents || !request.options.logFile.empty()), format(request.options.format),
          stop(request.stop), out(request.out), err(request.err) {}

    TheSkyXFacadeForDriversInterface* createFacade(std::string& error) override {
        // The driver would only find out once the dialog is wanted, and then report no more than
        // a host code; the user needs to know which file is missing, and where.
        const std::string uiPath = uiDirectory + "/" + DialogFile;
        if (::access(uiPath.c_str(), R_OK) != 0) {
            error = std::string("the settings dialog file ") + DialogFile +
                    " is missing: it belongs beside the plug-in, and there is no " + uiPath;
            return nullptr;
        }
        const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
        if ((platform == "offscreen" || platform == "minimal") && dialogTimeout <= 0.0) {
            // Nobody can click a window nobody sees: without a time-out it would wait for ever.
            error = "the " + platform.toStdString() +
                    " platform shows the settings window to nobody; give --dialog-timeout SEC to close it";
            return nullptr;
        }
        if (!QApplication::instance()) {
            if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") &&
                qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
                error = "no display to show the settings window on (for a run without one, set "
                        "QT_QPA_PLATFORM=offscreen and give --dialog-timeout SEC)";
                return nullptr;
            }
            std::string reason;
            if (!QtPlatformProbe::canStart(reason)) {
                error = "cannot open a window (" + variableText("DISPLAY") + ", " + variableText("QT_QPA_PLATFORM") +
                        "): " + reason;
                return nullptr;
            }
            // Qt keeps the argument count by reference for the application's whole life.
            static int argc = 1;
            static char name[] = "zorvictl";
            static char* argv[] = {name, nullptr};
            application = std::make_unique<QApplication>(argc, argv);
        }
        auto* facade = new QtDialogFacade(uiDirectory);
        // Bounded by the option's own limit, so the milliseconds fit an int.
        const int timeoutMs = static_cast<int>(dialogTimeout * 1000.0);
        facade->setAutomation([this, timeoutMs](QDialog& dialog) {
            if (timeoutMs > 0) QTimer::singleShot(timeoutMs, &dialog, [&dialog] { pressCancel(dialog); });
            auto* watch = new QTimer(&dialog);
            QObject::connect(watch, &QTimer::timeout, &dialog, [this, watch, &dialog] {
                if (!stop.requested()) return;
                watch->stop();
                interrupted = true;
                pressCancel(dialog);
            });
            watch->start(stopCheckMs);
        });
        return facade;
    }

    int run(ModalSettingsDialogInterface& settings) override {
        std::fprintf(out, "settings dialog open%s\n",
                     dialogTimeout > 0.0 ? " (it closes itself with Cancel after the --dialog-timeout)" : "");
        if (eventLogForced) {
            std::fprintf(out, "the event log box shows ticked for this run's event log; OK keeps the stored "
                              "setting unless you untick it\n");
        }
        std::fflush(out);
        settings.initModalSettingsDialog();
        int code = settings.execModalSettingsDialog();
        if (code != 0) {
            printFailure(out, err, format, "settings", {"settings dialog failed", code, {}}, ExitFailed);
            return ExitFailed;
        }
        if (interrupted) {
            std::fprintf(err, "zorvictl: interrupted; the settings window was closed with Cancel\n");
            return ExitInterrupted;
        }
        std::fprintf(out, "settings dialog closed\n");
        return ExitOk;
    }

private:
    std::string uiDirectory;
    double dialogTimeout;
    bool eventLogForced;
    OutputFormat format;
    const StopRequest& stop;
    std::FILE* out;
    std::FILE* err;
    bool interrupted = false;
    std::unique_ptr<QApplication> application;
};

}  // namespace

extern "C" __attribute__((visibility("default"))) DialogCommand*
zorvictlMakeSettingsWindow(const DialogRequest& request) {
    return new SettingsWindowCommand(request);
}

// The loader finds the entry by name; a change of its type must not go unnoticed.
static_assert(std::is_same_v<decltype(&zorvictlMakeSettingsWindow), SettingsWindowEntry>);
