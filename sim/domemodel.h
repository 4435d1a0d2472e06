#pragma once

#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "sim/faults.h"
#include "sim/rotator.h"
#include "sim/shutterunit.h"
#include "sim/simclock.h"

namespace zorvisim {

// What the simulated unit is like when it is switched on.
struct DomeConfig {
    double rotationSpeed = 5.0;          // degrees per second
    double shutterTravelSeconds = 20.0;  // one way, closed to open
    bool shutterUnitPresent = true;
    bool bondedAtStart = true;
    bool shutterOpenAtStart = false;
    double homeAzimuth = 0.0;
    double parkAzimuth = 180.0;
    double startAzimuth = 0.0;
    int ticksPerRevolution = 27450;  // the true count, which "ENCREV" reports once calibrated
    bool calibratedAtStart = false;  // else "ENCREV" answers 0 until a calibration has run
    std::string firmwareVersion = "2.31";
    std::string model = "Zorvi RDU-2";  // a real unit's model text fits in 19 characters
    int batteryLevel = 85;
    double batteryMillivolts = 12600.0;
    Faults faults;
};

// The Zorvi rotation drive unit and its shutter unit, in simulated time. It knows nothing of
// ports: a front end hands it one command line at a time and sends back what it answers.
// Every member locks, so a serving thread and a controlling thread may share one model.
class DomeModel {
public:
    // "MSTATE" answers; anything but Idle and Stopped means the dome is turning.
    enum MotionCode {
        Idle = 0,
        Slewing = 1,
        Homing = 2,
        Stopped = 3,
        Parking = 4,
        Calibrating = 5
    };

    // The clock must outlive the model.
    DomeModel(const DomeConfig& setup, const SimClock& simClock);

    // The exact bytes to send back for one command line (its CR removed): the reply and CR,
    // nothing for silence, or whatever the fault knobs make of it. A late reply's delay is
    // dropped here; front ends that honour it call respond().
    std::string handle(const std::string& lineWithoutCR);
    Reply respond(const std::string& lineWithoutCR);

    // State as of the clock's present time.
    double azimuth() const;
    double targetAzimuth() const;
    bool moving() const;
    int motionCode() const;
    int status() const;  // field 1 of the report: 0 unless the dome is turning
    bool calibrating() const;
    int shutterState() const;
    bool shutterUnitPresent() const;
    bool bonded() const;
    int ticksPerRevolution() const;  // as "ENCREV" reports it
    double homeAzimuth() const;
    double parkAzimuth() const;
    bool atHome() const;
    bool atPark() const;
    std::string report() const;  // the "V" report, without CR or faults
    std::size_t commandCount() const;
    std::string lastCommand() const;

    // Fault knobs.
    Faults faults() const;
    void setFaults(const Faults& faults);
    void setSilent(int count);
    void setGarbage(int count);
    void setLongReplies(int count);
    void setPartial(int count);
    void setLateSeconds(double seconds);
    void setBatteryForm(BatteryForm form);
    void setRefuseStop(int count);
    // Every rotation from now on (the one under way included) slips after this many seconds
    // of turning; std::nullopt: never.
    void setStallAfter(std::optional<double> seconds);
    // The rotation under way stops where it is and reports idle, as a slipping drive would.
    void stallNow();
    void clearReplyFaults();  // silent, garbage, long, partial, late and refuse-stop all off
    void loseBond();
    void allowBond();
    void setShutterUnitPresent(bool present);

private:
    // Brings rotation and shutter up to the clock. Called under the lock by every member,
    // const ones included: the model's state is a function of time, not of who looked last.
    void catchUp() const;
    template <class Read>
    auto locked(Read read) const {
        std::lock_guard<std::mutex> lock(mutex);
        catchUp();
        return read();
    }
    // One row of the verb table: the arguments it takes, word by word ("" none, "#" a
    // number, anything else that literal word), and what it does with the number if any.
    using Handler = std::string (DomeModel::*)(double number);
    struct Form {
        const char* arguments;
        Handler handler;
    };
    struct Verb {
        static constexpr std::size_t maxForms = 3;
        std::string_view name;
        Form forms[maxForms];  // the unused ones have no handler
    };
    static const Verb* findVerb(std::string_view name);

    std::string execute(std::string_view line);
    std::string onAngle(double);
    std::string onSync(double azimuth);
    std::string onGoto(double azimuth);
    std::string onGoHome(double);
    std::string onGoPark(double);
    std::string onHome(double);
    std::string onAtHome(double);
    std::string onSetHome(double azimuth);
    std::string onPark(double);
    std::string onAtPark(double);
    std::string onSetPark(double azimuth);
    std::string onMotionState(double);
    std::string onShutter(double);
    std::string onOpen(double);
    std::string onClose(double);
    std::string onBondState(double);
    std::string onBond(double);
    std::string onForceBond(double);
    std::string onBattery(double);
    std::string onTicks(double);
    std::string onCalibrate(double);
    std::string onStop(double);
    std::string onReport(double);
    std::string onVersion(double);
    std::string onModel(double);
    std::string reportLocked() const;
    int motionCodeLocked() const;
    bool standingAt(double azimuth) const;
    std::string batteryReply() const;

    const DomeConfig config;
    const SimClock& clock;
    mutable std::mutex mutex;
    mutable double lastSeconds;
    mutable Rotator rotator;
    mutable ShutterUnit shutter;
    mutable int encoderTicks;
    double homePosition;
    double parkPosition;
    Faults activeFaults;  // its bondLost is kept by shutter, which BTFORCE clears
    std::size_t commandsReceived = 0;
    std::string latestCommand;
};

}  // namespace zorvisim
