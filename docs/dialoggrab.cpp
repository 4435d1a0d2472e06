// zorvi-dialog-grab: renders the settings dialog, filled as a linked dome would fill it, to a PNG.
//
//   zorvi-dialog-grab OUTPUT.png [DIALOG.ui]
//
// The dialog goes through the same facility and widget operations as a real run, so the picture
// shows what a dome owner sees. Runs without a display: the offscreen platform is the default.

#include <QApplication>
#include <QDialog>
#include <QFileInfo>
#include <QPixmap>

#include <cstdio>
#include <string>

#include "contract/contractnames.h"
#include "uikit/qtdialog.h"

namespace {

void fillWithSampleValues(X2GUIExchangeInterface& ui) {
    ui.setChecked(ZorviNames::ShutterControlBox, 1);
    ui.setChecked(ZorviNames::EventLogBox, 1);
    ui.setPropertyString(ZorviNames::TicksPerRevLabel, "text", "52744");
    ui.setPropertyString(ZorviNames::BatteryLevelLabel, "text", "87% ( 12.34 V )");
    ui.setPropertyDouble(ZorviNames::HomePositionBox, "value", 180.0);
    ui.setPropertyDouble(ZorviNames::ParkPositionBox, "value", 90.5);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: %s OUTPUT.png [DIALOG.ui]\n", argv[0]);
        return 2;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);

    const QFileInfo dialogFile(argc == 3 ? QString::fromLocal8Bit(argv[2])
                                         : QStringLiteral(ZORVI_DIALOG_DIRECTORY "/") +
                                               QLatin1String(ZorviNames::DialogFile));
    QtDialog dialog(dialogFile.absolutePath().toStdString(), nullptr);
    const int loaded = dialog.loadUserInterface(dialogFile.fileName().toUtf8().constData(), 5, 0);
    if (loaded != DialogResult::Ok) {
        std::fprintf(stderr, "%s: cannot load %s (error %d)\n", argv[0],
                     dialogFile.absoluteFilePath().toLocal8Bit().constData(), loaded);
        return 1;
    }
    fillWithSampleValues(*dialog.exchangeInterface());

    QDialog& shown = *dialog.dialog();
    shown.show();
    QApplication::processEvents();
    if (!shown.grab().save(QString::fromLocal8Bit(argv[1]), "PNG")) {
        std::fprintf(stderr, "%s: cannot write %s\n", argv[0], argv[1]);
        return 1;
    }
    return 0;
}
