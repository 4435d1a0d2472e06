#include "hostcore/shutterview.h"

const char* shutterWord(ShutterView view) {
    switch (view) {
        case ShutterView::Open: return "open";
        case ShutterView::Closed: return "closed";
        case ShutterView::Opening: return "opening";
        case ShutterView::Closing: return "closing";
        case ShutterView::PartWay: return "part-way";
        case ShutterView::Unknown: break;
    }
    return "unknown";
}

const char* shutterText(ShutterView view) { return view == ShutterView::Unknown ? "not open" : shutterWord(view); }

void ShutterKnowledge::sawElevation(double elevation) {
    if (elevation >= 45.0) {
        // While a close is awaited the driver counts the shutter as open until it is closed.
        if (known != ShutterView::Closing) known = ShutterView::Open;
        return;
    }
    // An elevation of 0 contradicts only "open"; everything else the host knew still holds.
    if (known == ShutterView::Open) known = ShutterView::Unknown;
}

void ShutterKnowledge::arrived() {
    if (known == ShutterView::Opening) known = ShutterView::Open;
    if (known == ShutterView::Closing) known = ShutterView::Closed;
}

void ShutterKnowledge::stopped(bool confirmed) {
    if (shutterMoving(known)) known = confirmed ? ShutterView::PartWay : ShutterView::Unknown;
}
