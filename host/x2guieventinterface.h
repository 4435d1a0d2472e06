#pragma once

class X2GUIExchangeInterface;

// Receives the events of a dialog the host shows on the driver's behalf ("on_timer",
// "on_<widget>_clicked"). The host never deletes through this facet, so it has no virtual
// destructor: its vtable holds uiEvent alone.
class X2GUIEventInterface {
public:
    virtual void uiEvent(X2GUIExchangeInterface* exchange, const char* event) = 0;

protected:
    ~X2GUIEventInterface() {}
};
