#pragma once

#include "host/driverinfointerface.h"
#include "host/driverrootinterface.h"
#include "host/hardwareinfointerface.h"
#include "host/linkinterface.h"

// The dome driver as the host sees it. The host calls through this vtable, so the order of the
// declarations below is part of the binary interface and must not change.
class DomeDriverInterface : public DriverRootInterface,
                            public LinkInterface,
                            public HardwareInfoInterface,
                            public DriverInfoInterface {
public:
    virtual ~DomeDriverInterface() {}

    // DriverRootInterface
    virtual int deviceType() override = 0;
    virtual int queryAbstraction(const char* name, void** result) override = 0;

    // LinkInterface
    virtual int establishLink() override = 0;
    virtual int terminateLink() override = 0;
    virtual bool isLinked() const override = 0;

    // HardwareInfoInterface
    virtual void deviceInfoNameShort(BasicStringInterface& text) const override = 0;
    virtual void deviceInfoNameLong(BasicStringInterface& text) const override = 0;
    virtual void deviceInfoDetailedDescription(BasicStringInterface& text) const override = 0;
    virtual void deviceInfoFirmwareVersion(BasicStringInterface& text) override = 0;
    virtual void deviceInfoModel(BasicStringInterface& text) override = 0;

    // DriverInfoInterface (the detailed info comes first here)
    virtual void driverInfoDetailedInfo(BasicStringInterface& text) const override = 0;
    virtual double driverInfoVersion() const override = 0;

    // Dome operations. Every one returns a host result code.
    virtual int dapiGetAzEl(double* az, double* el) = 0;
    virtual int dapiGotoAzEl(double az, double el) = 0;
    virtual int dapiAbort() = 0;
    virtual int dapiOpen() = 0;
    virtual int dapiClose() = 0;
    virtual int dapiPark() = 0;
    virtual int dapiUnpark() = 0;
    virtual int dapiFindHome() = 0;
    virtual int dapiIsGotoComplete(bool* complete) = 0;
    virtual int dapiIsOpenComplete(bool* complete) = 0;
    virtual int dapiIsCloseComplete(bool* complete) = 0;
    virtual int dapiIsParkComplete(bool* complete) = 0;
    virtual int dapiIsUnparkComplete(bool* complete) = 0;
    virtual int dapiIsFindHomeComplete(bool* complete) = 0;
    virtual int dapiSync(double az, double el) = 0;
};
