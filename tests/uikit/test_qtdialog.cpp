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

#include "qtdialog.h"
#include "x2guieventinterface.h"

namespace {

const char* const kDialogFile = "ZorviDome.ui";

// Stands in for the driver's event facet.
class RecordingSink : public X2GUIEventInterface {
public:
    void uiEvent(X2GUIExchangeInterface* exchange, const char* event) override {
        events.emplace_back(event);
        exchanges.push_back(exchange);
        if (onEvent) {
            onEvent(events.back());
        }
    }
    std::vector<std::string> events;
    std::vector<X2GUIExchangeInterface*> exchanges;
    std::function<void(const std::string&)> onEvent;
};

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
        EXPECT_EQ(facade.hostCommand(code, static_cast<X2GUIEventInterface*>(&sink), &dialog), QtDialogOk);
        if (dialog) {
            EXPECT_EQ(dialog->loadUserInterface(kDialogFile, 5, 0), QtDialogOk);
        }
        return dialog;
    }

    static QDialog& widgets(X2GUIInterface* dialog) { return *static_cast<QtDialog*>(dialog)->dialog(); }

    QtDialogFacade facade{ZORVI_DIALOG_DIRECTORY};
    RecordingSink sink;
};

TEST_F(Facility, HandsOutADialogObjectAndTakesItBack) {
    X2GUIInterface* dialog = openDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(facade.outstandingDialogs(), 1);
    QPointer<QDialog> shown = &widgets(dialog);

    const int release = HostCommandReleaseDialog;
    EXPECT_EQ(facade.hostCommand(release, nullptr, &dialog), QtDialogOk);
    EXPECT_EQ(dialog, nullptr);
    EXPECT_EQ(facade.outstandingDialogs(), 0);
    EXPECT_TRUE(shown.isNull()) << "the dialog's widgets outlived the dialog object";
    // Given back twice: the second time there is nothing of ours left.
    EXPECT_EQ(facade.hostCommand(release, nullptr, &dialog), QtDialogNotOurs);
}

TEST_F(Facility, RefusesCommandsItCannotCarryOut) {
    X2GUIInterface* dialog = nullptr;
    const int get = HostCommandGetDialog;
    const int release = HostCommandReleaseDialog;
    const int unknown = 103;
    EXPECT_EQ(facade.hostCommand(unknown, nullptr, &dialog), QtDialogUnknownCommand);
    EXPECT_EQ(facade.hostCommand(get, nullptr, nullptr), QtDialogBadArgument);
    EXPECT_EQ(facade.hostCommand(release, nullptr, nullptr), QtDialogBadArgument);
    EXPECT_EQ(dialog, nullptr);

    // Someone else's dialog object is neither destroyed nor forgotten by its owner.
    QtDialog foreign(ZORVI_DIALOG_DIRECTORY, nullptr);
    X2GUIInterface* slot = &foreign;
    EXPECT_EQ(facade.hostCommand(release, nullptr, &slot), QtDialogNotOurs);
    EXPECT_EQ(slot, &foreign);
}

