/*
 * Shows form files as modal dialogs on behalf of a driver and reports clicks and timer ticks back
 * to it. The facade creates a QtDialog on request and owns it until it is released. The driver
 * loads a form, may fill it through the exchange, and then calls exec, which blocks. During exec
 * each event goes through deliver to the driver's uiEvent, along with the exchange that lets it
 * read and change widgets by name. Calling exec before a successful load returns NotLoaded.
 */
#include "uikit/qtdialog.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMessageBox>
#include <QMetaProperty>
#include <QPushButton>
#include <QTimer>
#include <QUiLoader>
#include <QVariant>

#include <algorithm>
#include <utility>

#include "contract/contractnames.h"
#include "host/x2guieventinterface.h"

namespace {

constexpr int defaultTimerIntervalMs = 1000;
// A property of this name on the form's dialog sets the tick interval; see timerInterval for what
// overrides it.
const char* const timerIntervalProperty = "timerIntervalMs";

// The cast also fails for a plain QCoreApplication, which cannot carry widgets.
bool haveApplication() { return qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr; }

// A modal box on a platform without a real screen would wait for a click that never comes.
bool platformHasScreen() {
    const QString platform = QGuiApplication::platformName();
    return platform != QLatin1String("offscreen") && platform != QLatin1String("minimal");
}

QString text(const char* utf8) { return QString::fromUtf8(utf8 ? utf8 : ""); }

// Escape and the window's close button would reject the dialog behind the driver's back; routing
// them through the Cancel button lets the driver stop the unit as it does for a Cancel click.
class CancelRouter : public QObject {
public:
    // Parented to the dialog, so the filter is deleted with it. The button belongs to the same
    // dialog, which keeps both references valid for as long as events arrive.
    CancelRouter(QDialog& guarded, QPushButton& cancelButton)
        : QObject(&guarded), dialog(guarded), cancel(cancelButton) {}

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched != &dialog) {
            return false;
        }
        if (event->type() == QEvent::KeyPress) {
            auto* key = static_cast<QKeyEvent*>(event);
            if (key->key() != Qt::Key_Escape || key->modifiers() != Qt::NoModifier) {
                return false;
            }
        } else if (event->type() == QEvent::Close) {
            // A dialog already hidden, as after accept or reject, has nothing left to cancel. A
            // close event that arrives then would otherwise click Cancel a second time.
            if (!dialog.isVisible()) {
                return false;
            }
            // Refuses the close itself; the dialog goes away through the reject that follows the
            // Cancel click.
            event->ignore();
        } else {
            return false;
        }
        // A disabled Cancel means the dialog cannot be left right now.
        if (cancel.isEnabled()) {
            cancel.click();
        }
        // The event is swallowed even when Cancel is disabled; passing it on would let QDialog
        // reject the dialog after all.
        return true;
    }

private:
    QDialog& dialog;
    QPushButton& cancel;
};

}  // namespace

// Looks each widget up by name in the dialog loaded at that moment and keeps no widget pointers,
// so one object goes on working after another form is loaded.
class QtDialog::Exchange : public X2GUIExchangeInterface {
public:
    explicit Exchange(QtDialog& dialog) : owner(dialog) {}

    int setEnabled(const char* widget, const bool& enabled) override {
        QWidget* target = find(widget);
        if (!target) {
            return DialogResult::NoSuchWidget;
        }
        target->setEnabled(enabled);
        return DialogResult::Ok;
    }

    int setChecked(const char* widget, const int& checked) override {
        QAbstractButton* box = nullptr;
        const int result = checkable(widget, box);
        if (result == DialogResult::Ok) {
            box->setChecked(checked != 0);
        }
        return result;
    }

    int isChecked(const char* widget) override {
        QAbstractButton* box = nullptr;
        // A missing widget and one that cannot be checked both read as 0, the same as an unticked
        // box.
        return checkable(widget, box) == DialogResult::Ok && box->isChecked() ? 1 : 0;
    }

    int messageBox(const char* title, const char* message) override { return owner.showMessage(title, message); }

    int setPropertyString(const char* widget, const char* property, const char* value) override {
        return write(widget, property, QVariant(text(value)));
    }

    int setPropertyDouble(const char* widget, const char* property, const double& value) override {
        return write(widget, property, QVariant(value));
    }

    int propertyDouble(const char* widget, const char* property, double& value) override {
        QWidget* target = find(widget);
        if (!target) {
            return DialogResult::NoSuchWidget;
        }
        if (!property) {
            return DialogResult::BadArgument;
        }
        const QVariant stored = target->property(property);
        bool ok = false;
        // The conversion also reads text: a property holding "12.5" gives 12.5, while "abc" gives
        // WrongKind. The caller's value is written on success alone.
        const double number = stored.toDouble(&ok);
        if (!stored.isValid() || !ok) {
            return DialogResult::WrongKind;
        }
        value = number;
        return DialogResult::Ok;
    }

private:
    QWidget* find(const char* widget) const {
        QDialog* dialog = owner.loadedDialog.get();
        if (!dialog || !widget) {
            return nullptr;
        }
        const QString name = text(widget);
        // findChild searches the descendants and not the dialog itself, so the dialog's own name
        // is compared first.
        if (dialog->objectName() == name) {
            return dialog;
        }
        return dialog->findChild<QWidget*>(name);
    }

