#pragma once

class X2GUIExchangeInterface;

// The host's dialog object: loads a dialog file, hands out the exchange object that reads and
// writes the dialog's widgets, and runs the dialog modally. Every int result is 0 on success.
class X2GUIInterface {
public:
    virtual ~X2GUIInterface() {}

    virtual int loadUserInterface(const char* fileName, const int& deviceType, const int& instanceIndex) = 0;
    // Null when the dialog has no exchange object.
    virtual X2GUIExchangeInterface* exchangeInterface() = 0;
    // Runs the dialog until it is closed; `pressedOK` tells whether it was closed with OK.
    virtual int exec(bool& pressedOK) = 0;
};

// Reads and writes the widgets of a loaded dialog, by widget name.
class X2GUIExchangeInterface {
public:
    virtual ~X2GUIExchangeInterface() {}

    virtual int setEnabled(const char* widget, const bool& enabled) = 0;
    // 1 checks the box, 0 clears it.
    virtual int setChecked(const char* widget, const int& checked) = 0;
    // Nonzero when the box is checked.
    virtual int isChecked(const char* widget) = 0;
    virtual int messageBox(const char* title, const char* message) = 0;
    virtual int setPropertyString(const char* widget, const char* property, const char* text) = 0;
    virtual int setPropertyDouble(const char* widget, const char* property, const double& value) = 0;
    virtual int propertyDouble(const char* widget, const char* property, double& value) = 0;
};