TEST(FacilityLifetime, DestroysDialogObjectsNeverGivenBack) {
    QPointer<QDialog> shown;
    {
        QtDialogFacade facade(ZORVI_DIALOG_DIRECTORY);
        X2GUIInterface* dialog = nullptr;
        const int get = HostCommandGetDialog;
        ASSERT_EQ(facade.hostCommand(get, nullptr, &dialog), QtDialogOk);
        ASSERT_EQ(dialog->loadUserInterface(kDialogFile, 5, 0), QtDialogOk);
        shown = static_cast<QtDialog*>(dialog)->dialog();
        ASSERT_FALSE(shown.isNull());
    }
    EXPECT_TRUE(shown.isNull());
}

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
    if (GetParam().content) {
        QFile file(directory.filePath(QString::fromLatin1(GetParam().fileName)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(GetParam().content);
    }
    QtDialog dialog(directory.path().toStdString(), nullptr);
    EXPECT_EQ(dialog.loadUserInterface(GetParam().fileName, 5, 0), GetParam().expected);
    EXPECT_EQ(dialog.exchangeInterface(), nullptr);
    bool pressedOK = true;
    EXPECT_EQ(dialog.exec(pressedOK), QtDialogNotLoaded);
    EXPECT_FALSE(pressedOK);
}

INSTANTIATE_TEST_SUITE_P(DialogFiles, Loading,
                         ::testing::Values(BadFile{"Missing", "ZorviDome.ui", nullptr, QtDialogFileUnreadable},
                                           BadFile{"NotXml", "ZorviDome.ui", "this is no dialog", QtDialogNotADialog},
                                           BadFile{"PlainWidget", "ZorviDome.ui",
                                                   "<ui version=\"4.0\"><widget class=\"QWidget\" name=\"w\"/></ui>",
                                                   QtDialogNotADialog},
                                           BadFile{"NoName", nullptr, nullptr, QtDialogBadArgument}),
                         [](const auto& info) { return std::string(info.param.label); });

TEST(LoadingAgain, ReplacesTheDialogAndKeepsTheExchange) {
    QtDialog dialog(ZORVI_DIALOG_DIRECTORY, nullptr);
    ASSERT_EQ(dialog.loadUserInterface(kDialogFile, 5, 0), QtDialogOk);
    QPointer<QDialog> first = dialog.dialog();
    X2GUIExchangeInterface* exchange = dialog.exchangeInterface();
    ASSERT_EQ(dialog.loadUserInterface(kDialogFile, 5, 0), QtDialogOk);
    EXPECT_TRUE(first.isNull());
    EXPECT_EQ(dialog.exchangeInterface(), exchange);
    exchange->setPropertyString("ticksPerRev", "text", "1234");
    EXPECT_EQ(dialog.dialog()->findChild<QLabel*>("ticksPerRev")->text(), QStringLiteral("1234"));
}

class Exchange : public Facility {
protected:
    void SetUp() override {
        Facility::SetUp();
        dialog = openDialog();
        ASSERT_NE(dialog, nullptr);
        ui = dialog->exchangeInterface();
        ASSERT_NE(ui, nullptr);
    }
    template <typename W>
    W* widget(const char* name) {
        return widgets(dialog).findChild<W*>(QString::fromLatin1(name));
    }

    X2GUIInterface* dialog = nullptr;
    X2GUIExchangeInterface* ui = nullptr;
};

TEST_F(Exchange, EnablesAndDisablesWidgets) {
    EXPECT_EQ(ui->setEnabled("pushButtonOK", false), QtDialogOk);
    EXPECT_FALSE(widget<QPushButton>("pushButtonOK")->isEnabled());
    EXPECT_EQ(ui->setEnabled("pushButtonOK", true), QtDialogOk);
    EXPECT_TRUE(widget<QPushButton>("pushButtonOK")->isEnabled());
}

TEST_F(Exchange, SetsAndReadsCheckBoxes) {
    auto* box = widget<QCheckBox>("enableEventLog");
    EXPECT_EQ(ui->setChecked("enableEventLog", 1), QtDialogOk);
    EXPECT_TRUE(box->isChecked());
    EXPECT_EQ(ui->isChecked("enableEventLog"), 1);
    EXPECT_EQ(ui->setChecked("enableEventLog", 0), QtDialogOk);
    EXPECT_FALSE(box->isChecked());
    EXPECT_EQ(ui->isChecked("enableEventLog"), 0);
    // The user's own change is what is read back.
    box->click();
    EXPECT_NE(ui->isChecked("enableEventLog"), 0);
}

TEST_F(Exchange, WritesTextAndNumbersAndReadsNumbersBack) {
    EXPECT_EQ(ui->setPropertyString("shutterBatteryLevel", "text", "87% ( 12.34 V )"), QtDialogOk);
    EXPECT_EQ(widget<QLabel>("shutterBatteryLevel")->text(), QStringLiteral("87% ( 12.34 V )"));

    EXPECT_EQ(ui->setPropertyDouble("homePosition", "value", 123.4), QtDialogOk);
    EXPECT_DOUBLE_EQ(widget<QDoubleSpinBox>("homePosition")->value(), 123.4);

    widget<QDoubleSpinBox>("parkPosition")->setValue(45.6);
    double park = -1.0;
    EXPECT_EQ(ui->propertyDouble("parkPosition", "value", park), QtDialogOk);
    EXPECT_DOUBLE_EQ(park, 45.6);
}

// A misspelt name must not pass for success: the driver's text would never be seen.
TEST_F(Exchange, ReportsWidgetsAndPropertiesThatAreNotThere) {
    double value = 7.0;
    EXPECT_EQ(ui->setEnabled("noSuchWidget", true), QtDialogNoSuchWidget);
    EXPECT_EQ(ui->setChecked("noSuchWidget", 1), QtDialogNoSuchWidget);
    EXPECT_EQ(ui->isChecked("noSuchWidget"), 0);
    EXPECT_EQ(ui->setPropertyString("noSuchWidget", "text", "x"), QtDialogNoSuchWidget);
    EXPECT_EQ(ui->setPropertyDouble("noSuchWidget", "value", value), QtDialogNoSuchWidget);
    EXPECT_EQ(ui->propertyDouble("noSuchWidget", "value", value), QtDialogNoSuchWidget);
    EXPECT_EQ(ui->setEnabled(nullptr, true), QtDialogNoSuchWidget);

    EXPECT_EQ(ui->setChecked("ticksPerRev", 1), QtDialogWrongKind);
    EXPECT_EQ(ui->setChecked("pushButton", 1), QtDialogWrongKind) << "a push button is not checkable";
    EXPECT_EQ(ui->isChecked("ticksPerRev"), 0);

    EXPECT_EQ(ui->setPropertyString("ticksPerRev", "txet", "1234"), QtDialogWrongKind);
    EXPECT_FALSE(widget<QLabel>("ticksPerRev")->property("txet").isValid()) << "a stray dynamic property was made";
    EXPECT_EQ(ui->setPropertyDouble("homePosition", "valeu", value), QtDialogWrongKind);
    EXPECT_EQ(ui->setPropertyString("homePosition", "value", "north"), QtDialogWrongKind);
    EXPECT_EQ(ui->setPropertyString("ticksPerRev", nullptr, "x"), QtDialogBadArgument);

    ui->setPropertyString("ticksPerRev", "text", "NA");
    EXPECT_EQ(ui->propertyDouble("ticksPerRev", "text", value), QtDialogWrongKind);
    EXPECT_EQ(ui->propertyDouble("homePosition", "valeu", value), QtDialogWrongKind);
    EXPECT_DOUBLE_EQ(value, 7.0);
}

TEST_F(Exchange, KeepsMessagesWithoutBlockingOffscreen) {
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("offscreen"));
    EXPECT_EQ(ui->messageBox("zorviDome Calibrate", "Error calibrating dome : Error 3"), QtDialogOk);
    ASSERT_EQ(facade.messages().size(), 1u);
    EXPECT_EQ(facade.messages()[0].title, "zorviDome Calibrate");
    EXPECT_EQ(facade.messages()[0].text, "Error calibrating dome : Error 3");
    ASSERT_EQ(static_cast<QtDialog*>(dialog)->messages().size(), 1u);
}