    int checkable(const char* widget, QAbstractButton*& box) const {
        QWidget* target = find(widget);
        if (!target) {
            return DialogResult::NoSuchWidget;
        }
        box = qobject_cast<QAbstractButton*>(target);
        // An ordinary push button passes the cast but is not checkable, so it is WrongKind too.
        // The box may then be non-null, which is why callers go by the result.
        return box && box->isCheckable() ? DialogResult::Ok : DialogResult::WrongKind;
    }

    // Only properties the widget already has: QObject::setProperty would quietly add a dynamic
    // property for a misspelt name and the widget would show nothing.
    int write(const char* widget, const char* property, const QVariant& value) {
        QWidget* target = find(widget);
        if (!target) {
            return DialogResult::NoSuchWidget;
        }
        if (!property) {
            return DialogResult::BadArgument;
        }
        const bool declared = target->metaObject()->indexOfProperty(property) >= 0;
        if (!declared && !target->dynamicPropertyNames().contains(QByteArray(property))) {
            return DialogResult::WrongKind;
        }
        // setProperty returns false for a dynamic property even when it was set, so that answer
        // counts for declared properties alone, where it means the value was not accepted.
        return target->setProperty(property, value) || !declared ? DialogResult::Ok : DialogResult::WrongKind;
    }

    QtDialog& owner;
};

QtDialog::QtDialog(std::string uiDirectory, X2GUIEventInterface* eventSink, QtDialogOptions options)
    : uiFolder(std::move(uiDirectory)), driver(eventSink), dialogOptions(std::move(options)) {}

QtDialog::~QtDialog() = default;

int QtDialog::loadUserInterface(const char* fileName, const int& /*deviceType*/, const int& /*instanceIndex*/) {
    if (!haveApplication()) {
        return DialogResult::NoApplication;
    }
    if (!fileName) {
        return DialogResult::BadArgument;
    }
    QFile file(QString::fromStdString(uiFolder + "/" + fileName));
    if (!file.open(QIODevice::ReadOnly)) {
        return DialogResult::FileUnreadable;
    }
    QUiLoader loader;
    // Lets the form's relative references, such as icons, be found beside it.
    loader.setWorkingDirectory(QDir(QString::fromStdString(uiFolder)));
    // Held as a plain widget until its type is known. A form that cannot be parsed gives null,
    // which fails the same test as a form whose top widget is not a dialog.
    std::unique_ptr<QWidget> top(loader.load(&file));
    if (!qobject_cast<QDialog*>(top.get())) {
        return DialogResult::NotADialog;
    }
    // Replaced only after every check has passed, so a failed load leaves the earlier dialog
    // usable.
    loadedDialog.reset(static_cast<QDialog*>(top.release()));
    if (!exchange) {
        exchange = std::make_unique<Exchange>(*this);
    }
    connectButtons();
    return DialogResult::Ok;
}

X2GUIExchangeInterface* QtDialog::exchangeInterface() { return loadedDialog ? exchange.get() : nullptr; }

int QtDialog::exec(bool& pressedOK) {
    pressedOK = false;
    if (!loadedDialog) {
        return DialogResult::NotLoaded;
    }
    QTimer timer;
    // Read at each exec, so a property the driver has changed since loading still counts.
    timer.setInterval(timerInterval());
    QObject::connect(&timer, &QTimer::timeout, &timer, [this] { onTimer(); });
    timer.start();
    if (dialogOptions.automation) {
        // Posted now, run by exec's own event loop, so the dialog is already on screen.
        QTimer::singleShot(0, loadedDialog.get(), [this] { dialogOptions.automation(*loadedDialog); });
    }
    // Runs a nested event loop: clicks, ticks and the automation are handled inside this call. The
    // return value of exec only says that the dialog ran; pressedOK tells how it ended.
    const int outcome = loadedDialog->exec();
    timer.stop();
    pressedOK = outcome == QDialog::Accepted;
    return DialogResult::Ok;
}

QDialog* QtDialog::dialog() const { return loadedDialog.get(); }

const std::vector<QtDialogMessage>& QtDialog::messages() const { return messageBoxes; }

void QtDialog::connectButtons() {
    QDialog* dialog = loadedDialog.get();
    for (QPushButton* button : dialog->findChildren<QPushButton*>()) {
        const QString name = button->objectName();
        // Without a name there is no event to report. A button named pushButtonCancel reports as
        // on_pushButtonCancel_clicked.
        if (name.isEmpty()) {
            continue;
        }
        const std::string event = "on_" + name.toStdString() + "_clicked";
        const bool accepts = name == QLatin1String(ZorviNames::OkButton);
        const bool rejects = name == QLatin1String(ZorviNames::CancelButton);
        // The driver hears of the click before the dialog closes, so Cancel can stop the unit first.
        QObject::connect(button, &QAbstractButton::clicked, dialog, [this, dialog, event, accepts, rejects] {
            deliver(event.c_str());
            if (accepts) {
                dialog->accept();
            } else if (rejects) {
                dialog->reject();
            }
        });
        // A form without this button gets no router, and Escape and the close button then keep
        // Qt's own behaviour.
        if (rejects) {
            dialog->installEventFilter(new CancelRouter(*dialog, *button));
        }
    }
}

