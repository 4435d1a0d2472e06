#pragma once

// Device-type codes the host uses; a dome is 5.
enum DeviceType {
    DeviceTypeDome = 5
};

// The root of every driver object the host holds.
class DriverRootInterface {
public:
    virtual ~DriverRootInterface() {}
    virtual int deviceType() = 0;
    // Always 0; `*result` receives the facet named by `name`, or null when it is not offered.
    virtual int queryAbstraction(const char* name, void** result) = 0;
};
