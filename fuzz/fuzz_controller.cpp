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

// What an operation hands back through its out-parameters.
struct Outputs {
    bool flag = false;
    double value = 0;
    int number = 0;
    char text[20] = "";
};

// Runs operation `op`, its argument made from the operation's input byte `arg`, and answers its
// result code; an operation without one answers 0.
int perform(CZorviDome& d, int op, std::uint8_t arg, Outputs& out) {
    switch (op) {
        case 0: return d.getDomeAz(out.value);
        case 1: return d.getShutterState(out.number);
        case 2: return d.getFirmwareVersion(out.text, sizeof out.text);
        case 3: return d.getModel(out.text, sizeof out.text);
        case 4: return d.parkDome();
        case 5: return d.goHome();
        case 6: return d.openShutter();
        case 7: return d.closeShutter();
        case 8: return d.calibrate();
        case 9: return d.getDomeHomeAz(out.value);
        case 10: return d.getDomeParkAz(out.value);
        case 11: return d.getBatteryLevels(out.value, out.number);
        case 12: return d.gotoAzimuth(arg * 1.7 - 100.0);
        case 13: return d.syncDome(arg * 0.9, 0.0);
        case 14: return d.unparkDome();
        case 15: return d.abortCurrentCommand();
        case 16: return d.getExtendedState();
        case 17: return d.isDomeMoving(out.flag);
        case 18: return d.isGoToComplete(out.flag);
        case 19: return d.isOpenComplete(out.flag);
        case 20: return d.isCloseComplete(out.flag);
        case 21: return d.isParkComplete(out.flag);
        case 22: return d.isFindHomeComplete(out.flag);
        case 23: return d.isCalibratingComplete(out.flag);
        case 24: return d.setHomeAz(arg * 1.5);
        case 25: return d.setParkAz(arg * 1.5);
        case 26: return d.getDomeStepPerRev(out.number);
        case 27: return d.getDomeEl(out.value);
        case 28:
            d.getCurrentAz();
            d.getCurrentEl();
            d.getCurrentShutterState();
            return 0;
        case 29:
            d.getHomeAz();
            d.getParkAz();
            d.getNbTicksPerRev();
            return 0;
        case 30: return d.btForce();
        case 31: d.Disconnect(); return 0;
        case 32: {
            const int r = d.Connect("fuzz");
            FUZZ_CHECK(r == CZorviDome::Ok || r == CZorviDome::TestFailed);
            return 0;
        }
        case 33: d.setDebugLog(arg & 1); return 0;
    }
    return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::size_t count = data[0] % 49 < size - 1 ? data[0] % 49 : size - 1;
    const std::uint8_t* ops = data + 1;
    fuzz::InputPort port(data + 1 + count, size - 1 - count);
    fuzz::ConnectedDome rig(port);

    for (std::size_t i = 0; i < count; ++i) {
        const bool guardSet = rig.probe.calibrating() && rig.probe.connected();
        const std::size_t before = port.consumed();
        const int op = ops[i] % 34;
        Outputs out;
        const int r = perform(rig.dome, op, ops[i], out);
        FUZZ_CHECK(knownResult(r));
        if (op < firstUnguarded && guardSet) {
            FUZZ_CHECK(r == 0);
            FUZZ_CHECK(port.consumed() == before);
        }
        FUZZ_CHECK(std::memchr(out.text, 0, sizeof out.text) != nullptr);  // model and version stay terminated
    }
    return 0;
}
