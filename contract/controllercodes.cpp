/*
 * Gives texts for the controller's own error codes; hostCodeMeaning answers 0 and the shared host
 * codes before it calls here.
 */
#include "contract/controllercodes.h"

const char* ControllerCodes::describe(int code) {
    switch (code) {
        case NotConnected: return "not connected, or the shutter unit is not bonded";
        case NoReply: return "the unit did not answer in time, or refused the command";
        case UnreadableBattery: return "the battery reply holds no readable number";
        default: return "an error reported by the controller";
    }
}
