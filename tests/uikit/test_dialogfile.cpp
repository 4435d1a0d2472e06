// The dialog file as Qt's own loader reads it: the driver addresses its widgets by name and kind,
// so a renamed or retyped widget silently breaks the settings dialog.

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QDoubleSpinBox>
#include <QFile>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QUiLoader>

#include <memory>
#include <string>

#include "contract/contractnames.h"

namespace {

// Loads ZorviDome.ui through QUiLoader and checks the widgets, ranges and starting states the
// driver relies on. loadDialogFile returns the top widget, or null if the file cannot be opened or
// built; the DialogFile fixture stops a test there, or when the top widget is no QDialog, so test
// bodies use `dialog` without checking it. The tests fetch widgets through only(), then read or
// write them directly or by property name. The file is loaded afresh for each test, so what one
// changes does not reach the next.
std::unique_ptr<QWidget> loadDialogFile() {
    QFile file(QStringLiteral(ZORVI_DIALOG_DIRECTORY "/ZorviDome.ui"));
    if (!file.open(QIODevice::ReadOnly)) {
        return nullptr;
    }
    QUiLoader loader;
    return std::unique_ptr<QWidget>(loader.load(&file));
}

class DialogFile : public ::testing::Test {
protected:
    void SetUp() override {
        top = loadDialogFile();
        ASSERT_NE(top, nullptr) << "ZorviDome.ui does not load";
        dialog = qobject_cast<QDialog*>(top.get());
        ASSERT_NE(dialog, nullptr) << "the top widget is a " << top->metaObject()->className();
    }

    template <typename W>
    W* only(const char* name) {
        // findChildren searches the whole tree and accepts subclasses of W. A duplicated name
        // yields null just as a missing one does, because a lookup by name could then reach the
        // wrong widget.
        const auto found = dialog->findChildren<W*>(QString::fromLatin1(name));
        return found.size() == 1 ? found.front() : nullptr;
    }

