/*
 * Plays the host for the plug-in tests: it loads the library once, builds journaled services,
 * passes them to the factory and works the driver through the interfaces it gets back. From then
 * on the driver owns the services, so anything checked after deletion comes from the shared
 * journal. A test links first and then runs its commands; link() wipes the records of its own
 * handshake, so only what the test caused remains.
 */
#include "tests/src/plugin/pluginhost.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "contract/contractnames.h"

const PluginLibrary& pluginLibrary() {
    // Created on the first call and never deleted, so no destructor unloads the plug-in at exit
    // while other static objects may still need it. A failed load aborts, as no driver could be
    // created without it.
    static const PluginLibrary& library = *[] {
        auto* lib = new PluginLibrary;
        std::string error;
        if (!lib->load(ZORVI_PLUGIN_PATH, error)) {
            std::fprintf(stderr, "%s\n", error.c_str());
            std::abort();
        }
        return lib;
    }();
    return library;
}

// ---- services ----------------------------------------------------------------------------

void RecordingMutex::lock() {
    ++journal().locks;
    ++journal().depth;
    journal().maxDepth = std::max(journal().maxDepth, journal().depth);
    if (dialogLog) dialogLog->log.push_back("mutex lock");
}

void RecordingMutex::unlock() {
    ++journal().unlocks;
    // A release without a lock is counted apart and leaves the depth at 0; a negative depth would
    // hide the next lock from held().
    if (journal().depth == 0)
        ++journal().unlocksWithoutLock;
    else
        --journal().depth;
    if (dialogLog) dialogLog->log.push_back("mutex unlock");
}

HostSerial::~HostSerial() {
    // This body runs before the base classes are destroyed, so the fake's record can still be
    // read.
    journal().serialCallsAtDeletion = calls().size();
    journal().serialOpenAtDeletion = isOpen;
}

int HostSerial::write(const void* buffer, const unsigned long& length, unsigned long& bytesWritten) {
    std::string bytes(static_cast<const char*>(buffer), length);
    // The mutex is checked before the hook runs, and the hook runs before the bytes go out, so a
    // test can still act ahead of this very write.
    if (!journal().held()) journal().writesOutsideMutex.push_back(bytes);
    if (onWrite) onWrite(bytes);
    return FakeSerial::write(buffer, length, bytesWritten);
}

// ---- Host --------------------------------------------------------------------------------

Host::Host(const HostSetup& setup) {
    const PlugInFactoryFunction factory = pluginLibrary().factoryFunction();
    if (setup.serial) serial = new HostSerial(journal);
    if (setup.facade) facade = new JournaledFacade(journal, dialog);
    SleeperInterface* sleeper = setup.sleeper ? new JournaledSleeper(journal) : nullptr;
    if (setup.ini) {
        ini = new JournaledSettings(journal);
        // Filled before the factory runs, so the driver finds the stored values even if it reads
        // them while being created.
        ini->ints = setup.storedInts;
        ini->strings = setup.storedStrings;
    }
    if (setup.logger) logger = new JournaledLogger(journal);
    if (setup.mutex) mutex = new RecordingMutex(journal, dialog);
    TickCountInterface* tickCount = setup.tickCount ? new JournaledTickCount(journal) : nullptr;

    void* driver = reinterpret_cast<void*>(0x1);  // the factory must overwrite whatever is there
    factoryResult =
        factory("ZorviDome", setup.instanceIndex, serial, facade, sleeper, ini, logger, mutex, tickCount, &driver);
    root = static_cast<DriverRootInterface*>(driver);
    if (root == nullptr) return;
    // A host knows it asked a dome driver for its object.
    dome = static_cast<DomeDriverInterface*>(root);
    void* facet = nullptr;
    root->queryAbstraction(SerialPortParams2InterfaceName, &facet);
    port = static_cast<SerialPortParams2Interface*>(facet);
    root->queryAbstraction(ModalSettingsDialogInterfaceName, &facet);
    settings = static_cast<ModalSettingsDialogInterface*>(facet);
    root->queryAbstraction(X2GUIEventInterfaceName, &facet);
    events = static_cast<X2GUIEventInterface*>(facet);
}

Host::~Host() { deleteDriver(); }

void Host::deleteDriver() {
    // The services go with the driver, so the pointers to them are cleared too. The destructor may
    // follow an explicit call, because deleting null does nothing.
    delete root;
    root = nullptr;
    dome = nullptr;
    port = nullptr;
    settings = nullptr;
    events = nullptr;
    serial = nullptr;
    ini = nullptr;
    logger = nullptr;
    mutex = nullptr;
    facade = nullptr;
}

void Host::script(const std::vector<std::string>& replies) {
    for (const auto& r : replies) {
        if (r.empty())
            serial->silence();
        else
            serial->reply(r);
    }
}

void Host::link(double azimuth, int shutter) {
    char angle[32];
    std::snprintf(angle, sizeof angle, "%.1f\r", azimuth);
    // VER, BBOND 1, BBOND, SHUTTER, ANGLE, ANGLE: no shutter poll falls due this soon after start-up.
    script({"2.5\r", "A\r", "1\r", std::to_string(shutter) + "\r", angle, angle});
    ASSERT_EQ(dome->establishLink(), 0);
    ASSERT_TRUE(dome->isLinked());
    // All six replies must be used up; one left over would answer the test's first command
    // instead.
    ASSERT_EQ(serial->scriptLeft(), 0u) << "the handshake asked for other commands than expected";
    serial->clearCalls();
    // The depth is not reset, so a mutex still held after linking shows up in later checks.
    journal->resetMutexCounts();
    if (logger != nullptr) logger->lines.clear();
    if (ini != nullptr) ini->calls.clear();
    dialog->log.clear();
}

int Host::runDialog(std::function<void(ScriptedDialog&)> onExec, bool pressOK) {
    dialog->script.onExec = std::move(onExec);
    dialog->script.pressOK = pressOK;
    return settings->execModalSettingsDialog();
}

::testing::AssertionResult Host::mutexBalanced(int times) const {
    const HostJournal& j = *journal;
    // Counts alone are not enough: lock, lock, unlock, unlock gives 2 and 2 but a depth of 2,
    // which fails.
    if (j.locks == times && j.unlocks == times && j.maxDepth <= 1 && j.depth == 0 && j.unlocksWithoutLock == 0)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "locks " << j.locks << ", unlocks " << j.unlocks << ", deepest "
                                         << j.maxDepth << ", still held " << j.depth << ", unlocks without lock "
                                         << j.unlocksWithoutLock << " (expected " << times << " of each)";
}

int linesContaining(const std::vector<std::string>& lines, const std::string& text) {
    return static_cast<int>(std::count_if(lines.begin(), lines.end(),
                                          [&](const std::string& l) { return l.find(text) != std::string::npos; }));
}

void Host::linkAndStartCalibration() {
    link();
    ScriptedExchange exchange(dialog);
    // Scripted after link(), which fails if any reply is left unused.
    script({"A\r"});
    events->uiEvent(&exchange, ZorviNames::CalibrateClicked);
}
