/*
 * Plays the host's part in a settings dialog without opening a window. The facade answers host
 * commands with dialog objects, a dialog's exec runs the script's callback, and an event sent from
 * there goes straight into the driver, which may call the exchange before the send returns.
 * Facade, dialogs and exchanges write to one shared state, so its log holds their entries in call
 * order and stays readable after they are gone. Load and run results come from the script.
 */
#include "uikit/scripteddialog.h"

#include <algorithm>
#include <cstdio>

namespace {

// Ten significant digits without trailing zeros: 180.0 is logged as 180, while the widget keeps
// the full value.
std::string number(double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%.10g", value);
    return text;
}

// Building a std::string from null is undefined, so null becomes visible text. A null widget name
// therefore shares the map entry "(null)".
std::string safe(const char* text) { return text != nullptr ? text : "(null)"; }

}  // namespace

// ---- ScriptedDialogState -----------------------------------------------------------------

const ScriptedWidget& ScriptedDialogState::widget(const std::string& name) const {
    // Looks up with find, so asking about a widget never creates an entry. An unknown name gets
    // one shared default: enabled, checked 0.
    static const ScriptedWidget untouched{};
    auto it = widgets.find(name);
    return it != widgets.end() ? it->second : untouched;
}

std::string ScriptedDialogState::text(const std::string& name, const std::string& property) const {
    const auto& strings = widget(name).strings;
    auto it = strings.find(property);
    return it != strings.end() ? it->second : std::string();
}

double ScriptedDialogState::value(const std::string& name, const std::string& property) const {
    const auto& doubles = widget(name).doubles;
    auto it = doubles.find(property);
    return it != doubles.end() ? it->second : 0.0;
}

std::vector<std::string> ScriptedDialogState::operationsStartingWith(const std::string& prefix) const {
    std::vector<std::string> out;
    // Plain text comparison: an operation shorter than the prefix does not match, and an empty
    // prefix matches everything.
    for (const auto& op : operations)
        if (op.compare(0, prefix.size(), prefix) == 0) out.push_back(op);
    return out;
}

// ---- ScriptedExchange --------------------------------------------------------------------

ScriptedExchange::ScriptedExchange(std::shared_ptr<ScriptedDialogState> state) : sharedState(std::move(state)) {}

namespace {
// Exchange calls go into both lists; userSetsValue and userTicks write only to log, which keeps
// the user's changes out of operations.
void record(ScriptedDialogState& state, const std::string& op) {
    state.operations.push_back(op);
    state.log.push_back(op);
}
}  // namespace

int ScriptedExchange::setEnabled(const char* widget, const bool& enabled) {
    record(*sharedState, "setEnabled " + safe(widget) + (enabled ? " 1" : " 0"));
    sharedState->widgets[safe(widget)].enabled = enabled;
    return 0;
}

int ScriptedExchange::setChecked(const char* widget, const int& checked) {
    record(*sharedState, "setChecked " + safe(widget) + " " + std::to_string(checked));
    sharedState->widgets[safe(widget)].checked = checked;
    return 0;
}

int ScriptedExchange::isChecked(const char* widget) {
    record(*sharedState, "isChecked " + safe(widget));
    return sharedState->widget(safe(widget)).checked;
}

int ScriptedExchange::messageBox(const char* title, const char* message) {
    record(*sharedState, "messageBox " + safe(title) + "|" + safe(message));
    sharedState->messageBoxes.push_back({safe(title), safe(message)});
    return 0;
}

int ScriptedExchange::setPropertyString(const char* widget, const char* property, const char* text) {
    record(*sharedState, "setPropertyString " + safe(widget) + " " + safe(property) + " " + safe(text));
    sharedState->widgets[safe(widget)].strings[safe(property)] = safe(text);
    return 0;
}

int ScriptedExchange::setPropertyDouble(const char* widget, const char* property, const double& value) {
    record(*sharedState, "setPropertyDouble " + safe(widget) + " " + safe(property) + " " + number(value));
    sharedState->widgets[safe(widget)].doubles[safe(property)] = value;
    return 0;
}

// Returns 0 whether or not the read is answered, so only the caller's own variable shows the
// difference. With value at -1 beforehand, an unanswered read leaves -1, while a property never
// set overwrites it with 0.
int ScriptedExchange::propertyDouble(const char* widget, const char* property, double& value) {
    record(*sharedState, "propertyDouble " + safe(widget) + " " + safe(property));
    const ScriptedWidget& w = sharedState->widget(safe(widget));
    if (w.leavesReadsUnanswered) return 0;
    auto it = w.doubles.find(safe(property));
    value = it != w.doubles.end() ? it->second : 0.0;
    return 0;
}

void ScriptedExchange::userSetsValue(const std::string& widget, double value, const std::string& property) {
    sharedState->log.push_back("user sets " + widget + " " + property + " " + number(value));
    sharedState->widgets[widget].doubles[property] = value;
}

void ScriptedExchange::userTicks(const std::string& widget, bool checked) {
    sharedState->log.push_back("user ticks " + widget + (checked ? " 1" : " 0"));
    sharedState->widgets[widget].checked = checked ? 1 : 0;
}

void ScriptedExchange::userLeavesUnanswered(const std::string& widget) {
    sharedState->widgets[widget].leavesReadsUnanswered = true;
}

// ---- ScriptedDialog ----------------------------------------------------------------------