    std::unique_ptr<QWidget> top;
    // Points into the tree that `top` owns, so it must be neither deleted nor used after `top` is
    // gone.
    QDialog* dialog = nullptr;
};

struct RequiredWidget {
    const char* name;
    const char* kind;
};

class RequiredWidgets : public DialogFile, public ::testing::WithParamInterface<RequiredWidget> {};

TEST_P(RequiredWidgets, ExistsOnceUnderItsNameAndKind) {
    QWidget* widget = only<QWidget>(GetParam().name);
    ASSERT_NE(widget, nullptr) << "no single widget named " << GetParam().name;
    // only<QWidget> lets widgets of any kind through, so the exact class is compared here: a
    // QCheckBox turned into a QRadioButton passes the lookup but fails this line.
    EXPECT_STREQ(widget->metaObject()->className(), GetParam().kind);
}

// The widget's name becomes the test's name, so the names listed must be distinct and made of
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(ZorviDome, RequiredWidgets,
                         ::testing::Values(RequiredWidget{ZorviNames::ShutterControlBox, "QCheckBox"},
                                           RequiredWidget{ZorviNames::EventLogBox, "QCheckBox"},
                                           RequiredWidget{ZorviNames::TicksPerRevLabel, "QLabel"},
                                           RequiredWidget{ZorviNames::BatteryLevelLabel, "QLabel"},
                                           RequiredWidget{ZorviNames::HomePositionBox, "QDoubleSpinBox"},
                                           RequiredWidget{ZorviNames::ParkPositionBox, "QDoubleSpinBox"},
                                           RequiredWidget{ZorviNames::CalibrateButton, "QPushButton"},
                                           RequiredWidget{ZorviNames::BondButton, "QPushButton"},
                                           RequiredWidget{ZorviNames::OkButton, "QPushButton"},
                                           RequiredWidget{ZorviNames::CancelButton, "QPushButton"}),
                         [](const auto& info) { return std::string(info.param.name); });

class AzimuthField : public DialogFile, public ::testing::WithParamInterface<const char*> {};

TEST_P(AzimuthField, HoldsADoubleFromZeroTo360WithOneDecimal) {
    auto* field = only<QDoubleSpinBox>(GetParam());
    ASSERT_NE(field, nullptr);
    EXPECT_DOUBLE_EQ(field->minimum(), 0.0);
    EXPECT_DOUBLE_EQ(field->maximum(), 360.0);
    EXPECT_EQ(field->decimals(), 1);
    // Access by property name passes through QVariant, so the type stored there matters as well as
    // the widget's class.
    EXPECT_EQ(field->property("value").userType(), QMetaType::Double);

    // What the driver writes is what it reads back, to the tenth of a degree, inside the range.
    ASSERT_TRUE(field->setProperty("value", 359.94));
    // With one decimal the spin box rounds what it is given, so 359.94 comes back as 359.9.
    EXPECT_DOUBLE_EQ(field->property("value").toDouble(), 359.9);
    ASSERT_TRUE(field->setProperty("value", 0.0));
    EXPECT_DOUBLE_EQ(field->property("value").toDouble(), 0.0);
    ASSERT_TRUE(field->setProperty("value", 360.0));
    EXPECT_DOUBLE_EQ(field->property("value").toDouble(), 360.0);
}

INSTANTIATE_TEST_SUITE_P(ZorviDome, AzimuthField,
                         ::testing::Values(ZorviNames::HomePositionBox, ZorviNames::ParkPositionBox));

TEST_F(DialogFile, TextLabelsTakeTheDriversText) {
    for (const char* name : {ZorviNames::TicksPerRevLabel, ZorviNames::BatteryLevelLabel}) {
        auto* label = only<QLabel>(name);
        ASSERT_NE(label, nullptr) << name;
        ASSERT_TRUE(label->setProperty("text", QStringLiteral("100% ( 12.34 V )"))) << name;
        EXPECT_EQ(label->text(), QStringLiteral("100% ( 12.34 V )")) << name;
    }
}

TEST_F(DialogFile, CheckBoxesAreTwoStateAndStartClear) {
    for (const char* name : {ZorviNames::ShutterControlBox, ZorviNames::EventLogBox}) {
        auto* box = only<QCheckBox>(name);
        ASSERT_NE(box, nullptr) << name;
        EXPECT_TRUE(box->isCheckable()) << name;
        // A tri-state box could also be partly checked, which a yes-or-no setting cannot express.
        EXPECT_FALSE(box->isTristate()) << name;
        EXPECT_FALSE(box->isChecked()) << name;
    }
}

// With the link up the driver leaves the bond button as the file has it.
TEST_F(DialogFile, BondButtonStartsEnabled) {
    auto* bond = only<QPushButton>(ZorviNames::BondButton);
    ASSERT_NE(bond, nullptr);
    EXPECT_TRUE(bond->isEnabled());
}

// The facility closes the dialog after the driver has heard of the click; a connection of the
// file's own would close it first and, for Cancel, before the unit is stopped.
TEST_F(DialogFile, ButtonsDoNotCloseTheDialogByThemselves) {
    for (const char* name :
         {ZorviNames::OkButton, ZorviNames::CancelButton, ZorviNames::CalibrateButton, ZorviNames::BondButton}) {
        auto* button = only<QPushButton>(name);
        ASSERT_NE(button, nullptr) << name;
        // Showing the dialog on each pass gives the next button a visible one even if the button
        // before closed it.
        dialog->show();
        button->click();
        EXPECT_TRUE(dialog->isVisible()) << name << " closed the dialog";
        // QDialog::accept would set 1. A reject leaves 0 as well, so only the visibility check
        // catches that.
        EXPECT_EQ(dialog->result(), 0) << name;
    }
    dialog->hide();
}

TEST_F(DialogFile, KeepsAFixedSensibleSizeThatFitsItsContents) {
    dialog->show();
    // Lets pending show and layout events run, so the sizes below are the settled ones.
    QApplication::processEvents();
    EXPECT_EQ(dialog->layout()->sizeConstraint(), QLayout::SetFixedSize);
    EXPECT_EQ(dialog->minimumSize(), dialog->maximumSize());
    EXPECT_GE(dialog->width(), dialog->layout()->minimumSize().width());
    EXPECT_GE(dialog->height(), dialog->layout()->minimumSize().height());
    EXPECT_GT(dialog->width(), 250);
    EXPECT_LT(dialog->width(), 1000);
    EXPECT_GT(dialog->height(), 200);
    EXPECT_LT(dialog->height(), 900);
    dialog->hide();
}

TEST_F(DialogFile, NamesTheTimerPeriodForTheFacility) {
    bool ok = false;
    // A missing property would read as 0 with `ok` false. 1000 ms is one tick a second.
    EXPECT_EQ(dialog->property("timerIntervalMs").toInt(&ok), 1000);
    EXPECT_TRUE(ok);
}

}  // namespace
