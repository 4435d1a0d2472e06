#pragma once

// Host-side core: the driver object a front end holds, with its facets typed. Made by HostedDome;
// every front end asks it for the dome, the serial port settings and the settings dialog.

class DomeDriverInterface;
class DriverRootInterface;
class ModalSettingsDialogInterface;
class SerialPortParams2Interface;

// One driver object the plug-in's factory made, owned, with its facets found the one way a host
// finds them: the dome operations through the object itself, the rest by queryAbstraction. No
// front end casts a facet or asks for one by its identifier; they ask here.
class DriverObject {
public:
    // Takes ownership of `root` (deleted with this object, and with it every service it owns).
    explicit DriverObject(DriverRootInterface* root);
    ~DriverObject();
    DriverObject(const DriverObject&) = delete;
    DriverObject& operator=(const DriverObject&) = delete;

    // The driver object is its own DomeDriverInterface facet: that interface's first base is the
    // root the factory hands out.
    DomeDriverInterface& dome() { return *domeFacet; }
    // Null when the driver offers none.
    SerialPortParams2Interface* serialPortParams() const { return portFacet; }
    ModalSettingsDialogInterface* settingsDialog() const { return dialogFacet; }

private:
    DriverRootInterface* root;
    DomeDriverInterface* domeFacet;
    SerialPortParams2Interface* portFacet = nullptr;
    ModalSettingsDialogInterface* dialogFacet = nullptr;
};
