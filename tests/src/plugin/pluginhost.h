#pragma once

// A host in miniature: loads the built plug-in with dlopen, finds its two entry points by name
// and hands the driver object fake services. Tests reach the driver only through the interface
// pointers the factory and queryAbstraction hand out, as a host does.
//
// The driver deletes every service it is given, so whatever a test wants to look at after that
// lives in a HostJournal the test keeps.

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/basicstringinterface.h"
#include "host/domedriverinterface.h"
#include "host/modalsettingsdialoginterface.h"
#include "host/mutexinterface.h"
#include "host/serialportparams2interface.h"
#include "host/sleeperinterface.h"
#include "host/tickcountinterface.h"
#include "host/x2guieventinterface.h"
#include "host/x2plugin.h"
#include "hostcore/pluginlibrary.h"
#include "tests/support/fakelogger.h"
#include "tests/support/fakeserial.h"
#include "tests/support/memorysettings.h"
#include "uikit/scripteddialog.h"

// The plug-in library, opened by our hosts' own loader once for the whole test program and kept
// open to its end, as a host keeps its plug-ins.
const PluginLibrary& pluginLibrary();

// What the services saw; outlives them.
struct HostJournal {
    std::vector<std::string> deleted;  // service names in the order the driver deleted them

    int locks = 0;
    int unlocks = 0;
    int depth = 0;
    int maxDepth = 0;
    int unlocksWithoutLock = 0;
    bool held() const { return depth > 0; }
    void resetMutexCounts() { locks = unlocks = maxDepth = unlocksWithoutLock = 0; }

    // Commands the serial port was asked to write while nobody held the mutex.
    std::vector<std::string> writesOutsideMutex;
    // The serial port's state when the driver deleted it.
    std::size_t serialCallsAtDeletion = 0;
    bool serialOpenAtDeletion = false;
};

// The part every service below shares: it notes its name in the journal when the driver deletes
// it, and reaches the journal for whatever else it records.
class JournaledService {
public:
    JournaledService(const JournaledService&) = delete;
    JournaledService& operator=(const JournaledService&) = delete;

protected:
    JournaledService(std::shared_ptr<HostJournal> journal, const char* name)
        : sharedJournal(std::move(journal)), serviceName(name) {}
    ~JournaledService() { sharedJournal->deleted.push_back(serviceName); }
    HostJournal& journal() const { return *sharedJournal; }

private:
    std::shared_ptr<HostJournal> sharedJournal;
    const char* serviceName;
};

class RecordingMutex : public MutexInterface, private JournaledService {
public:
    RecordingMutex(std::shared_ptr<HostJournal> journal, std::shared_ptr<ScriptedDialogState> log)
        : JournaledService(std::move(journal), "mutex"), dialogLog(std::move(log)) {}
    void lock() override;
    void unlock() override;

private:
    std::shared_ptr<ScriptedDialogState> dialogLog;  // lock and unlock also go into the dialog's log
};

class HostSerial : public FakeSerial, private JournaledService {
public:
    explicit HostSerial(std::shared_ptr<HostJournal> journal) : JournaledService(std::move(journal), "serial") {}
    ~HostSerial() override;
    int write(const void* buffer, const unsigned long& length, unsigned long& bytesWritten) override;
    // Runs before each write is carried out, with the bytes about to go out.
    std::function<void(const std::string&)> onWrite;
};

class JournaledSettings : public MemorySettings, private JournaledService {
public:
    explicit JournaledSettings(std::shared_ptr<HostJournal> journal) : JournaledService(std::move(journal), "ini") {}
};

class JournaledLogger : public FakeLogger, private JournaledService {
public:
    explicit JournaledLogger(std::shared_ptr<HostJournal> journal) : JournaledService(std::move(journal), "logger") {}
};

class JournaledFacade : public ScriptedDialogFacade, private JournaledService {
public:
    JournaledFacade(std::shared_ptr<HostJournal> journal, std::shared_ptr<ScriptedDialogState> state)
        : ScriptedDialogFacade(std::move(state)), JournaledService(std::move(journal), "facade") {}
};

class JournaledSleeper : public SleeperInterface, private JournaledService {
public:
    explicit JournaledSleeper(std::shared_ptr<HostJournal> journal) : JournaledService(std::move(journal), "sleeper") {}
    void sleep(const int&) override {}
};

class JournaledTickCount : public TickCountInterface, private JournaledService {
public:
    explicit JournaledTickCount(std::shared_ptr<HostJournal> journal)
        : JournaledService(std::move(journal), "tickCount") {}
    int elapsedMs() override { return 0; }
};

// The host's string result object.
struct StringResult : BasicStringInterface {
    void assign(const char* value) override {
        text = value != nullptr ? value : "(null)";
        ++assigns;
    }
    std::string text = "(untouched)";
    int assigns = 0;
};

// Which services the host hands over, and what the settings store holds beforehand.
struct HostSetup {
    bool serial = true, facade = true, sleeper = true, ini = true, logger = true, mutex = true, tickCount = true;
    int instanceIndex = 0;
    std::map<std::string, int> storedInts;
    std::map<std::string, std::string> storedStrings;
};

// One driver object created through the factory, with its services.
class Host {
public:
    explicit Host(const HostSetup& setup = HostSetup());
    ~Host();
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    // Deletes the driver as a host does; the service pointers below dangle afterwards.
    void deleteDriver();

    // Scripts a handshake and links: firmware 2.5, bonded shutter unit reading `shutter`, and
    // `azimuth` for both azimuth reads. Clears the records of the port, the mutex, the logger,
    // the settings store and the dialog log afterwards.
    void link(double azimuth = 90.0, int shutter = 1);
    void script(const std::vector<std::string>& replies);
    // Links, then presses "Calibrate" as the dialog's user would and the unit accepts; the port's
    // record then holds just that "CALIBRATE\r" exchange.
    void linkAndStartCalibration();
    // Runs the settings dialog with `onExec` as the user.
    int runDialog(std::function<void(ScriptedDialog&)> onExec = nullptr, bool pressOK = false);

    // Mutex taken exactly `times` times, each released once, never twice at once.
    ::testing::AssertionResult mutexBalanced(int times = 1) const;

    std::shared_ptr<HostJournal> journal = std::make_shared<HostJournal>();
    std::shared_ptr<ScriptedDialogState> dialog = std::make_shared<ScriptedDialogState>();

    // Owned by the driver; valid until deleteDriver.
    HostSerial* serial = nullptr;
    JournaledSettings* ini = nullptr;
    JournaledLogger* logger = nullptr;
    RecordingMutex* mutex = nullptr;
    JournaledFacade* facade = nullptr;

    // What the factory and queryAbstraction handed out.
    DriverRootInterface* root = nullptr;
    DomeDriverInterface* dome = nullptr;
    SerialPortParams2Interface* port = nullptr;
    ModalSettingsDialogInterface* settings = nullptr;
    X2GUIEventInterface* events = nullptr;
    int factoryResult = -1;
};

// Lines of `logger` containing `text`.
int linesContaining(const std::vector<std::string>& lines, const std::string& text);
