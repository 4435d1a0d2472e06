#pragma once

#include "host/serxinterface.h"

class BasicStringInterface;

// Serial port parameters as the host shows and edits them. The vtable order is part of the
// binary interface. The last nine operations answer fixed values here: 8 data bits, 1 stop bit,
// no flow control, none of them changeable.
class SerialPortParams2Interface {
public:
    virtual ~SerialPortParams2Interface() {}

    virtual void portName(BasicStringInterface& name) const = 0;
    virtual void setPortName(const char* name) = 0;
    virtual unsigned int baudRate() const = 0;
    virtual void setBaudRate(unsigned int rate) = 0;
    virtual bool isBaudRateFixed() const = 0;
    virtual SerXInterface::Parity parity() const = 0;
    virtual void setParity(const SerXInterface::Parity& parity) = 0;
    virtual bool isParityFixed() const = 0;

    virtual int dataBits() const { return 8; }
    virtual void setDataBits(const int&) {}
    virtual bool isDataBitsFixed() { return true; }
    virtual int stopBits() const { return 1; }
    virtual void setStopBits(const int&) {}
    virtual bool isStopBitsFixed() { return true; }
    virtual int flowControl() const { return 0; }
    virtual void setFlowControl(const int&) {}
    virtual bool isFlowControlFixed() { return true; }
};
