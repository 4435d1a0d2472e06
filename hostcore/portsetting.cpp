#include "hostcore/portsetting.h"

#include "host/serialportparams2interface.h"
#include "hostkit/services.h"

std::string storedPortName(SerialPortParams2Interface& params) {
    StdString name;
    params.portName(name);
    return name.str();
}

std::string storePortName(SerialPortParams2Interface& params, const std::string& name,
                          const std::function<std::string()>& storeReason) {
    params.setPortName(name.c_str());
    if (storedPortName(params) == name) return {};
    std::string reason = storeReason ? storeReason() : std::string();
    return reason.empty() ? "the driver does not read it back as given" : reason;
}
