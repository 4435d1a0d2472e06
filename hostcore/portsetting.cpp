/*
 * Judges a port name, offers one per platform, and passes names to and from the driver. Storing is
 * checked by a second read, so storePortName leans on storedPortName. It does not call
 * portNameProblem: a caller that wants that check makes it first.
 */
#include "hostcore/portsetting.h"

#include "contract/contractnames.h"
#include "host/serialportparams2interface.h"
#include "hostkit/services.h"

std::string portNameProblem(const std::string& name) {
    if (name.empty()) return "the port name is empty";
    if (name.size() > ZorviNames::MaxPortNameLength)
        return "the port name is " + std::to_string(name.size()) + " characters long; the driver keeps at most " +
               std::to_string(ZorviNames::MaxPortNameLength);
    // storePortName hands over c_str(), and a C string ends at the first NUL.
    if (name.find('\0') != std::string::npos) return "the port name holds a NUL character";
    return {};
}

const char* platformDefaultPort() {
#if defined(_WIN32)
    return "COM1";
#elif defined(__APPLE__)
    return ZorviNames::DefaultPortName;
#else
    return "/dev/ttyUSB0";
#endif
}

std::string storedPortName(SerialPortParams2Interface& params) {
    StdString name;
    params.portName(name);
    return name.str();
}

std::string storePortName(SerialPortParams2Interface& params, const std::string& name,
                          const std::function<std::string()>& storeReason) {
    params.setPortName(name.c_str());
    if (storedPortName(params) == name) return {};
    // Calling an empty std::function throws, so a caller without a reason source is catered for
    // here.
    std::string reason = storeReason ? storeReason() : std::string();
    return reason.empty() ? "the driver does not read it back as given" : reason;
}
