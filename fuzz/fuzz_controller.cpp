// A whole conversation: a sequence of controller operations over one line fed by the input.
// Input: a count n (first byte, at most 48), n operation codes, then the bytes the unit sends.
// Checked on every step: only controller result codes come back, and a guarded operation takes
// nothing from the line while a calibration is running.

#include <cstdint>
#include <cstring>

#include "fuzz/fuzzsupport.h"

namespace {

bool knownResult(int r) {
    return r == CZorviDome::Ok || r == CZorviDome::NotConnected || r == CZorviDome::NoReply ||
           r == CZorviDome::UnreadableBattery || r == CZorviDome::TestFailed;
}

// Operation codes below this one stand for the operations a running calibration keeps off the line.
constexpr int firstUnguarded = 12;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::size_t count = data[0] % 49 < size - 1 ? data[0] % 49 : size - 1;
    const std::uint8_t* ops = data + 1;
    fuzz::InputPort port(data + 1 + count, size - 1 - count);
    fuzz::ConnectedDome rig(port);
    CZorviDome& d = rig.dome;
    CZorviDomeProbe& p = rig.probe;

    for (std::size_t i = 0; i < count; ++i) {
        const bool guardSet = p.calibrating() && p.connected();
        const std::size_t before = port.consumed();
        bool flag = false;
        double value = 0;
        int number = 0;
        char text[20] = "";
        int r = 0;
        const int op = ops[i] % 34;
        switch (op) {
            case 0: r = d.getDomeAz(value); break;
            case 1: r = d.getShutterState(number); break;
            case 2: r = d.getFirmwareVersion(text, sizeof text); break;
            case 3: r = d.getModel(text, sizeof text); break;
            case 4: r = d.parkDome(); break;
            case 5: r = d.goHome(); break;
            case 6: r = d.openShutter(); break;
            case 7: r = d.closeShutter(); break;
            case 8: r = d.calibrate(); break;
            case 9: r = d.getDomeHomeAz(value); break;
            case 10: r = d.getDomeParkAz(value); break;
            case 11: r = d.getBatteryLevels(value, number); break;
            case 12: r = d.gotoAzimuth(ops[i] * 1.7 - 100.0); break;
            case 13: r = d.syncDome(ops[i] * 0.9, 0.0); break;
            case 14: r = d.unparkDome(); break;
            case 15: r = d.abortCurrentCommand(); break;
            case 16: r = d.getExtendedState(); break;
            case 17: r = d.isDomeMoving(flag); break;
            case 18: r = d.isGoToComplete(flag); break;
            case 19: r = d.isOpenComplete(flag); break;
            case 20: r = d.isCloseComplete(flag); break;
            case 21: r = d.isParkComplete(flag); break;
            case 22: r = d.isFindHomeComplete(flag); break;
            case 23: r = d.isCalibratingComplete(flag); break;
            case 24: r = d.setHomeAz(ops[i] * 1.5); break;
            case 25: r = d.setParkAz(ops[i] * 1.5); break;
            case 26: r = d.getDomeStepPerRev(number); break;
            case 27: r = d.getDomeEl(value); break;
            case 28:
                d.getCurrentAz();
                d.getCurrentEl();
                d.getCurrentShutterState();
                break;
            case 29:
                d.getHomeAz();
                d.getParkAz();
                d.getNbTicksPerRev();
                break;
            case 30: r = d.btForce(); break;
            case 31: d.Disconnect(); break;
            case 32:
                r = d.Connect("fuzz");
                FUZZ_CHECK(r == CZorviDome::Ok || r == CZorviDome::TestFailed);
                r = 0;
                break;
            case 33: d.setDebugLog(ops[i] & 1); break;
        }
        FUZZ_CHECK(knownResult(r));
        if (op < firstUnguarded && guardSet) {
            FUZZ_CHECK(r == 0);
            FUZZ_CHECK(port.consumed() == before);
        }
        FUZZ_CHECK(std::memchr(text, 0, sizeof text) != nullptr);  // model and version stay terminated
    }
    return 0;
}
