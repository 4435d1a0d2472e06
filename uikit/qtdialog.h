#pragma once

// The command-line host's real dialog facility: the driver's dialog file is loaded with Qt's own
// QUiLoader and shown as a modal QDialog, exactly as a desktop host would show it.
//
// The caller owns the QApplication and must create it before asking for a dialog (host command
// 101 fails without one) and keep it until every dialog has been given back. Everything here
// runs on the thread of that QApplication.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "contract/dialogcodes.h"
#include "host/theskyxfacadefordriversinterface.h"
#include "host/x2guiinterface.h"

class QDialog;
class QTimer;
class X2GUIEventInterface;

// One message box the driver asked for.
struct QtDialogMessage {
    std::string title;
    std::string text;
};

struct QtDialogOptions {
    // Period of "on_timer". Unset: the dialog file's dynamic property "timerIntervalMs", else 1 s.
    std::optional<int> timerIntervalMs;
    // Whether message boxes are put on screen. Unset: only when the platform has a screen someone
    // can click on; under "offscreen" or "minimal" a modal box would wait forever, so there it is
    // only reported to onMessage.
    std::optional<bool> showMessageBoxes;
    // Told of every message box, shown or not.
    std::function<void(const QtDialogMessage&)> onMessage;
    // Runs once the modal dialog is on screen, inside exec: tests and scripts press buttons here or
    // arm QTimers that do.
    std::function<void(QDialog&)> automation;
};

// The host dialog object. Clicks on any QPushButton with an object name reach the event sink as
// "on_" + objectName + "_clicked"; "pushButtonOK" then accepts the dialog and "pushButtonCancel"
// rejects it. Escape and the window's close button act as a click on "pushButtonCancel", so the
// driver hears of every cancel. A QTimer delivers "on_timer" while exec runs.
class QtDialog : public X2GUIInterface {
public:
    // `eventSink` may be null: the dialog then runs without telling anyone of its events.
    QtDialog(std::string uiDirectory, X2GUIEventInterface* eventSink, QtDialogOptions options = {});
    ~QtDialog() override;
    QtDialog(const QtDialog&) = delete;
    QtDialog& operator=(const QtDialog&) = delete;

    // Reads uiDirectory + "/" + fileName; a second load replaces the first dialog. The device type
    // and instance index are not needed to find the file. 0, or DialogResult::NoApplication,
    // DialogResult::BadArgument, DialogResult::FileUnreadable, DialogResult::NotADialog.
    int loadUserInterface(const char* fileName, const int& deviceType, const int& instanceIndex) override;
    // Null until a dialog has been loaded.
    X2GUIExchangeInterface* exchangeInterface() override;
    // Runs the dialog modally; `pressedOK` is true only when it was accepted. 0, or
    // DialogResult::NotLoaded (pressedOK false).
    int exec(bool& pressedOK) override;

    // The loaded dialog, or null.
    QDialog* dialog() const;
    // Every message box asked for since the dialog object was made.
    const std::vector<QtDialogMessage>& messages() const;

private:
    class Exchange;
    void connectButtons();
    int timerInterval() const;
    void deliver(const char* event);
    void onTimer();
    int showMessage(const char* title, const char* message);

    std::string uiFolder;
    X2GUIEventInterface* driver;
    QtDialogOptions dialogOptions;
    std::unique_ptr<QDialog> loadedDialog;
    std::unique_ptr<Exchange> exchange;
    std::vector<QtDialogMessage> messageBoxes;
    // True while the driver handles an event: a tick then is dropped, not nested, since the
    // handler may be inside a message box's own event loop.
    bool delivering = false;
};

// The facade's host commands: 101 hands out a new QtDialog, 102 takes it back and destroys it.
class QtDialogFacade : public TheSkyXFacadeForDriversInterface {
public:
    // `uiDirectory` is where dialog files are looked for, normally the plug-in's own folder.
    explicit QtDialogFacade(std::string uiDirectory);
    // Destroys any dialog object not given back.
    ~QtDialogFacade() override;
    QtDialogFacade(const QtDialogFacade&) = delete;
    QtDialogFacade& operator=(const QtDialogFacade&) = delete;

    // 101: `in` is the driver's X2GUIEventInterface* (may be null), `out` an X2GUIInterface**
    // that receives the new dialog object. 102: `out` an X2GUIInterface** of a dialog object this
    // facade handed out; it is destroyed and the pointer cleared. 0, or DialogResult::NoApplication,
    // DialogResult::BadArgument, DialogResult::NotOurs, DialogResult::UnknownCommand; out is left alone on failure.
    int hostCommand(const int& code, void* in, void* out) override;

    // Apply to the dialog objects handed out from now on.
    void setAutomation(std::function<void(QDialog&)> automation);
    void setTimerInterval(int milliseconds);
    void setShowMessageBoxes(bool show);

    // Every message box of every dialog this facade handed out, in order.
    const std::vector<QtDialogMessage>& messages() const;
    // Dialog objects handed out and not yet given back.
    int outstandingDialogs() const;

private:
    std::string uiFolder;
    QtDialogOptions dialogOptions;
    std::vector<QtDialogMessage> messageBoxes;
    std::vector<std::unique_ptr<QtDialog>> dialogs;
};
