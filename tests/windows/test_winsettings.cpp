// The settings store on Windows: the same rules as on POSIX, kept with the system's own means
// (a lock file under LockFileEx, ReplaceFileW or MoveFileExW, the read-only attribute, %APPDATA%).

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "contract/contractnames.h"
#include "hostcore/runsettings.h"
#include "hostkit/inisettings.h"
#include "tests/support/scratchfolder.h"
#include "tests/support/settingschecks.h"

namespace fs = std::filesystem;

namespace {

using ZorviNames::PortNameKey;
using ZorviNames::SettingsSection;

// APPDATA as a test sets it, put back as it was when the test ends.
class AppDataOverride {
public:
    explicit AppDataOverride(const std::wstring& value) {
        // Windows limits an environment variable to 32767 characters, so with the terminating null
        // the longest possible value still fits and the call never answers with a needed size
        // instead.
        wchar_t buffer[32768];
        const DWORD length = GetEnvironmentVariableW(L"APPDATA", buffer, 32768);
        // Zero means the variable is unset or empty, and both leave `saved` empty. On success the
        // length leaves out the terminating null, so the string holds just the value.
        if (length > 0) saved = std::wstring(buffer, length);
        SetEnvironmentVariableW(L"APPDATA", value.c_str());
    }
    // A null value deletes the variable. An empty `saved` therefore ends with no APPDATA at all,
    // rather than with one set to nothing.
    ~AppDataOverride() { SetEnvironmentVariableW(L"APPDATA", saved.empty() ? nullptr : saved.c_str()); }
    // A copy would put the old value back a second time, perhaps while another override is still
    // in force.
    AppDataOverride(const AppDataOverride&) = delete;
    AppDataOverride& operator=(const AppDataOverride&) = delete;

private:
    std::wstring saved;
};

// A settings file holding "COM1" as the port, in a fresh folder of its own.
class WinSettingsTest : public ::testing::Test {
protected:
    // The CRLF line ends are deliberate: the cases below compare whole bytes, so they can tell an
    // untouched file (CRLF) from a saved one (LF).
    void SetUp() override { spit(file, "[ZorviDome]\r\nPortName=COM1\r\nLogEvents=0\r\n"); }
    // Windows refuses to delete a read-only file, so the attribute is cleared here, before the
    // members are destroyed and `scratch` goes. Where a case removed the file the call merely
    // fails, and the result is ignored.
    void TearDown() override { SetFileAttributesW(file.wstring().c_str(), FILE_ATTRIBUTE_NORMAL); }

    // Every name in the folder but the settings file's and its lock's.
    std::vector<std::string> others() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(root)) {
            const std::string name = entry.path().filename().string();
            if (name != "ZorviDome.ini" && name != "ZorviDome.ini.lock") names.push_back(name);
        }
        // Directory order is unspecified; sorting lets a case compare the result with a sorted
        // list.
        std::sort(names.begin(), names.end());
        return names;
    }

    // `root` is initialised from `scratch` and `file` from `root`, so these three must stay
    // declared in this order.
    ScratchFolder scratch{"store"};
    fs::path root = scratch.path();
    fs::path file = root / "ZorviDome.ini";
};

TEST_F(WinSettingsTest, ASaveReplacesTheFileWholeFromATemporaryFileBesideIt) {
    IniSettings ini(file.string());
    std::string seenTemporary;
    std::string duringSave;
    // The hook is called with the temporary file's path before the settings file is replaced, so
    // the file read here is still the old one. Answering true lets the save go on.
    ini.setSaveHook([&](const std::string& temporary) {
        seenTemporary = temporary;
        duringSave = slurp(file);
        return true;
    });
    ASSERT_EQ(ini.writeString(SettingsSection, PortNameKey, "COM7"), 0) << ini.lastErrorReason();

    EXPECT_EQ(fs::path(seenTemporary).parent_path(), root);
    EXPECT_NE(fs::path(seenTemporary).filename().string().find("ZorviDome.ini.tmp-"), std::string::npos);
    // Until the replace, a reader finds the old file whole.
    EXPECT_EQ(duringSave, "[ZorviDome]\r\nPortName=COM1\r\nLogEvents=0\r\n");
    // The save writes LF where it read CRLF, and carries over LogEvents, the key it was not asked
    // to change.
    EXPECT_EQ(slurp(file), "[ZorviDome]\nPortName=COM7\nLogEvents=0\n");
    EXPECT_TRUE(others().empty());
    EXPECT_EQ(portOf(ini), "COM7");
}

