#pragma once

// Host commands understood by the facade's hostCommand.
enum HostCommand {
    // in: the driver's X2GUIEventInterface*; out: X2GUIInterface** that receives the dialog object.
    HostCommandGetDialog = 101,
    // in: null; out: X2GUIInterface** of the dialog object being given back.
    HostCommandReleaseDialog = 102,
};

// The host's general entry point for drivers; the driver uses it only to obtain and give back
// the host's dialog object.
class TheSkyXFacadeForDriversInterface {
public:
    virtual ~TheSkyXFacadeForDriversInterface() {}
    // 0 when the host carried out the command.
    virtual int hostCommand(const int& code, void* in, void* out) = 0;
};