TEST(MessageBoxes, AreShownWhenAsked) {
    QtDialogFacade facade(ZORVI_DIALOG_DIRECTORY);
    facade.setShowMessageBoxes(true);
    X2GUIInterface* dialog = nullptr;
    const int get = HostCommandGetDialog;
    ASSERT_EQ(facade.hostCommand(get, nullptr, &dialog), QtDialogOk);
    ASSERT_EQ(dialog->loadUserInterface(kDialogFile, 5, 0), QtDialogOk);

    QString title;
    QString text;
    // The box is modal: close it from its own event loop, as the user would.
    QTimer::singleShot(0, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            title = box->windowTitle();
            text = box->text();
            box->accept();
        }
    });
    EXPECT_EQ(dialog->exchangeInterface()->messageBox("zorviDome Calibrate", "Error calibrating dome : Error 3"),
              QtDialogOk);
    EXPECT_EQ(title, QStringLiteral("zorviDome Calibrate"));
    EXPECT_EQ(text, QStringLiteral("Error calibrating dome : Error 3"));
    EXPECT_EQ(facade.messages().size(), 1u);
}

class Running : public Facility {
protected:
    // Runs the dialog; `script` runs through the facility's automation hook once it is shown.
    bool run(std::function<void(QDialog&)> script) {
        facade.setAutomation([this, script](QDialog& dialog) {
            shown = &dialog;
            if (script) {
                script(dialog);
            }
        });
        X2GUIInterface* dialog = openDialog();
        if (!dialog) {
            ADD_FAILURE() << "no dialog object";
            return false;
        }
        exchange = dialog->exchangeInterface();
        bool pressedOK = false;
        EXPECT_EQ(dialog->exec(pressedOK), QtDialogOk);
        return pressedOK;
    }
    QDialog* shown = nullptr;
    X2GUIExchangeInterface* exchange = nullptr;
};