TEST_F(WinSettingsTest, AnAbandonedSaveLeavesTheOldFileAndNoTemporaryFile) {
    IniSettings ini(file.string());
    const std::string before = slurp(file);
    // Answering false makes the store give up the save at the point where the replace would
    // follow. The object must then answer COM1 again too, so what it holds in memory never runs
    // ahead of the disk.
    ini.setSaveHook([](const std::string&) { return false; });
    EXPECT_EQ(ini.writeString(SettingsSection, PortNameKey, "COM7"), IniSettings::SaveFailed);
    EXPECT_EQ(slurp(file), before);
    EXPECT_TRUE(others().empty());
    EXPECT_EQ(portOf(ini), "COM1");
}

TEST_F(WinSettingsTest, TheFirstSaveMovesTheNewFileIntoPlace) {
    // ReplaceFileW needs an existing file to replace, so a first save has to take the other way, a
    // move.
    fs::remove(file);
    IniSettings ini(file.string());
    ASSERT_EQ(ini.writeInt(SettingsSection, "LogEvents", 1), 0) << ini.lastErrorReason();
    EXPECT_EQ(slurp(file), "[ZorviDome]\nLogEvents=1\n");
    EXPECT_TRUE(others().empty());
}

TEST_F(WinSettingsTest, ASecondWriterIsKeptOutWhileTheLockIsHeld) {
    // Another program's writer, holding the lock every writer takes.
    HANDLE holder = CreateFileW((file.wstring() + L".lock").c_str(), GENERIC_READ | GENERIC_WRITE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                                FILE_ATTRIBUTE_HIDDEN, nullptr);
    ASSERT_NE(holder, INVALID_HANDLE_VALUE);
    // The zeroed structure puts the lock at offset 0, and the call locks one byte. Windows allows
    // a lock beyond the end of a file, so an empty lock file will do. The unlock below must name
    // the same range.
    OVERLAPPED at{};
    ASSERT_TRUE(LockFileEx(holder, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &at));

    IniSettings ini(file.string());
    // The lock is held by this very test until the check is over, so a longer wait would only slow
    // the case down.
    ini.setLockWait(std::chrono::milliseconds(50));
    expectKeptOutByTheLock(ini, file, "COM7", "COM1");

    UnlockFileEx(holder, 0, 1, 0, &at);
    CloseHandle(holder);
    EXPECT_EQ(ini.writeString(SettingsSection, PortNameKey, "COM7"), 0) << ini.lastErrorReason();
}

TEST_F(WinSettingsTest, AWriterInsideAnotherWritersSaveWaitsAndThenKeepsBothKeys) {
    IniSettings first(file.string());
    IniSettings second(file.string());
    // The second writer runs inside the first one's hook, on the same thread, so the lock cannot
    // come free while it waits. With no wait it answers Busy at once.
    second.setLockWait(std::chrono::milliseconds(0));
    // Neither success nor a plausible store answer, so a hook that never ran shows up in the check
    // for Busy.
    int secondDuring = -1;
    first.setSaveHook([&](const std::string&) {
        secondDuring = second.writeInt(SettingsSection, "LogEvents", 1);
        return true;
    });
    ASSERT_EQ(first.writeString(SettingsSection, PortNameKey, "COM7"), 0) << first.lastErrorReason();
    EXPECT_EQ(secondDuring, IniSettings::Busy);

    // Re-read under the lock: the second writer keeps the first one's port.
    ASSERT_EQ(second.writeInt(SettingsSection, "LogEvents", 1), 0) << second.lastErrorReason();
    // A fresh object shows what reached the disk, not what `second` holds in memory.
    IniSettings reread(file.string());
    EXPECT_EQ(portOf(reread), "COM7");
    EXPECT_EQ(reread.readInt(SettingsSection, "LogEvents", 0), 1);
}

