/*
 * Ties each command word to its argument form, help text, setup and handler in one table, and
 * finds rows in it by name. A handler gets a CommandContext and answers an exit status. The
 * handlers that forward to the linked DomeSession use it without a null check, so their rows must
 * ask for S::Link. The port row needs just the settings and works on the driver's serial port
 * parameters through the host. The calibrate and settings rows also name a maker for their
 * DialogCommand, which exists before the driver does; runDialog later gives that same object the
 * driver's settings dialog.
 */
#include "zorvictl/commands.h"

#include "hostcore/hosteddome.h"
#include "hostcore/portsetting.h"
#include "hostcore/runsettings.h"
#include "zorvictl/conformance.h"
#include "zorvictl/dialogcommand.h"
#include "zorvictl/domesession.h"
#include "zorvictl/failure.h"
#include "zorvictl/options.h"

namespace {

// Shows or stores through the driver's own parameter object. A null host ends the same way as a
// driver that offers no such object: with ExitStartup, before any setting is read.
int showOrStorePort(CommandContext& c) {
    SerialPortParams2Interface* params = c.host ? c.host->driver().serialPortParams() : nullptr;
    if (!params) {
        std::fprintf(c.err, "zorvictl: the driver offers no serial port settings\n");
        return ExitStartup;
    }
    const std::string& name = c.options.portArgument;
    // The flag decides between showing and storing, not the text: a name that was given but is
    // empty still goes on to storePortName.
    if (!c.options.portArgumentGiven) {
        // The driver would show its default port, which the file does not hold.
        if (!c.host->settings().loadFailure().empty()) {
            printFailure(c.out, c.err, c.options.format, "port",
                         {"cannot read the stored port from " + c.settingsPath, 0, c.host->settings().loadFailure()},
                         ExitFailed);
            return ExitFailed;
        }
        std::fprintf(c.out, "serial port %s (from %s)\n", storedPortName(*params).c_str(), c.settingsPath.c_str());
        return ExitOk;
    }
    const RunSettings& settings = c.host->settings();
    // The failure reason is passed as a callback, so it is read when storePortName asks for it and
    // not before the store is tried. An empty answer means the name was stored.
    const std::string why = storePortName(*params, name, [&settings] { return settings.lastErrorReason(); });
    if (!why.empty()) {
        printFailure(c.out, c.err, c.options.format, "port", {"could not store the port in " + c.settingsPath, 0, why},
                     ExitFailed);
        return ExitFailed;
    }
    std::fprintf(c.out, "stored serial port %s in %s\n", name.c_str(), c.settingsPath.c_str());
    return ExitOk;
}

int runConformance(CommandContext& c) {
    ConformOptions conform;
    // A conformance run gives every motion the time a slow dome needs, unless told otherwise.
    if (c.options.timeoutGiven) conform.motionTimeoutSeconds = c.options.timeoutSeconds;
    // An empty path is passed on as it is; the conformance run then picks its default file name.
    conform.reportPath = c.options.reportPath;
    return c.session->conform(conform);
}

int runDialog(CommandContext& c) {
    // Checked first because both pointers are used below; without a dialog object or a host there
    // is nothing to run.
    if (!c.dialog || !c.host) return ExitStartup;
    ModalSettingsDialogInterface* dialog = c.host->driver().settingsDialog();
    if (!dialog) {
        std::fprintf(c.err, "zorvictl: the driver offers no settings dialog\n");
        return ExitFailed;
    }
    // Must be the object whose facility the driver was given: CalibrationCommand, for one, keeps
    // the scripted dialog state it made in createFacade and reads the outcome from it here.
    return c.dialog->run(*dialog);
}

std::unique_ptr<DialogCommand> calibrationDialog(const DialogRequest& request) {
    return makeCalibrationCommand(request);
}

std::unique_ptr<DialogCommand> settingsWindow(const DialogRequest& request) {
    return makeSettingsWindowCommand(request);
}

}  // namespace

// The table is built at the first call and lives until the program ends, so the row pointers
// findCommand hands out stay valid. The handler fields are plain function pointers, so a lambda in
// a row cannot capture anything; whatever it needs has to come through the context. A row that
// leaves out the last entry has a null makeDialog.
const std::vector<CommandSpec>& commandTable() {
    using A = ArgumentForm;
    using S = CommandSetup;
    static const std::vector<CommandSpec> table = {
        {"status", A::None, "status", "link, show azimuth, elevation and shutter as the host sees them, unlink",
         S::Link, [](CommandContext& c) { return c.session->status(); }},
        {"info", A::None, "info", "link, show the device and driver texts (firmware and model from the unit)", S::Link,
         [](CommandContext& c) { return c.session->info(); }},
        {"goto", A::Azimuth, "goto AZ", "turn the dome to azimuth AZ (degrees, 0 to 360) and wait until it arrives",
         S::Link, [](CommandContext& c) { return c.session->gotoAzimuth(c.options.azimuth); }},
        {"open", A::None, "open", "open the shutter and wait for it", S::Link,
         [](CommandContext& c) { return c.session->openShutter(); }},
        {"close", A::None, "close", "close the shutter and wait for it", S::Link,
         [](CommandContext& c) { return c.session->closeShutter(); }},
        {"park", A::None, "park", "close the shutter and park the dome", S::Link,
         [](CommandContext& c) { return c.session->park(); }},
        {"unpark", A::None, "unpark", "open the shutter and unpark the dome", S::Link,
         [](CommandContext& c) { return c.session->unpark(); }},
        {"home", A::None, "home", "find the home position", S::Link,
         [](CommandContext& c) { return c.session->findHome(); }},
        {"sync", A::Azimuth, "sync AZ", "declare AZ as the dome's present azimuth", S::Link,
         [](CommandContext& c) { return c.session->sync(c.options.azimuth); }},
        {"abort", A::None, "abort", "stop every motion", S::Link, [](CommandContext& c) { return c.session->abort(); }},
        {"port", A::OptionalPortName, "port [NAME]",
         "show the stored serial port, or store NAME (no link; never the simulator's file)", S::SettingsOnly,
         showOrStorePort},
        {"demo", A::None, "demo",
         "a whole session: link, info, goto 90, open, goto 270, close, park, unpark,\nhome, unlink", S::Link,
         [](CommandContext& c) { return c.session->demo(); }},
        {"conform", A::None, "conform",
         "a conformance run for the dome's owner: every operation a host uses, each\nresult checked and timed; a "
         "table of test, result, time and detail (with\n--format=json also a report file, see --report); motions "
         "time out after\n240 s unless --timeout is given",
         S::Link, runConformance},
        {"calibrate", A::None, "calibrate",
         "run an encoder calibration through the settings dialog's logic (no window)\nand print the new ticks per "
         "revolution",
         S::Link, runDialog, calibrationDialog},
        {"settings", A::None, "settings",
         "open the settings dialog in a window (needs the Qt build; packaged as\nzorvidome-settings-window)", S::Link,
         runDialog, settingsWindow},
    };
    return table;
}

// Compares whole names and case, so "stat" does not find "status". The first match wins, so a
// second row with the same name would never be reached.
const CommandSpec* findCommand(std::string_view name) {
    for (const CommandSpec& spec : commandTable())
        if (name == spec.name) return &spec;
    return nullptr;
}
