#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "contract/dialogcodes.h"
#include "host/theskyxfacadefordriversinterface.h"
#include "host/x2guieventinterface.h"
#include "host/x2guiinterface.h"

// A host dialog facility without a window. It plays the host's side of a settings dialog by
// a script: it hands out dialog objects through host command 101, records every widget
// operation the driver makes and keeps the widgets' state, lets a script play the user inside
// the modal run (deliver "on_timer", click buttons, change values) and takes the object back
// through host command 102. Tests use it, and so does "zorvictl calibrate".
//
// The driver owns and deletes its facade, so everything worth looking at afterwards lives in a
// ScriptedDialogState that the facade, its dialogs and their exchanges share with whoever
// created it.

class ScriptedDialog;

struct ScriptedWidget {
    bool enabled = true;  // what the dialog file gives a widget until the driver says otherwise
    int checked = 0;
    std::map<std::string, std::string> strings;
    std::map<std::string, double> doubles;
    bool leavesReadsUnanswered = false;  // numeric reads leave the caller's value alone
};

struct ScriptedMessageBox {
    std::string title;
    std::string text;
};

// What the scripted host does. Change it at any time, also from inside a running script.
struct ScriptedDialogScript {
    int refuseRequests = 0;                       // the first N requests for a dialog object are refused...
    int refusalCode = DialogResult::Refused;      // ...with this code
    int loadResult = DialogResult::Ok;            // result of loading the dialog file
    bool noExchange = false;                      // the dialog object hands out no exchange object
    int execResult = DialogResult::Ok;            // result of the modal run
    bool pressOK = false;                         // how the modal run ends, unless the script closes it itself
    std::function<void(ScriptedDialog&)> onExec;  // runs inside the modal run
};

struct ScriptedHostCommand {
    int code;
    void* in;
    void* out;
    int result;
    X2GUIInterface* dialog;  // 101: the object handed out (null when refused); 102: the one given back
};

class ScriptedDialogState {
public:
    ScriptedDialogScript script;

    // Everything in order: host commands ("hostCommand 101 -> 0"), dialog calls
    // ("loadUserInterface ZorviDome.ui 5 0", "exchangeInterface", "exec begin", "exec end 0 OK"),
    // events sent ("event on_timer") and every widget operation.
    std::vector<std::string> log;
    // Widget operations only, in order: "setEnabled pushButton 0", "setChecked hasShutterCtrl 1",
    // "isChecked enableEventLog", "messageBox <title>|<text>", "setPropertyString ticksPerRev
    // text 12345", "setPropertyDouble homePosition value 180.0", "propertyDouble homePosition value".
    std::vector<std::string> operations;
    std::vector<ScriptedHostCommand> hostCommands;
    std::vector<ScriptedMessageBox> messageBoxes;
    std::map<std::string, ScriptedWidget> widgets;

    int dialogsCreated = 0;
    int dialogsReleased = 0;
    int execCount = 0;
    X2GUIEventInterface* lastEventSink = nullptr;  // the in-pointer of the last accepted 101
    X2GUIInterface* lastDialog = nullptr;          // the object the last accepted 101 handed out
    bool facadeDeleted = false;

    // Widget state; a widget the driver never touched reads as the dialog file leaves it.
    const ScriptedWidget& widget(const std::string& name) const;
    bool isEnabled(const std::string& name) const { return widget(name).enabled; }
    int checked(const std::string& name) const { return widget(name).checked; }
    // Empty when never set.
    std::string text(const std::string& name, const std::string& property = "text") const;
    // 0.0 when never set.
    double value(const std::string& name, const std::string& property = "value") const;
    // Operations whose text starts with `prefix`, e.g. "setEnabled" or "setPropertyString ticksPerRev".
    std::vector<std::string> operationsStartingWith(const std::string& prefix) const;
};

// The exchange object of one scripted dialog.
class ScriptedExchange : public X2GUIExchangeInterface {
public:
    explicit ScriptedExchange(std::shared_ptr<ScriptedDialogState> state);

    int setEnabled(const char* widget, const bool& enabled) override;
    int setChecked(const char* widget, const int& checked) override;
    int isChecked(const char* widget) override;
    int messageBox(const char* title, const char* message) override;
    int setPropertyString(const char* widget, const char* property, const char* text) override;
    int setPropertyDouble(const char* widget, const char* property, const double& value) override;
    int propertyDouble(const char* widget, const char* property, double& value) override;

    // The user at work: change a widget without it counting as a driver operation.
    void userSetsValue(const std::string& widget, double value, const std::string& property = "value");
    void userTicks(const std::string& widget, bool checked);
    // From now on the host leaves numeric reads of this widget unanswered.
    void userLeavesUnanswered(const std::string& widget);

    ScriptedDialogState& state() { return *sharedState; }

private:
    std::shared_ptr<ScriptedDialogState> sharedState;
};

// The host dialog object handed out by ScriptedDialogFacade.
class ScriptedDialog : public X2GUIInterface {
public:
    ScriptedDialog(std::shared_ptr<ScriptedDialogState> state, X2GUIEventInterface* eventSink);

    int loadUserInterface(const char* fileName, const int& deviceType, const int& instanceIndex) override;
    X2GUIExchangeInterface* exchangeInterface() override;
    int exec(bool& pressedOK) override;

    // For scripts inside the modal run (and for tests calling them directly).
    void sendEvent(const std::string& event);
    void click(const std::string& widget) { sendEvent("on_" + widget + "_clicked"); }
    // Ends the modal run as the user would; otherwise the script's pressOK decides.
    void closeWithOK() { outcome = 1; }
    void closeWithCancel() { outcome = 0; }

    ScriptedExchange& exchange() { return scriptedExchange; }
    ScriptedDialogState& state() { return *sharedState; }
    const std::string& loadedFile() const { return uiFile; }
    int loadedDeviceType() const { return uiDeviceType; }
    int loadedInstanceIndex() const { return uiInstanceIndex; }

private:
    std::shared_ptr<ScriptedDialogState> sharedState;
    X2GUIEventInterface* driver;
    ScriptedExchange scriptedExchange;
    std::string uiFile;
    int uiDeviceType = -1;
    int uiInstanceIndex = -1;
    int outcome = -1;  // -1: not closed by the script
};

// Host commands 101 (hand out a dialog object) and 102 (take it back); any other code, or a
// 102 with an object this facade did not hand out, gives DialogResult::UnknownCommand or
// DialogResult::NotOurs, as the Qt facility does.
class ScriptedDialogFacade : public TheSkyXFacadeForDriversInterface {
public:
    explicit ScriptedDialogFacade(std::shared_ptr<ScriptedDialogState> state = std::make_shared<ScriptedDialogState>());
    // Deletes any dialog object that was never given back (counted as not released).
    ~ScriptedDialogFacade() override;
    ScriptedDialogFacade(const ScriptedDialogFacade&) = delete;
    ScriptedDialogFacade& operator=(const ScriptedDialogFacade&) = delete;

    int hostCommand(const int& code, void* in, void* out) override;

    const std::shared_ptr<ScriptedDialogState>& state() const { return sharedState; }

private:
    // 101 and 102 with a place to put the object; `seen` is the object handed out or given back.
    int handOut(X2GUIEventInterface* sink, X2GUIInterface*& slot, X2GUIInterface*& seen);
    int takeBack(X2GUIInterface*& slot, X2GUIInterface*& seen);

    std::shared_ptr<ScriptedDialogState> sharedState;
    std::vector<ScriptedDialog*> outstanding;
};
