/*
 * Maps a wire-check code to constant text callers needn't free.
 */
#include "contract/wirecheckcodes.h"

const char* WireCheckCodes::describe(int code) {
    switch (code) {
        case HeldBack: return "the host held the command back because a stop was asked for";
        // Any other int lands here, so the result is never null.
        default: return "the host refused a command on the line";
    }
}
