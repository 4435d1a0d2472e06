#pragma once

#include <string>

// What a host result code means, in the words a user needs when an operation fails. Codes that
// are no host codes (the driver passes its services' codes through: the serial port's, the
// settings store's, the dialog facility's) are told apart by their range and said in words too.
const char* hostCodeMeaning(int code);

// "host code 206: a command failed", the form every failure message uses.
std::string describeHostCode(int code);

// A code that a service or the controller reported, in words: "error 1008: the device went away".
std::string describeCode(int code);
