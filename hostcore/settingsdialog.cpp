/*
 * Runs the plug-in's settings dialog by script: a callback placed in the shared dialog state acts
 * as the user while execModalSettingsDialog runs. read() copies the boxes and cancels; apply()
 * fills them, confirms, and while linked calls read() again to compare what the unit holds.
 * setParkHere() joins a position read, read() and apply(). Each run replaces the script, so two
 * runs must not overlap on one state.
 */
#include "hostcore/settingsdialog.h"

#include "contract/contractnames.h"
#include "contract/hostcodes.h"
#include "host/domedriverinterface.h"
#include "host/modalsettingsdialoginterface.h"
#include "hostcore/azimuth.h"
#include "hostcore/linefinding.h"
#include "hostcore/linewatch.h"
#include "hostcore/positionreader.h"
#include "hostcore/unitverbs.h"
#include "uikit/scripteddialog.h"

namespace {

// Why the unit's answer to `verb` is no azimuth; empty when it is one.
std::string answerProblem(const LineWatch& line, const char* verb, std::size_t mark) {
    if (answeredWithNumber(line, verb, mark)) return {};
    const LineFinding finding = findNumberMissing(line, verb, mark);
    // With nothing found on the line, the reason given is that the query was never sent.
    return finding.found() ? finding.words : std::string("the unit was not asked \"") + verb + "\"";
}

}  // namespace

SettingsDialog::SettingsDialog(DomeDriverInterface& dome, ModalSettingsDialogInterface& dialog,
                               std::shared_ptr<ScriptedDialogState> state, const LineWatch& line)
    : dome(dome), dialog(dialog), state(std::move(state)), line(line) {}

SettingsDialog::Shown SettingsDialog::read() {
    Shown shown;
    state->script = ScriptedDialogScript{};
    state->script.onExec = [&shown](ScriptedDialog& running) {
        shown.settings.homeAzimuth = running.state().value(ZorviNames::HomePositionBox);
        shown.settings.parkAzimuth = running.state().value(ZorviNames::ParkPositionBox);
        shown.settings.logEvents = running.state().checked(ZorviNames::EventLogBox) != 0;
        running.closeWithCancel();
    };
    // Marked before the dialog opens, so the queries it sends while opening are the ones judged
    // below.
    const std::size_t mark = line.exchanges();
    shown.code = dialog.execModalSettingsDialog();
    state->script.onExec = nullptr;  // it holds on to `shown`
    // Without a link there are no answers to judge: problem stays empty, fromUnit stays false, and
    // ok() is still true for a code of 0.
    if (shown.code != 0 || !dome.isLinked()) return shown;
    shown.problem = answerProblem(line, "HOME", mark);
    if (shown.problem.empty()) shown.problem = answerProblem(line, UnitVerbs::Park, mark);
    shown.fromUnit = shown.problem.empty();
    return shown;
}

SettingsDialog::Applied SettingsDialog::apply(const UserSettings& settings) {
    Applied applied;
    // Both azimuths are checked before the dialog runs, so a bad park value cannot leave a new
    // home value behind.
    applied.refusal = azimuthRefusal(settings.homeAzimuth);
    if (applied.refusal.empty()) applied.refusal = azimuthRefusal(settings.parkAzimuth);
    if (!applied.refusal.empty()) return applied;
    state->script = ScriptedDialogScript{};
    // The settings are captured by value because this script can stay in the shared state after
    // apply() returns.
    state->script.onExec = [settings](ScriptedDialog& running) {
        running.exchange().userSetsValue(ZorviNames::HomePositionBox, settings.homeAzimuth);
        running.exchange().userSetsValue(ZorviNames::ParkPositionBox, settings.parkAzimuth);
        running.exchange().userTicks(ZorviNames::EventLogBox, settings.logEvents);
        running.closeWithOK();
    };
    applied.code = dialog.execModalSettingsDialog();
    // The check opens the dialog a second time, so it runs only after the first closed with code
    // 0.
    if (applied.code == 0 && dome.isLinked()) applied.unitProblem = unitHolds(settings);
    return applied;
}

std::string SettingsDialog::unitHolds(const UserSettings& wanted) {
    const Shown shown = read();
    if (shown.code != 0) return "reading them back from the unit failed: " + describeHostCode(shown.code);
    if (!shown.fromUnit) return "reading them back from the unit, " + shown.problem;
    const UserSettings& held = shown.settings;
    // Only the azimuths are compared; the event log setting is not part of this check.
    if (sameWireAzimuth(held.homeAzimuth, wanted.homeAzimuth) && sameWireAzimuth(held.parkAzimuth, wanted.parkAzimuth))
        return {};
    return "the unit holds home " + azimuthText(held.homeAzimuth) + " and park " + azimuthText(held.parkAzimuth);
}

SettingsDialog::Applied SettingsDialog::setParkHere(PositionReader& position) {
    Applied applied;
    const PositionRead here = position.read();
    // A stale position must stop here, or the driver's last known azimuth would be stored as the
    // park position.
    if (!here.fresh) {
        applied.refusal = "the present azimuth could not be read: " + here.problem;
        return applied;
    }
    const Shown shown = read();
    if (!shown.ok()) {
        // A dialog failure travels in code with refusal left empty; unusable answers travel in
        // refusal. Either way ok() is false.
        applied.code = shown.code;
        applied.refusal = shown.problem.empty() ? std::string() : "the settings could not be read: " + shown.problem;
        return applied;
    }
    // Starting from the shown settings makes apply() write home and event log back as they were.
    UserSettings settings = shown.settings;
    settings.parkAzimuth = wireAzimuth(here.position.azimuth);
    return apply(settings);
}