int QtDialog::timerInterval() const {
    // The option wins over the form's property, and the property over the default; values of zero
    // or less are passed over. With no option, a property of 250 gives 250, while 0, "abc" or no
    // property gives 1000.
    if (dialogOptions.timerIntervalMs && *dialogOptions.timerIntervalMs > 0) {
        return *dialogOptions.timerIntervalMs;
    }
    bool ok = false;
    const int fromFile = loadedDialog->property(timerIntervalProperty).toInt(&ok);
    return ok && fromFile > 0 ? fromFile : defaultTimerIntervalMs;
}

void QtDialog::deliver(const char* event) {
    if (!driver) {
        return;
    }
    // Saved and restored rather than simply cleared, because calls can nest: a driver that opens a
    // message box runs an event loop in which another click may be delivered. The end of that
    // inner call must not mark the outer one as finished.
    const bool wasDelivering = delivering;
    delivering = true;
    driver->uiEvent(exchange.get(), event);
    delivering = wasDelivering;
}

void QtDialog::onTimer() {
    // A tick that falls into a running handler is dropped, not queued, so a long handler is not
    // followed by a burst of ticks. Clicks are not held back this way.
    if (!delivering) {
        deliver(ZorviNames::TimerEvent);
    }
}

int QtDialog::showMessage(const char* title, const char* message) {
    QtDialogMessage shown{title ? title : "", message ? message : ""};
    // Recorded and reported before the box is shown, since the box blocks until somebody answers
    // it.
    messageBoxes.push_back(shown);
    if (dialogOptions.onMessage) {
        dialogOptions.onMessage(shown);
    }
    // An explicit setting wins; without one, the box appears where the platform has a screen. The
    // driver gets Ok in either case.
    if (dialogOptions.showMessageBoxes.value_or(platformHasScreen())) {
        QMessageBox::information(loadedDialog.get(), text(title), text(message));
    }
    return DialogResult::Ok;
}

QtDialogFacade::QtDialogFacade(std::string uiDirectory) : uiFolder(std::move(uiDirectory)) {
    // Collects the messages of the dialogs here, so they can still be read after a dialog is
    // released. The captured this holds because the facade owns the dialogs that call it.
    dialogOptions.onMessage = [this](const QtDialogMessage& message) { messageBoxes.push_back(message); };
}

QtDialogFacade::~QtDialogFacade() = default;

int QtDialogFacade::hostCommand(const int& code, void* in, void* out) {
    if (code != HostCommandGetDialog && code != HostCommandReleaseDialog) {
        return DialogResult::UnknownCommand;
    }
    // Both commands need the slot: the first writes the new dialog into it, the second reads from
    // it which dialog to release.
    if (!out) {
        return DialogResult::BadArgument;
    }
    auto* slot = static_cast<X2GUIInterface**>(out);
    if (code == HostCommandGetDialog) {
        if (!haveApplication()) {
            return DialogResult::NoApplication;
        }
        // The options are copied into the dialog, so later calls of the setters affect dialogs
        // created after them. The cast relies on the caller passing exactly an X2GUIEventInterface
        // pointer, or null for a dialog without a listener.
        dialogs.push_back(std::make_unique<QtDialog>(uiFolder, static_cast<X2GUIEventInterface*>(in), dialogOptions));
        *slot = dialogs.back().get();
        return DialogResult::Ok;
    }
    // Pointers are compared and not followed, so a null, foreign or already released one ends as
    // NotOurs.
    const auto given = std::find_if(dialogs.begin(), dialogs.end(),
                                    [slot](const std::unique_ptr<QtDialog>& dialog) { return dialog.get() == *slot; });
    if (given == dialogs.end()) {
        return DialogResult::NotOurs;
    }
    // Destroys the dialog with its widgets and exchange; the caller's slot is then cleared so that
    // it does not keep the dead pointer.
    dialogs.erase(given);
    *slot = nullptr;
    return DialogResult::Ok;
}

void QtDialogFacade::setAutomation(std::function<void(QDialog&)> automation) {
    dialogOptions.automation = std::move(automation);
}

void QtDialogFacade::setTimerInterval(int milliseconds) { dialogOptions.timerIntervalMs = milliseconds; }

void QtDialogFacade::setShowMessageBoxes(bool show) { dialogOptions.showMessageBoxes = show; }

const std::vector<QtDialogMessage>& QtDialogFacade::messages() const { return messageBoxes; }

// Counts dialogs handed out and not yet released, so a driver that gives each one back leaves 0.
int QtDialogFacade::outstandingDialogs() const { return static_cast<int>(dialogs.size()); }
