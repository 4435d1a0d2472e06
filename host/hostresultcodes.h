#pragma once

// The result codes a host understands from its driver's operations. They are part of the host's
// contract, so every host of ours, the plug-in and the tests name them from here.
namespace HostResult {

constexpr int Ok = 0;
constexpr int PortOpenFailed = 200;  // the serial port cannot be opened (link)
constexpr int CommandFailed = 206;   // a controller operation failed, or the link handshake did
constexpr int NoDialog = 211;        // the host's dialog facility or its exchange object is missing
constexpr int NotLinked = 215;       // the operation needs a link

}  // namespace HostResult
