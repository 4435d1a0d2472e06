// The Qt dialog facility: host commands 101 and 102, the exchange operations on real widgets, and
// the events a running dialog delivers to the driver.

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDialog>
#include <QDoubleSpinBox>
#include <QEventLoop>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "contract/contractnames.h"
#include "host/x2guieventinterface.h"
#include "uikit/qtdialog.h"

namespace {

// Stands in for the driver's event facet.
class RecordingSink : public X2GUIEventInterface {
public:
    // The event and its exchange are recorded before onEvent runs, so a handler finds both at the
    // back of their vectors. The handler's argument refers into `events` and holds until the next
    // event is recorded: handlers must read it before they click a button or wait in an event
    // loop.
    void uiEvent(X2GUIExchangeInterface* exchange, const char* event) override {
        events.emplace_back(event);
        exchanges.push_back(exchange);
        if (onEvent) {
            onEvent(events.back());
        }
    }
    std::vector<std::string> events;
    // Grows in step with `events`: entry n is the exchange that came with event n.
    std::vector<X2GUIExchangeInterface*> exchanges;
    // Empty by default, in which case the sink only records. Tests set it to react in the middle
    // of an event, as the driver would.
    std::function<void(const std::string&)> onEvent;
};

// Gives null for a name that is not there or is no push button; the callers use the result
// unchecked, so they must pass names the dialog file has.
QPushButton* button(QDialog& dialog, const char* name) {
    return dialog.findChild<QPushButton*>(QString::fromLatin1(name));
}

class Facility : public ::testing::Test {
protected:
    // A timer slow enough never to fire unless a test asks for a fast one.
    void SetUp() override { facade.setTimerInterval(60000); }

    // Asks for a dialog object as the driver does and loads the dialog file into it.
    X2GUIInterface* openDialog() {
        X2GUIInterface* dialog = nullptr;
        const int code = HostCommandGetDialog;
        // EXPECT rather than ASSERT, because gtest's ASSERT macros return without a value and
        // cannot stand in a function that returns one. A failure is therefore recorded and the
        // caller still has to check for null.
        EXPECT_EQ(facade.hostCommand(code, static_cast<X2GUIEventInterface*>(&sink), &dialog), DialogResult::Ok);
        if (dialog) {
            EXPECT_EQ(dialog->loadUserInterface(ZorviNames::DialogFile, 5, 0), DialogResult::Ok);
        }
        return dialog;
    }

    // The downcast holds only for objects the Qt facility made, and the dereference only after a
    // dialog file has loaded, since dialog() has no widgets to point to before that.
    static QDialog& widgets(X2GUIInterface* dialog) { return *static_cast<QtDialog*>(dialog)->dialog(); }

