#include "uikit/scripteddialog.h"

#include <algorithm>
#include <cstdio>

namespace {

std::string number(double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%.10g", value);
    return text;
}

std::string safe(const char* text) { return text != nullptr ? text : "(null)"; }

}  // namespace

// ---- ScriptedDialogState -----------------------------------------------------------------

const ScriptedWidget& ScriptedDialogState::widget(const std::string& name) const {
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
    for (const auto& op : operations)
        if (op.compare(0, prefix.size(), prefix) == 0) out.push_back(op);
    return out;
}

// ---- ScriptedExchange --------------------------------------------------------------------

ScriptedExchange::ScriptedExchange(std::shared_ptr<ScriptedDialogState> state) : state_(std::move(state)) {}

namespace {
void record(ScriptedDialogState& state, const std::string& op) {
    state.operations.push_back(op);
    state.log.push_back(op);
}
}  // namespace

int ScriptedExchange::setEnabled(const char* widget, const bool& enabled) {
    record(*state_, "setEnabled " + safe(widget) + (enabled ? " 1" : " 0"));
    state_->widgets[safe(widget)].enabled = enabled;
    return 0;
}

int ScriptedExchange::setChecked(const char* widget, const int& checked) {
    record(*state_, "setChecked " + safe(widget) + " " + std::to_string(checked));
    state_->widgets[safe(widget)].checked = checked;
    return 0;
}

int ScriptedExchange::isChecked(const char* widget) {
    record(*state_, "isChecked " + safe(widget));
    return state_->widget(safe(widget)).checked;
}

int ScriptedExchange::messageBox(const char* title, const char* message) {
    record(*state_, "messageBox " + safe(title) + "|" + safe(message));
    state_->messageBoxes.push_back({safe(title), safe(message)});
    return 0;
}

int ScriptedExchange::setPropertyString(const char* widget, const char* property, const char* text) {
    record(*state_, "setPropertyString " + safe(widget) + " " + safe(property) + " " + safe(text));
    state_->widgets[safe(widget)].strings[safe(property)] = safe(text);
    return 0;
}

int ScriptedExchange::setPropertyDouble(const char* widget, const char* property, const double& value) {
    record(*state_, "setPropertyDouble " + safe(widget) + " " + safe(property) + " " + number(value));
    state_->widgets[safe(widget)].doubles[safe(property)] = value;
    return 0;
}

int ScriptedExchange::propertyDouble(const char* widget, const char* property, double& value) {
    record(*state_, "propertyDouble " + safe(widget) + " " + safe(property));
    const ScriptedWidget& w = state_->widget(safe(widget));
    if (w.leavesReadsUnanswered) return 0;
    auto it = w.doubles.find(safe(property));
    value = it != w.doubles.end() ? it->second : 0.0;
    return 0;
}

void ScriptedExchange::userSetsValue(const std::string& widget, double value, const std::string& property) {
    state_->log.push_back("user sets " + widget + " " + property + " " + number(value));
    state_->widgets[widget].doubles[property] = value;
}

void ScriptedExchange::userTicks(const std::string& widget, bool checked) {
    state_->log.push_back("user ticks " + widget + (checked ? " 1" : " 0"));
    state_->widgets[widget].checked = checked ? 1 : 0;
}

void ScriptedExchange::userLeavesUnanswered(const std::string& widget) {
    state_->widgets[widget].leavesReadsUnanswered = true;
}

// ---- ScriptedDialog ----------------------------------------------------------------------

ScriptedDialog::ScriptedDialog(std::shared_ptr<ScriptedDialogState> state, X2GUIEventInterface* eventSink)
    : state_(std::move(state)), eventSink_(eventSink), exchange_(state_) {}

int ScriptedDialog::loadUserInterface(const char* fileName, const int& deviceType, const int& instanceIndex) {
    loadedFile_ = safe(fileName);
    loadedDeviceType_ = deviceType;
    loadedInstanceIndex_ = instanceIndex;
    const int result = state_->script.loadResult;
    state_->log.push_back("loadUserInterface " + loadedFile_ + " " + std::to_string(deviceType) + " " +
                          std::to_string(instanceIndex) + " -> " + std::to_string(result));
    return result;
}

X2GUIExchangeInterface* ScriptedDialog::exchangeInterface() {
    state_->log.push_back(state_->script.noExchange ? "exchangeInterface -> null" : "exchangeInterface");
    if (state_->script.noExchange) return nullptr;
    return &exchange_;
}

int ScriptedDialog::exec(bool& pressedOK) {
    state_->log.push_back("exec begin");
    ++state_->execCount;
    outcome_ = -1;
    // Copied, so a script that replaces onExec while it runs does not pull the ground from under itself.
    auto script = state_->script.onExec;
    if (script) script(*this);
    const int result = state_->script.execResult;
    pressedOK = outcome_ >= 0 ? outcome_ == 1 : state_->script.pressOK;
    state_->log.push_back("exec end " + std::to_string(result) + (pressedOK ? " OK" : " Cancel"));
    return result;
}

void ScriptedDialog::sendEvent(const std::string& event) {
    if (eventSink_ == nullptr) {
        state_->log.push_back("event " + event + " (no event sink)");
        return;
    }
    state_->log.push_back("event " + event);
    eventSink_->uiEvent(&exchange_, event.c_str());
}

// ---- ScriptedDialogFacade ----------------------------------------------------------------

ScriptedDialogFacade::ScriptedDialogFacade(std::shared_ptr<ScriptedDialogState> state) : state_(std::move(state)) {}

ScriptedDialogFacade::~ScriptedDialogFacade() {
    for (ScriptedDialog* dialog : outstanding_) delete dialog;
    state_->facadeDeleted = true;
    state_->log.push_back("facade deleted");
}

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
    state_->hostCommands.push_back({code, in, out, result, dialogSeen});
    state_->log.push_back("hostCommand " + std::to_string(code) + " -> " + std::to_string(result));
    return result;
}

int ScriptedDialogFacade::handOut(X2GUIEventInterface* sink, X2GUIInterface*& slot, X2GUIInterface*& seen) {
    if (state_->script.refuseRequests > 0) {
        --state_->script.refuseRequests;
        return state_->script.refusalCode;
    }
    auto* dialog = new ScriptedDialog(state_, sink);
    outstanding_.push_back(dialog);
    slot = dialog;
    ++state_->dialogsCreated;
    state_->lastEventSink = sink;
    state_->lastDialog = dialog;
    seen = dialog;
    return DialogResult::Ok;
}

int ScriptedDialogFacade::takeBack(X2GUIInterface*& slot, X2GUIInterface*& seen) {
    seen = slot;
    auto it = std::find(outstanding_.begin(), outstanding_.end(), slot);
    if (it == outstanding_.end()) return DialogResult::NotOurs;
    delete *it;
    outstanding_.erase(it);
    slot = nullptr;
    ++state_->dialogsReleased;
    return DialogResult::Ok;
}
