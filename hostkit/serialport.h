#pragma once

// The serial service of the platform we are built for, under one name, so a front end holds a
// SerialPort and never asks which system it runs on. Both have the same operations, codes and
// reasons; the alias costs nothing on the way of a byte.
#ifdef _WIN32
#include "hostkit/winserialport.h"
using SerialPort = WinSerialPort;
#else
#include "hostkit/posixserialport.h"
using SerialPort = PosixSerialPort;
#endif