    QtDialogFacade facade{ZORVI_DIALOG_DIRECTORY};
    RecordingSink sink;
};

TEST_F(Facility, HandsOutADialogObjectAndTakesItBack) {
    X2GUIInterface* dialog = openDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(facade.outstandingDialogs(), 1);
    // A QPointer turns null when its QObject is destroyed, so the check after the release does not
    // touch freed memory.
    QPointer<QDialog> shown = &widgets(dialog);

    const int release = HostCommandReleaseDialog;
    EXPECT_EQ(facade.hostCommand(release, nullptr, &dialog), DialogResult::Ok);
    // The release goes through the caller's own pointer and clears it, which is why the second
    // release below passes a null dialog.
    EXPECT_EQ(dialog, nullptr);
    EXPECT_EQ(facade.outstandingDialogs(), 0);
    EXPECT_TRUE(shown.isNull()) << "the dialog's widgets outlived the dialog object";
    // Given back twice: the second time there is nothing of ours left.
    EXPECT_EQ(facade.hostCommand(release, nullptr, &dialog), DialogResult::NotOurs);
}

TEST_F(Facility, RefusesCommandsItCannotCarryOut) {
    X2GUIInterface* dialog = nullptr;
    const int get = HostCommandGetDialog;
    const int release = HostCommandReleaseDialog;
    const int unknown = 103;
    EXPECT_EQ(facade.hostCommand(unknown, nullptr, &dialog), DialogResult::UnknownCommand);
    // Both commands work through the slot in the last argument: one stores the new object there,
    // the other takes it from there. Without a slot neither can do its work, and the result is
    // BadArgument.
    EXPECT_EQ(facade.hostCommand(get, nullptr, nullptr), DialogResult::BadArgument);
    EXPECT_EQ(facade.hostCommand(release, nullptr, nullptr), DialogResult::BadArgument);
    EXPECT_EQ(dialog, nullptr);

    // Someone else's dialog object is neither destroyed nor forgotten by its owner.
    QtDialog foreign(ZORVI_DIALOG_DIRECTORY, nullptr);
    X2GUIInterface* slot = &foreign;
    // `foreign` lives on this test's stack and was never handed out by the facade. A facade that
    // deleted whatever it was given would corrupt memory here; the slot must also keep its value,
    // unlike after a successful release.
    EXPECT_EQ(facade.hostCommand(release, nullptr, &slot), DialogResult::NotOurs);
    EXPECT_EQ(slot, &foreign);
}

// The facade lives in the inner block while the QPointer outlives it, so the end of the block is
// the moment under test: destroying the facade must also destroy the dialog object and its
// widgets.
TEST(FacilityLifetime, DestroysDialogObjectsNeverGivenBack) {
    QPointer<QDialog> shown;
    {
        QtDialogFacade facade(ZORVI_DIALOG_DIRECTORY);
        X2GUIInterface* dialog = nullptr;
        const int get = HostCommandGetDialog;
        ASSERT_EQ(facade.hostCommand(get, nullptr, &dialog), DialogResult::Ok);
        ASSERT_EQ(dialog->loadUserInterface(ZorviNames::DialogFile, 5, 0), DialogResult::Ok);
        shown = static_cast<QtDialog*>(dialog)->dialog();
        ASSERT_FALSE(shown.isNull());
    }
    EXPECT_TRUE(shown.isNull());
}

// One way for a dialog file to be unusable, with the result code that loadUserInterface must give
// for it. `label` only names the test.
struct BadFile {
    const char* label;
    const char* fileName;
    const char* content;  // null: the file is not created
    int expected;
};

class Loading : public ::testing::TestWithParam<BadFile> {};

TEST_P(Loading, FailsWithoutADialogAndCannotRun) {
    QTemporaryDir directory;
    ASSERT_TRUE(directory.isValid());
    // NoName has null content too, so its null file name skips this block and reaches only
    // loadUserInterface.
    if (GetParam().content) {
        QFile file(directory.filePath(QString::fromLatin1(GetParam().fileName)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(GetParam().content);
    }
    QtDialog dialog(directory.path().toStdString(), nullptr);
    EXPECT_EQ(dialog.loadUserInterface(GetParam().fileName, 5, 0), GetParam().expected);
    EXPECT_EQ(dialog.exchangeInterface(), nullptr);
    // Starts as true so that the check for false below proves exec writes the flag even when it
    // refuses to run.
    bool pressedOK = true;
    EXPECT_EQ(dialog.exec(pressedOK), DialogResult::NotLoaded);
    EXPECT_FALSE(pressedOK);
}

// NotXml cannot be parsed, while PlainWidget is a well-formed file whose top widget is a QWidget
// and not a QDialog. Both must end as NotADialog, whereas a file that is absent gives
// FileUnreadable.
INSTANTIATE_TEST_SUITE_P(
    DialogFiles, Loading,
    ::testing::Values(BadFile{"Missing", ZorviNames::DialogFile, nullptr, DialogResult::FileUnreadable},
                      BadFile{"NotXml", ZorviNames::DialogFile, "this is no dialog", DialogResult::NotADialog},
                      BadFile{"PlainWidget", ZorviNames::DialogFile,
                              "<ui version=\"4.0\"><widget class=\"QWidget\" name=\"w\"/></ui>",
                              DialogResult::NotADialog},
                      BadFile{"NoName", nullptr, nullptr, DialogResult::BadArgument}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(LoadingAgain, ReplacesTheDialogAndKeepsTheExchange) {
    QtDialog dialog(ZORVI_DIALOG_DIRECTORY, nullptr);
    ASSERT_EQ(dialog.loadUserInterface(ZorviNames::DialogFile, 5, 0), DialogResult::Ok);
    QPointer<QDialog> first = dialog.dialog();
    X2GUIExchangeInterface* exchange = dialog.exchangeInterface();
    ASSERT_EQ(dialog.loadUserInterface(ZorviNames::DialogFile, 5, 0), DialogResult::Ok);
    EXPECT_TRUE(first.isNull());
    // The driver may hold on to the exchange pointer, so a second load must not replace the object
    // behind it.
    EXPECT_EQ(dialog.exchangeInterface(), exchange);
    // Writing through the old pointer and reading the label of the new dialog shows that the
    // exchange now works on the new widgets, not on the destroyed ones.
    exchange->setPropertyString(ZorviNames::TicksPerRevLabel, "text", "1234");
    EXPECT_EQ(dialog.dialog()->findChild<QLabel*>(ZorviNames::TicksPerRevLabel)->text(), QStringLiteral("1234"));
}

class Exchange : public Facility {
protected:
    void SetUp() override {
        // This override hides the base fixture's SetUp, which has to be called by hand or the slow
        // timer interval would not be set.
        Facility::SetUp();
        dialog = openDialog();
        ASSERT_NE(dialog, nullptr);
        ui = dialog->exchangeInterface();
        ASSERT_NE(ui, nullptr);
    }
    template <typename W>
    W* widget(const char* name) {
        // Looks the widget up through Qt itself, so what the exchange claims to have done is
        // checked without relying on the exchange.
        return widgets(dialog).findChild<W*>(QString::fromLatin1(name));
    }

    X2GUIInterface* dialog = nullptr;
    X2GUIExchangeInterface* ui = nullptr;
};

TEST_F(Exchange, EnablesAndDisablesWidgets) {
    EXPECT_EQ(ui->setEnabled(ZorviNames::OkButton, false), DialogResult::Ok);
    EXPECT_FALSE(widget<QPushButton>(ZorviNames::OkButton)->isEnabled());
    EXPECT_EQ(ui->setEnabled(ZorviNames::OkButton, true), DialogResult::Ok);
    EXPECT_TRUE(widget<QPushButton>(ZorviNames::OkButton)->isEnabled());
}

TEST_F(Exchange, SetsAndReadsCheckBoxes) {
    auto* box = widget<QCheckBox>(ZorviNames::EventLogBox);
    EXPECT_EQ(ui->setChecked(ZorviNames::EventLogBox, 1), DialogResult::Ok);
    EXPECT_TRUE(box->isChecked());
    EXPECT_EQ(ui->isChecked(ZorviNames::EventLogBox), 1);
    EXPECT_EQ(ui->setChecked(ZorviNames::EventLogBox, 0), DialogResult::Ok);
    EXPECT_FALSE(box->isChecked());
    EXPECT_EQ(ui->isChecked(ZorviNames::EventLogBox), 0);
    // The user's own change is what is read back.
    box->click();
    // The box was clear before the click, so it is now checked. Any non-zero value counts as
    // checked here.
    EXPECT_NE(ui->isChecked(ZorviNames::EventLogBox), 0);
}

TEST_F(Exchange, WritesTextAndNumbersAndReadsNumbersBack) {
    EXPECT_EQ(ui->setPropertyString(ZorviNames::BatteryLevelLabel, "text", "87% ( 12.34 V )"), DialogResult::Ok);
    EXPECT_EQ(widget<QLabel>(ZorviNames::BatteryLevelLabel)->text(), QStringLiteral("87% ( 12.34 V )"));

    EXPECT_EQ(ui->setPropertyDouble(ZorviNames::HomePositionBox, "value", 123.4), DialogResult::Ok);
    EXPECT_DOUBLE_EQ(widget<QDoubleSpinBox>(ZorviNames::HomePositionBox)->value(), 123.4);

    widget<QDoubleSpinBox>(ZorviNames::ParkPositionBox)->setValue(45.6);
    // A value below the field's range of 0 to 360, so it cannot be mistaken for one that was read.
    double park = -1.0;
    EXPECT_EQ(ui->propertyDouble(ZorviNames::ParkPositionBox, "value", park), DialogResult::Ok);
    EXPECT_DOUBLE_EQ(park, 45.6);
}

// A misspelt name must not pass for success: the driver's text would never be seen.
TEST_F(Exchange, ReportsWidgetsAndPropertiesThatAreNotThere) {
    // Passed as the output of the failing reads below. The last check expects 7.0 still, so a
    // failed read must leave the caller's variable alone.
    double value = 7.0;
    EXPECT_EQ(ui->setEnabled("noSuchWidget", true), DialogResult::NoSuchWidget);
    EXPECT_EQ(ui->setChecked("noSuchWidget", 1), DialogResult::NoSuchWidget);
    // isChecked returns the state itself and has no room for an error code, so a missing widget
    // reads as unchecked, and so does a label further down.
    EXPECT_EQ(ui->isChecked("noSuchWidget"), 0);
    EXPECT_EQ(ui->setPropertyString("noSuchWidget", "text", "x"), DialogResult::NoSuchWidget);
    EXPECT_EQ(ui->setPropertyDouble("noSuchWidget", "value", value), DialogResult::NoSuchWidget);
    EXPECT_EQ(ui->propertyDouble("noSuchWidget", "value", value), DialogResult::NoSuchWidget);
    // A null widget name counts as a widget that is not there, whereas a null property name below
    // is a BadArgument.
    EXPECT_EQ(ui->setEnabled(nullptr, true), DialogResult::NoSuchWidget);

    // The widgets exist in these cases but have no check state to set, hence WrongKind instead of
    // NoSuchWidget.
    EXPECT_EQ(ui->setChecked(ZorviNames::TicksPerRevLabel, 1), DialogResult::WrongKind);
    EXPECT_EQ(ui->setChecked(ZorviNames::CalibrateButton, 1), DialogResult::WrongKind)
        << "a push button is not checkable";
    EXPECT_EQ(ui->isChecked(ZorviNames::TicksPerRevLabel), 0);

    // QObject::setProperty accepts an unknown name by adding a dynamic property, so the exchange
    // has to look for the property first. The invalid QVariant expected below shows that nothing
    // was added.
    EXPECT_EQ(ui->setPropertyString(ZorviNames::TicksPerRevLabel, "txet", "1234"), DialogResult::WrongKind);
    EXPECT_FALSE(widget<QLabel>(ZorviNames::TicksPerRevLabel)->property("txet").isValid())
        << "a stray dynamic property was made";
    EXPECT_EQ(ui->setPropertyDouble(ZorviNames::HomePositionBox, "valeu", value), DialogResult::WrongKind);
    // The property exists and takes a double, but "north" does not convert to a number.
    EXPECT_EQ(ui->setPropertyString(ZorviNames::HomePositionBox, "value", "north"), DialogResult::WrongKind);
    EXPECT_EQ(ui->setPropertyString(ZorviNames::TicksPerRevLabel, nullptr, "x"), DialogResult::BadArgument);

    // Gives the label a text that is no number, so that the read below fails on the conversion and
    // not on a missing property.
    ui->setPropertyString(ZorviNames::TicksPerRevLabel, "text", "NA");
    EXPECT_EQ(ui->propertyDouble(ZorviNames::TicksPerRevLabel, "text", value), DialogResult::WrongKind);
    EXPECT_EQ(ui->propertyDouble(ZorviNames::HomePositionBox, "valeu", value), DialogResult::WrongKind);
    EXPECT_DOUBLE_EQ(value, 7.0);
}

TEST_F(Exchange, KeepsMessagesWithoutBlockingOffscreen) {
    // Checked first, because on a platform with a real screen the message box could wait for a
    // user and hang the test.
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("offscreen"));
    EXPECT_EQ(ui->messageBox("zorviDome Calibrate", "Error calibrating dome : Error 3"), DialogResult::Ok);
    ASSERT_EQ(facade.messages().size(), 1u);
    EXPECT_EQ(facade.messages()[0].title, "zorviDome Calibrate");
    EXPECT_EQ(facade.messages()[0].text, "Error calibrating dome : Error 3");
    // The same message is kept by the dialog object as well as by the facade.
    ASSERT_EQ(static_cast<QtDialog*>(dialog)->messages().size(), 1u);
}

TEST(MessageBoxes, AreShownWhenAsked) {
    QtDialogFacade facade(ZORVI_DIALOG_DIRECTORY);
    facade.setShowMessageBoxes(true);
    X2GUIInterface* dialog = nullptr;
    const int get = HostCommandGetDialog;
    ASSERT_EQ(facade.hostCommand(get, nullptr, &dialog), DialogResult::Ok);
    ASSERT_EQ(dialog->loadUserInterface(ZorviNames::DialogFile, 5, 0), DialogResult::Ok);

    QString title;
    QString text;
    // The box is modal: close it from its own event loop, as the user would.
    QTimer::singleShot(0, [&] {
        // messageBox does not return while the box is open, so this zero-delay timer fires from
        // the box's event loop. The texts are copied before accept() ends that loop, and they stay
        // empty, failing the checks below, if no box is found.
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            title = box->windowTitle();
            text = box->text();
            box->accept();
        }
    });
    EXPECT_EQ(dialog->exchangeInterface()->messageBox("zorviDome Calibrate", "Error calibrating dome : Error 3"),
              DialogResult::Ok);
    EXPECT_EQ(title, QStringLiteral("zorviDome Calibrate"));
    EXPECT_EQ(text, QStringLiteral("Error calibrating dome : Error 3"));
    // A message that is shown is still recorded, as it is when boxes are off.
    EXPECT_EQ(facade.messages().size(), 1u);
}

class Running : public Facility {
protected:
    // Runs the dialog; `script` runs through the facility's automation hook once it is shown.
    bool run(std::function<void(QDialog&)> script) {
        // `script` is captured by value because the facade keeps the hook after run() has
        // returned, when the parameter is gone.
        facade.setAutomation([this, script](QDialog& dialog) {
            shown = &dialog;
            // run(nullptr) gives an empty function, and calling that would throw
            // std::bad_function_call.
            if (script) {
                script(dialog);
            }
        });
        X2GUIInterface* dialog = openDialog();
        if (!dialog) {
            ADD_FAILURE() << "no dialog object";
            return false;
        }
        // Taken before the dialog runs, so that tests can compare it with the exchange delivered
        // with the events.
        exchange = dialog->exchangeInterface();
        bool pressedOK = false;
        // Blocks until the dialog closes, so a script or an event handler has to close it or the
        // test never ends.
        EXPECT_EQ(dialog->exec(pressedOK), DialogResult::Ok);
        return pressedOK;
    }
    // Set by the hook so that event handlers can reach the running dialog. run() does not give its
    // dialog object back, so the pointer stays usable until the facade is destroyed; a second
    // run() points it at the newer dialog.
    QDialog* shown = nullptr;
    X2GUIExchangeInterface* exchange = nullptr;
};

struct Click {
    const char* button;
    // The events expected in order, including the closing Cancel for buttons that leave the dialog
    // open.
    std::vector<std::string> events;
    bool pressedOK;
};

// gtest finds this by argument-dependent lookup and prints the button's name for a failed case;
// otherwise it would dump the struct's bytes.
void PrintTo(const Click& click, std::ostream* out) { *out << click.button; }

class Clicks : public Running, public ::testing::WithParamInterface<Click> {};

// The dialog stays open after a click on any other button, so the script cancels it afterwards.
TEST_P(Clicks, BecomeEventsAndOnlyOkAndCancelCloseTheDialog) {
    const std::string clicked = GetParam().button;
    EXPECT_EQ(run([&clicked](QDialog& dialog) {
                  button(dialog, clicked.c_str())->click();
                  // OK and Cancel have hidden the dialog by now, and a second click would add an
                  // event that is not expected.
                  if (dialog.isVisible()) {
                      button(dialog, ZorviNames::CancelButton)->click();
                  }
              }),
              GetParam().pressedOK);
    EXPECT_EQ(sink.events, GetParam().events);
    for (X2GUIExchangeInterface* delivered : sink.exchanges) {
        EXPECT_EQ(delivered, exchange);
    }
}

// For the calibrate button the script clicks twice: its own event comes first, then Cancel from
// the script, and the run ends as false. OK closes the dialog by itself, so it leaves one event
// and true.
INSTANTIATE_TEST_SUITE_P(
    ZorviDome, Clicks,
    ::testing::Values(
        Click{ZorviNames::CalibrateButton, {ZorviNames::CalibrateClicked, ZorviNames::CancelClicked}, false},
        Click{ZorviNames::BondButton, {ZorviNames::BondClicked, ZorviNames::CancelClicked}, false},
        Click{ZorviNames::OkButton, {"on_pushButtonOK_clicked"}, true},
        Click{ZorviNames::CancelButton, {ZorviNames::CancelClicked}, false}),
    [](const auto& info) { return std::string(info.param.button); });

TEST_F(Running, OkPressedByATimerIsReported) {
    EXPECT_TRUE(run([](QDialog& dialog) {
        // Fires after the hook has returned, from the dialog's running event loop, whereas Clicks
        // presses its buttons inside the hook. With the dialog as context the timer is dropped if
        // the dialog is destroyed first.
        QTimer::singleShot(1, &dialog, [&dialog] { button(dialog, ZorviNames::OkButton)->click(); });
    }));
    EXPECT_EQ(sink.events, std::vector<std::string>{"on_pushButtonOK_clicked"});
}

// Escape and the close button would otherwise leave the dialog without the driver stopping the unit.
TEST_F(Running, EscapeAndWindowCloseActAsCancel) {
    EXPECT_FALSE(run([](QDialog& dialog) {
        QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        // sendEvent delivers at once and does not take the event over, so an event on the stack
        // will do.
        QApplication::sendEvent(&dialog, &escape);
    }));
    EXPECT_FALSE(run([](QDialog& dialog) { dialog.close(); }));
    // The sink is shared by the two runs, so each way of leaving accounts for one Cancel event.
    EXPECT_EQ(sink.events, (std::vector<std::string>{ZorviNames::CancelClicked, ZorviNames::CancelClicked}));
}

TEST_F(Running, EnterInAnAzimuthFieldPressesOk) {
    EXPECT_TRUE(run([](QDialog& dialog) {
        QWidget* field = dialog.findChild<QDoubleSpinBox*>(ZorviNames::HomePositionBox);
        field->setFocus();
        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        // The spin box does not consume Return, so Qt passes the key on to the dialog, which
        // presses its default button. This holds only while the dialog file has OK as that button.
        QApplication::sendEvent(field, &enter);
    }));
    EXPECT_EQ(sink.events, std::vector<std::string>{"on_pushButtonOK_clicked"});
}

// While a calibration runs the driver disables OK; the dialog must then stay open.
TEST_F(Running, ADisabledOkKeepsTheDialogOpen) {
    sink.onEvent = [this](const std::string& event) {
        if (event == ZorviNames::CalibrateClicked) {
            // Goes through the exchange that came with the event, which is the way the driver
            // reaches its widgets.
            sink.exchanges.back()->setEnabled(ZorviNames::OkButton, false);
        }
    };
    EXPECT_FALSE(run([](QDialog& dialog) {
        button(dialog, ZorviNames::CalibrateButton)->click();
        // QAbstractButton::click does nothing on a disabled button, so this adds no event and
        // leaves the dialog open.
        button(dialog, ZorviNames::OkButton)->click();
        // Leaves only the script when it fails; the dialog is closed in that case, so exec still
        // returns.
        ASSERT_TRUE(dialog.isVisible());
        button(dialog, ZorviNames::CancelButton)->click();
    }));
    EXPECT_EQ(sink.events, (std::vector<std::string>{ZorviNames::CalibrateClicked, ZorviNames::CancelClicked}));
}

TEST_F(Running, TheTimerDeliversOnTimerUntilTheDialogCloses) {
    facade.setTimerInterval(2);
    int ticks = 0;
    sink.onEvent = [&](const std::string& event) {
        // The && counts timer events only, and the third one closes the dialog. The OK click then
        // comes from inside the handler of a tick and is still delivered: clicks are not held back
        // as ticks are.
        if (event == ZorviNames::TimerEvent && ++ticks == 3) {
            button(*shown, ZorviNames::OkButton)->click();
        }
    };
    EXPECT_TRUE(run(nullptr));
    EXPECT_EQ(sink.events, (std::vector<std::string>{ZorviNames::TimerEvent, ZorviNames::TimerEvent,
                                                     ZorviNames::TimerEvent, "on_pushButtonOK_clicked"}));

    // No tick after the dialog has closed.
    QEventLoop idle;
    // 20 ms is ten periods of the 2 ms timer, enough for one left running to add to the four
    // events.
    QTimer::singleShot(20, &idle, &QEventLoop::quit);
    idle.exec();
    EXPECT_EQ(sink.events.size(), 4u);
}

// A handler that waits in an event loop of its own (a message box's, say) must not be entered
// again by a tick meanwhile; the tick is dropped, not queued.
TEST_F(Running, TicksDoNotReachTheDriverWhileItHandlesAnEvent) {
    facade.setTimerInterval(2);
    // Stays -1 if the handler is never entered, so the check for 0 cannot pass by accident.
    int ticksWhileHandling = -1;
    sink.onEvent = [&](const std::string& event) {
        if (event == ZorviNames::CalibrateClicked) {
            // Taken after the calibrate event was recorded, so the difference counts only what
            // arrives during the wait.
            const std::size_t before = sink.events.size();
            QEventLoop nested;
            // 30 ms spans fifteen timer periods, and none of those ticks may show up.
            QTimer::singleShot(30, &nested, &QEventLoop::quit);
            nested.exec();
            ticksWhileHandling = static_cast<int>(sink.events.size() - before);
        } else if (event == ZorviNames::TimerEvent) {
            // The first tick delivered after the handler has returned ends the run. A single
            // TimerEvent between the two clicks shows that ticks resume and that the missed ones
            // were not saved up.
            button(*shown, ZorviNames::OkButton)->click();
        }
    };
    EXPECT_TRUE(run([](QDialog& dialog) { button(dialog, ZorviNames::CalibrateButton)->click(); }));
    EXPECT_EQ(ticksWhileHandling, 0);
    EXPECT_EQ(sink.events, (std::vector<std::string>{ZorviNames::CalibrateClicked, ZorviNames::TimerEvent,
                                                     "on_pushButtonOK_clicked"}));
}

TEST(NoEventSink, TheDialogStillRunsAndCloses) {
    // With no facade here to set the automation hook, it is handed straight to the dialog in its
    // options. The click raises an event that has no sink to go to, and OK must still close the
    // dialog.
    QtDialog dialog(ZORVI_DIALOG_DIRECTORY, nullptr, QtDialogOptions{1, std::nullopt, nullptr, [](QDialog& shown) {
                                                                         button(shown, ZorviNames::OkButton)->click();
                                                                     }});
    ASSERT_EQ(dialog.loadUserInterface(ZorviNames::DialogFile, 5, 0), DialogResult::Ok);
    bool pressedOK = false;
    EXPECT_EQ(dialog.exec(pressedOK), DialogResult::Ok);
    EXPECT_TRUE(pressedOK);
}

}  // namespace
