#pragma once

#include "host/theskyxfacadefordriversinterface.h"
#include "host/x2guiinterface.h"

class X2GUIEventInterface;

// Borrows the host's dialog object for one run of a settings dialog and gives it back when it
// goes out of scope, so every way out of the dialog code returns the object to the host.
class X2ModalUIUtil {
public:
    // Neither pointer is owned; `facade` may be null, and then no dialog object is ever asked for.
    X2ModalUIUtil(TheSkyXFacadeForDriversInterface* facadeIn, X2GUIEventInterface* eventSinkIn)
        : facade(facadeIn), eventSink(eventSinkIn) {}

    ~X2ModalUIUtil() {
        if (facade == nullptr || dialogObject == nullptr) return;
        // A destructor may not let the host's failure escape; the object is the host's either way.
        try {
            const int code = HostCommandReleaseDialog;
            facade->hostCommand(code, nullptr, &dialogObject);
        } catch (...) {
        }
    }

    X2ModalUIUtil(const X2ModalUIUtil&) = delete;
    X2ModalUIUtil& operator=(const X2ModalUIUtil&) = delete;

    // The host's dialog object, or null when there is no facade or the host refuses. Once the
    // host has handed one out, later calls return it without asking again.
    X2GUIInterface* X2UI() {
        if (dialogObject != nullptr) return dialogObject;
        if (facade == nullptr) return nullptr;
        const int code = HostCommandGetDialog;
        if (facade->hostCommand(code, eventSink, &dialogObject) != 0) return nullptr;
        return dialogObject;
    }

private:
    TheSkyXFacadeForDriversInterface* facade;
    X2GUIInterface* dialogObject = nullptr;
    X2GUIEventInterface* eventSink;
};