struct Click {
    const char* button;
    std::vector<std::string> events;
    bool pressedOK;
};

void PrintTo(const Click& click, std::ostream* out) { *out << click.button; }

class Clicks : public Running, public ::testing::WithParamInterface<Click> {};

// The dialog stays open after a click on any other button, so the script cancels it afterwards.
TEST_P(Clicks, BecomeEventsAndOnlyOkAndCancelCloseTheDialog) {
    const std::string clicked = GetParam().button;
    EXPECT_EQ(run([&clicked](QDialog& dialog) {
                  button(dialog, clicked.c_str())->click();
                  if (dialog.isVisible()) {
                      button(dialog, "pushButtonCancel")->click();
                  }
              }),
              GetParam().pressedOK);
    EXPECT_EQ(sink.events, GetParam().events);
    for (X2GUIExchangeInterface* delivered : sink.exchanges) {
        EXPECT_EQ(delivered, exchange);
    }
}

INSTANTIATE_TEST_SUITE_P(
    ZorviDome, Clicks,
    ::testing::Values(Click{"pushButton", {"on_pushButton_clicked", "on_pushButtonCancel_clicked"}, false},
                      Click{"pushButton_2", {"on_pushButton_2_clicked", "on_pushButtonCancel_clicked"}, false},
                      Click{"pushButtonOK", {"on_pushButtonOK_clicked"}, true},
                      Click{"pushButtonCancel", {"on_pushButtonCancel_clicked"}, false}),
    [](const auto& info) { return std::string(info.param.button); });

TEST_F(Running, OkPressedByATimerIsReported) {
    EXPECT_TRUE(run([](QDialog& dialog) {
        QTimer::singleShot(1, &dialog, [&dialog] { button(dialog, "pushButtonOK")->click(); });
    }));
    EXPECT_EQ(sink.events, std::vector<std::string>{"on_pushButtonOK_clicked"});
}

// Escape and the close button would otherwise leave the dialog without the driver stopping the unit.
TEST_F(Running, EscapeAndWindowCloseActAsCancel) {
    EXPECT_FALSE(run([](QDialog& dialog) {
        QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QApplication::sendEvent(&dialog, &escape);
    }));
    EXPECT_FALSE(run([](QDialog& dialog) { dialog.close(); }));
    EXPECT_EQ(sink.events, (std::vector<std::string>{"on_pushButtonCancel_clicked", "on_pushButtonCancel_clicked"}));
}