TEST_F(WinSettingsTest, AReadOnlyFileIsRefusedAndLeftAsItIs) {
    ASSERT_TRUE(SetFileAttributesW(file.wstring().c_str(), FILE_ATTRIBUTE_READONLY));
    const std::string before = slurp(file);
    IniSettings ini(file.string());
    EXPECT_EQ(ini.writeString(SettingsSection, PortNameKey, "COM7"), IniSettings::ReadOnly);
    EXPECT_NE(ini.lastErrorReason().find("read-only"), std::string::npos) << ini.lastErrorReason();
    EXPECT_EQ(slurp(file), before);
}

TEST_F(WinSettingsTest, TemporaryFilesOfDeadWritersAreRemovedByTheNextSave) {
    // Both names have a number, a dash and six letters or digits after "tmp-". Each name in the
    // next list misses in one way: no number, no "tmp-" part, or another settings file's name in
    // front.
    const std::vector<std::string> ours = {"ZorviDome.ini.tmp-4242-Ab12Cd", "ZorviDome.ini.tmp-7-zzzzzz"};
    std::vector<std::string> notOurs = {"ZorviDome.ini.tmp-notes.txt", "ZorviDome.ini.bak",
                                        "Other.ini.tmp-4242-Ab12Cd"};
    for (const std::string& name : ours) spit(root / name, "[ZorviDome]\nPortName=COM9");
    for (const std::string& name : notOurs) spit(root / name, "keep me");

    IniSettings ini(file.string());
    ASSERT_EQ(ini.writeString(SettingsSection, PortNameKey, "COM7"), 0) << ini.lastErrorReason();
    // `others()` answers in byte order, so the expected list must be sorted too:
    // Other.ini.tmp-4242-Ab12Cd, ZorviDome.ini.bak, ZorviDome.ini.tmp-notes.txt.
    std::sort(notOurs.begin(), notOurs.end());
    EXPECT_EQ(others(), notOurs);
}

TEST_F(WinSettingsTest, AFolderInTheFilesPlaceIsNeitherReadNorReplaced) {
    fs::remove(file);
    fs::create_directory(file);
    IniSettings ini(file.string());
    // The constructor has no result, so the failed load is kept for asking later. The write is
    // then refused, since a store that could not read what is there must not replace it.
    EXPECT_NE(ini.loadFailure().find("is a folder"), std::string::npos) << ini.loadFailure();
    EXPECT_EQ(ini.writeString(SettingsSection, PortNameKey, "COM7"), IniSettings::NotLoaded);
    EXPECT_TRUE(fs::is_directory(file));
}

TEST_F(WinSettingsTest, TheDefaultFileIsInAppDataAndTheFirstSaveMakesItsFolder) {
    AppDataOverride appData((root / "Roaming").wstring());
    // Made by the test because the store creates only the zorvidome folder below APPDATA, not
    // APPDATA's own folder.
    fs::create_directory(root / "Roaming");
    const std::string expected = (root / "Roaming").string() + "\\zorvidome\\ZorviDome.ini";
    ASSERT_EQ(IniSettings::defaultPath(), expected);
    // The flag alone picks between two file names in the same folder.
    EXPECT_EQ(RunSettings::pathFor(true, ""), (root / "Roaming").string() + "\\zorvidome\\ZorviDome-sim.ini");
    EXPECT_EQ(RunSettings::pathFor(false, ""), expected);

    IniSettings ini(IniSettings::defaultPath());
    ASSERT_EQ(ini.writeString(SettingsSection, PortNameKey, "COM7"), 0) << ini.lastErrorReason();
    EXPECT_EQ(slurp(expected), "[ZorviDome]\nPortName=COM7\n");
}

TEST_F(WinSettingsTest, AnAppDataFolderThatIsMissingIsReportedNotMade) {
    AppDataOverride appData((root / "Missing").wstring());
    IniSettings ini(IniSettings::defaultPath());
    EXPECT_EQ(ini.writeString(SettingsSection, PortNameKey, "COM7"), IniSettings::CreateFolderFailed);
    EXPECT_NE(ini.lastErrorReason().find("%APPDATA%"), std::string::npos) << ini.lastErrorReason();
    // Checks that the refusal came before anything was created, not after a half-made path.
    EXPECT_FALSE(fs::exists(root / "Missing"));
}

}  // namespace