ScriptedDialog::ScriptedDialog(std::shared_ptr<ScriptedDialogState> state, X2GUIEventInterface* eventSink)
    : sharedState(std::move(state)), driver(eventSink), scriptedExchange(sharedState) {}

// No file is opened. The arguments are kept even when the scripted result is a failure, and exec
// does not check for an earlier load.
int ScriptedDialog::loadUserInterface(const char* fileName, const int& deviceType, const int& instanceIndex) {
    uiFile = safe(fileName);
    uiDeviceType = deviceType;
    uiInstanceIndex = instanceIndex;
    const int result = sharedState->script.loadResult;
    sharedState->log.push_back("loadUserInterface " + uiFile + " " + std::to_string(deviceType) + " " +
                               std::to_string(instanceIndex) + " -> " + std::to_string(result));
    return result;
}

X2GUIExchangeInterface* ScriptedDialog::exchangeInterface() {
    sharedState->log.push_back(sharedState->script.noExchange ? "exchangeInterface -> null" : "exchangeInterface");
    if (sharedState->script.noExchange) return nullptr;
    return &scriptedExchange;
}

int ScriptedDialog::exec(bool& pressedOK) {
    sharedState->log.push_back("exec begin");
    ++sharedState->execCount;
    // Forgets a close made before this run, so only this run's script can decide the outcome.
    outcome = -1;
    // Copied, so a script that replaces onExec while it runs does not pull the ground from under itself.
    auto script = sharedState->script.onExec;
    if (script) script(*this);
    const int result = sharedState->script.execResult;
    // An explicit close wins: outcome 0 gives false even with pressOK true, and -1 falls back to
    // pressOK. Script fields are read after the callback, so it can still change them for its own
    // run.
    pressedOK = outcome >= 0 ? outcome == 1 : sharedState->script.pressOK;
    sharedState->log.push_back("exec end " + std::to_string(result) + (pressedOK ? " OK" : " Cancel"));
    return result;
}

void ScriptedDialog::sendEvent(const std::string& event) {
    if (driver == nullptr) {
        sharedState->log.push_back("event " + event + " (no event sink)");
        return;
    }
    // Logged before the call, so whatever the handler does follows its event in the log. Sending a
    // click on pushButtonOK does not end the run; the script calls closeWithOK for that.
    sharedState->log.push_back("event " + event);
    driver->uiEvent(&scriptedExchange, event.c_str());
}

// ---- ScriptedDialogFacade ----------------------------------------------------------------

ScriptedDialogFacade::ScriptedDialogFacade(std::shared_ptr<ScriptedDialogState> state)
    : sharedState(std::move(state)) {}

ScriptedDialogFacade::~ScriptedDialogFacade() {
    for (ScriptedDialog* dialog : outstanding) delete dialog;
    sharedState->facadeDeleted = true;
    sharedState->log.push_back("facade deleted");
}

// The code is checked before out, so an unknown code with a null out gives UnknownCommand. The
// casts from void* need exactly the pointer types named here, not pointers to a derived class.
int ScriptedDialogFacade::hostCommand(const int& code, void* in, void* out) {
    X2GUIInterface* dialogSeen = nullptr;
    int result = DialogResult::Ok;
    if (code != HostCommandGetDialog && code != HostCommandReleaseDialog)
        result = DialogResult::UnknownCommand;
    else if (out == nullptr)
        result = DialogResult::BadArgument;
    else if (code == HostCommandGetDialog)
        result = handOut(static_cast<X2GUIEventInterface*>(in), *static_cast<X2GUIInterface**>(out), dialogSeen);
    else
        result = takeBack(*static_cast<X2GUIInterface**>(out), dialogSeen);
    // Failures are recorded too. dialogSeen is kept separately because a successful 102 has
    // already cleared the pointer behind out.
    sharedState->hostCommands.push_back({code, in, out, result, dialogSeen});
    sharedState->log.push_back("hostCommand " + std::to_string(code) + " -> " + std::to_string(result));
    return result;
}

// A refusal uses up one count and leaves slot alone: with refuseRequests at 2, two requests fail
// and the third gets a dialog.
int ScriptedDialogFacade::handOut(X2GUIEventInterface* sink, X2GUIInterface*& slot, X2GUIInterface*& seen) {
    if (sharedState->script.refuseRequests > 0) {
        --sharedState->script.refuseRequests;
        return sharedState->script.refusalCode;
    }
    auto* dialog = new ScriptedDialog(sharedState, sink);
    outstanding.push_back(dialog);
    slot = dialog;
    ++sharedState->dialogsCreated;
    sharedState->lastEventSink = sink;
    sharedState->lastDialog = dialog;
    seen = dialog;
    return DialogResult::Ok;
}

// The pointer is only compared until it is found in outstanding, so a null or foreign one gives
// NotOurs without being followed. A dialog must not be given back from inside its own exec, which
// still uses its members after the script returns.
int ScriptedDialogFacade::takeBack(X2GUIInterface*& slot, X2GUIInterface*& seen) {
    seen = slot;
    auto it = std::find(outstanding.begin(), outstanding.end(), slot);
    if (it == outstanding.end()) return DialogResult::NotOurs;
    delete *it;
    outstanding.erase(it);
    slot = nullptr;
    ++sharedState->dialogsReleased;
    return DialogResult::Ok;
}