TEST_F(Running, EnterInAnAzimuthFieldPressesOk) {
    EXPECT_TRUE(run([](QDialog& dialog) {
        QWidget* field = dialog.findChild<QDoubleSpinBox*>("homePosition");
        field->setFocus();
        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QApplication::sendEvent(field, &enter);
    }));
    EXPECT_EQ(sink.events, std::vector<std::string>{"on_pushButtonOK_clicked"});
}

// While a calibration runs the driver disables OK; the dialog must then stay open.
TEST_F(Running, ADisabledOkKeepsTheDialogOpen) {
    sink.onEvent = [this](const std::string& event) {
        if (event == "on_pushButton_clicked") {
            sink.exchanges.back()->setEnabled("pushButtonOK", false);
        }
    };
    EXPECT_FALSE(run([](QDialog& dialog) {
        button(dialog, "pushButton")->click();
        button(dialog, "pushButtonOK")->click();
        ASSERT_TRUE(dialog.isVisible());
        button(dialog, "pushButtonCancel")->click();
    }));
    EXPECT_EQ(sink.events, (std::vector<std::string>{"on_pushButton_clicked", "on_pushButtonCancel_clicked"}));
}

TEST_F(Running, TheTimerDeliversOnTimerUntilTheDialogCloses) {
    facade.setTimerInterval(2);
    int ticks = 0;
    sink.onEvent = [&](const std::string& event) {
        if (event == "on_timer" && ++ticks == 3) {
            button(*shown, "pushButtonOK")->click();
        }
    };
    EXPECT_TRUE(run(nullptr));
    EXPECT_EQ(sink.events, (std::vector<std::string>{"on_timer", "on_timer", "on_timer", "on_pushButtonOK_clicked"}));

    // No tick after the dialog has closed.
    QEventLoop idle;
    QTimer::singleShot(20, &idle, &QEventLoop::quit);
    idle.exec();
    EXPECT_EQ(sink.events.size(), 4u);
}

// A handler that waits in an event loop of its own (a message box's, say) must not be entered
// again by a tick meanwhile; the tick is dropped, not queued.
TEST_F(Running, TicksDoNotReachTheDriverWhileItHandlesAnEvent) {
    facade.setTimerInterval(2);
    int ticksWhileHandling = -1;
    sink.onEvent = [&](const std::string& event) {
        if (event == "on_pushButton_clicked") {
            const std::size_t before = sink.events.size();
            QEventLoop nested;
            QTimer::singleShot(30, &nested, &QEventLoop::quit);
            nested.exec();
            ticksWhileHandling = static_cast<int>(sink.events.size() - before);
        } else if (event == "on_timer") {
            button(*shown, "pushButtonOK")->click();
        }
    };
    EXPECT_TRUE(run([](QDialog& dialog) { button(dialog, "pushButton")->click(); }));
    EXPECT_EQ(ticksWhileHandling, 0);
    EXPECT_EQ(sink.events, (std::vector<std::string>{"on_pushButton_clicked", "on_timer", "on_pushButtonOK_clicked"}));
}

TEST(NoEventSink, TheDialogStillRunsAndCloses) {
    QtDialog dialog(ZORVI_DIALOG_DIRECTORY, nullptr, QtDialogOptions{1, std::nullopt, nullptr, [](QDialog& shown) {
                                                                         button(shown, "pushButtonOK")->click();
                                                                     }});
    ASSERT_EQ(dialog.loadUserInterface(kDialogFile, 5, 0), QtDialogOk);
    bool pressedOK = false;
    EXPECT_EQ(dialog.exec(pressedOK), QtDialogOk);
    EXPECT_TRUE(pressedOK);
}

}  // namespace
