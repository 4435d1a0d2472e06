// The settings store under a clumsy user and a second program: texts the driver could not read
// back, links, read-only and oversized files, two writers, killed writers and writes that change
// nothing.

#include "contract/contractnames.h"
#include "hostkit/inisettings.h"
#include "tests/support/killedwriter.h"
#include "tests/support/scratchfolder.h"
#include "tests/support/settingschecks.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

using ZorviNames::PortNameKey;
using ZorviNames::SettingsSection;

struct stat statOf(const fs::path& path) {
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return st;
}

// A settings file holding "/dev/old" as the port, in a fresh folder of its own.
class SettingsStoreTest : public ::testing::Test {
protected:
    void SetUp() override { spit(file, "[ZorviDome]\nPortName=/dev/old\nLogEvents=0\n"); }
    // A test may leave the file unreadable; the folder must still go.
    void TearDown() override {
        std::error_code ignored;
        fs::permissions(file, fs::perms::owner_all, ignored);
    }

    // Every name in the folder but the settings file's.
    std::vector<std::string> others() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(root))
            if (entry.path() != file) names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    ScratchFolder scratch{"zorvi-store"};
    fs::path root = scratch.path();
    fs::path file = root / "ZorviDome.ini";
};

struct RefusedTextCase {
    const char* label;
    std::string port;
    int code;
};

class RefusedTextTest : public SettingsStoreTest, public ::testing::WithParamInterface<RefusedTextCase> {};

TEST_P(RefusedTextTest, APortNameTheDriverCannotReadBackWholeIsRefusedBeforeAnythingIsWritten) {
    const std::string before = slurp(file);
    IniSettings ini(file.string());
    EXPECT_EQ(ini.writeString(SettingsSection, PortNameKey, GetParam().port.c_str()), GetParam().code);
    EXPECT_EQ(slurp(file), before);
    EXPECT_EQ(portOf(ini), "/dev/old") << "the value in memory changed";
    EXPECT_NE(ini.lastErrorReason().find(PortNameKey), std::string::npos) << ini.lastErrorReason();
    EXPECT_TRUE(others().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Texts, RefusedTextTest,
    ::testing::Values(RefusedTextCase{"TwelveHundred", "/dev/" + std::string(1195, 'x'), IniSettings::TextTooLong},
                      RefusedTextCase{"OneThousand", std::string(1000, 'p'), IniSettings::TextTooLong},
                      RefusedTextCase{"Empty", "", IniSettings::EmptyText}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(SettingsStoreTest, ThePortNameAtTheLimitReadsBackWholeAndOtherKeysHaveNoLimit) {
    IniSettings ini(file.string());
    const std::string longest(ZorviNames::MaxPortNameLength, 'p');
    ASSERT_EQ(ini.writeString(SettingsSection, PortNameKey, longest.c_str()), 0);
    EXPECT_EQ(portOf(ini), longest);
    EXPECT_TRUE(ini.lastErrorReason().empty());
    EXPECT_EQ(ini.writeString(SettingsSection, "Notes", std::string(5000, 'n').c_str()), 0);
    EXPECT_EQ(ini.writeString(SettingsSection, "Notes", ""), 0);
    EXPECT_EQ(ini.writeString("Other", PortNameKey, ""), 0) << "the rule is the driver's section only";
}

// Where the link points: relative, absolute, through a second link, or to a file not made yet.
struct LinkCase {
    const char* label;
    bool absolute;
    bool chained;
    bool targetExists;
};

class LinkTest : public SettingsStoreTest, public ::testing::WithParamInterface<LinkCase> {};

TEST_P(LinkTest, ALinkedSettingsFileIsWrittenThroughToItsTarget) {
    const LinkCase& c = GetParam();
    const fs::path realFolder = root / "real";
    fs::create_directories(realFolder);
    const fs::path target = realFolder / "settings.ini";
    if (c.targetExists) fs::rename(file, target);
    fs::remove(file);
    fs::path pointsTo = c.absolute ? target : fs::path("real") / "settings.ini";
    if (c.chained) {
        fs::create_symlink(pointsTo, root / "middle.ini");
        pointsTo = c.absolute ? root / "middle.ini" : fs::path("middle.ini");
    }
    fs::create_symlink(pointsTo, file);

    IniSettings ini(file.string());
    if (c.targetExists) {
        EXPECT_EQ(portOf(ini), "/dev/old");
    }
    ASSERT_EQ(ini.writeString(SettingsSection, PortNameKey, "/dev/new"), 0) << ini.lastErrorReason();

    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(file))) << "the link was replaced by a plain file";
    EXPECT_EQ(fs::read_symlink(file), pointsTo);
    ASSERT_TRUE(fs::is_regular_file(fs::symlink_status(target)));
    EXPECT_NE(slurp(target).find("PortName=/dev/new\n"), std::string::npos) << slurp(target);
    IniSettings reread(file.string());
    EXPECT_EQ(portOf(reread), "/dev/new");
    EXPECT_EQ(std::distance(fs::directory_iterator(realFolder), fs::directory_iterator()), 1)
        << "a temporary file was left beside the target";
}

INSTANTIATE_TEST_SUITE_P(Links, LinkTest,
                         ::testing::Values(LinkCase{"Relative", false, false, true},
                                           LinkCase{"Absolute", true, false, true},
                                           LinkCase{"Chained", false, true, true},
                                           LinkCase{"ToAFileNotMadeYet", true, false, false}),
                         [](const auto& info) { return std::string(info.param.label); });

// A save replaces the file by renaming a complete new one over it, which only a name can be
// given: the file's other hard links keep the settings as they were. Writing through in place
// would keep the link, but a crash mid-write would then leave a broken file.
TEST_F(SettingsStoreTest, ASaveGivesAHardLinkedFileANewFileAndLeavesItsOtherNamesAsTheyWere) {
    ::chmod(file.c_str(), 0640);
    const fs::path other = root / "shared.ini";
    fs::create_hard_link(file, other);
    const ino_t inode = statOf(file).st_ino;
    const std::string before = slurp(file);

    IniSettings ini(file.string());
    ASSERT_EQ(ini.writeString(SettingsSection, PortNameKey, "/dev/new"), 0) << ini.lastErrorReason();

    EXPECT_NE(slurp(file).find("PortName=/dev/new\n"), std::string::npos) << slurp(file);
    EXPECT_NE(statOf(file).st_ino, inode);
    EXPECT_EQ(statOf(file).st_nlink, 1u);
    EXPECT_EQ(statOf(file).st_mode & 07777, 0640u) << "the new file keeps the old one's permissions";
    EXPECT_EQ(slurp(other), before);
    EXPECT_EQ(statOf(other).st_ino, inode);
    EXPECT_EQ(statOf(other).st_nlink, 1u);
}

TEST_F(SettingsStoreTest, AReadOnlyFileIsRefusedWithAMessageEvenForRoot) {
    // The test runs as root as often as not, and root may write any file: the refusal must come
    // from the file's mode, not from a failing open.
    fs::permissions(file, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    const fs::path link = root / "link.ini";
    fs::create_symlink(file.filename(), link);
    const std::string before = slurp(file);
    const ino_t inode = statOf(file).st_ino;

    for (const fs::path& path : {file, link}) {
        IniSettings ini(path.string());
        EXPECT_EQ(ini.writeString(SettingsSection, PortNameKey, "/dev/new"), IniSettings::ReadOnly) << path;
        EXPECT_NE(ini.lastErrorReason().find("read-only"), std::string::npos) << ini.lastErrorReason();
        EXPECT_EQ(portOf(ini), "/dev/old");
        // Storing what is there already asks nothing of the file.
        EXPECT_EQ(ini.writeString(SettingsSection, PortNameKey, "/dev/old"), 0) << path;
    }
    EXPECT_EQ(slurp(file), before);
    EXPECT_EQ(statOf(file).st_ino, inode) << "the file was replaced";
    EXPECT_EQ(statOf(file).st_mode & 07777, 0444u);
    EXPECT_EQ(others(), std::vector<std::string>{"link.ini"});
}

TEST_F(SettingsStoreTest, AWriterChangesOnlyTheKeyItSetsNotWhatItLoadedEarlier) {
    // The dialog's OK: loaded when the dialog opened, saved when it closes.
    IniSettings early(file.string());
    IniSettings other(file.string());
    ASSERT_EQ(other.writeString(SettingsSection, PortNameKey, "/dev/ttyUSB1"), 0);
    ASSERT_EQ(early.writeInt(SettingsSection, "LogEvents", 1), 0);
    ASSERT_EQ(early.writeDouble(SettingsSection, "HomeAzimuth", 12.5), 0);

    IniSettings reread(file.string());
    EXPECT_EQ(portOf(reread), "/dev/ttyUSB1") << slurp(file);
    EXPECT_EQ(reread.readInt(SettingsSection, "LogEvents", -1), 1);
    EXPECT_EQ(reread.readDouble(SettingsSection, "HomeAzimuth", -1.0), 12.5);
    EXPECT_EQ(portOf(early), "/dev/ttyUSB1") << "the writer keeps the file as it found it";
}

TEST_F(SettingsStoreTest, WritersInSeveralProcessesLoseNoUpdate) {
    constexpr int writers = 4;
    constexpr int rounds = 25;
    std::vector<pid_t> children;
    for (int w = 0; w < writers; ++w) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // A store loaded once, as a long-running host keeps it.
            IniSettings ini(file.string());
            int failures = 0;
            for (int r = 1; r <= rounds; ++r)
                failures += ini.writeInt(SettingsSection, ("Writer" + std::to_string(w)).c_str(), r) != 0;
            ::_exit(failures == 0 ? 0 : 1);
        }
        children.push_back(child);
    }
    for (const pid_t child : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a write failed";
    }
    IniSettings reread(file.string());
    for (int w = 0; w < writers; ++w)
        EXPECT_EQ(reread.readInt(SettingsSection, ("Writer" + std::to_string(w)).c_str(), -1), rounds) << slurp(file);
    EXPECT_EQ(portOf(reread), "/dev/old");
    EXPECT_TRUE(others().empty());
}

TEST_F(SettingsStoreTest, AWriterWaitsForTheLockOnlyAsLongAsItIsTold) {
    const int holder = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(::flock(holder, LOCK_EX), 0);

    IniSettings ini(file.string());
    ini.setLockWait(std::chrono::milliseconds(0));
    expectKeptOutByTheLock(ini, file, "/dev/new", "/dev/old");

    ::close(holder);
    EXPECT_EQ(ini.writeString(SettingsSection, PortNameKey, "/dev/new"), 0);
    EXPECT_TRUE(ini.lastErrorReason().empty());
}

TEST_F(SettingsStoreTest, TemporaryFilesOfDeadWritersAreRemovedByTheNextSave) {
    const pid_t dead = ::fork();
    ASSERT_GE(dead, 0);
    if (dead == 0) ::_exit(0);
    ASSERT_EQ(::waitpid(dead, nullptr, 0), dead);

    const std::string base = file.filename().string();
    const std::vector<std::string> ours = {base + ".tmp-" + std::to_string(dead) + "-Ab12Cd",
                                           base + ".tmp-Xy9Z0q"};  // as named before pids were in it
    std::vector<std::string> notOurs = {base + ".tmp-notes.txt", base + ".tmp-12-toolong", base + ".bak",
                                        "Other.ini.tmp-" + std::to_string(dead) + "-Ab12Cd"};
    for (const std::string& name : ours) spit(root / name, "[ZorviDome]\nPortName=/dev/half");
    for (const std::string& name : notOurs) spit(root / name, "keep me");

    IniSettings ini(file.string());
    ASSERT_EQ(ini.writeString(SettingsSection, PortNameKey, "/dev/new"), 0);
    std::sort(notOurs.begin(), notOurs.end());
    EXPECT_EQ(others(), notOurs);
}

TEST_F(SettingsStoreTest, AWriterKilledMidSaveLeavesNothingBehindOnceTheNextSaveIsDone) {
    ASSERT_TRUE(killWriterMidSave(file.string(), SettingsSection, PortNameKey, "/dev/killed"));
    ASSERT_EQ(others().size(), 1u) << "the killed writer left no temporary file to clean";

    // The killed writer held the lock: its death must not keep the next writer out.
    IniSettings ini(file.string());
    ini.setLockWait(std::chrono::milliseconds(0));
    ASSERT_EQ(ini.writeString(SettingsSection, PortNameKey, "/dev/new"), 0) << ini.lastErrorReason();
    EXPECT_TRUE(others().empty());
}

// A file at, just over and far over the size limit: the last two are neither read nor replaced.
struct SizeCase {
    const char* label;
    std::size_t size;
    bool loads;
};

class FileSizeTest : public SettingsStoreTest, public ::testing::WithParamInterface<SizeCase> {};

TEST_P(FileSizeTest, FilesOverOneMebibyteAreRefusedUnread) {
    std::string text = "[ZorviDome]\nPortName=/dev/big\n;";
    text.resize(std::min(GetParam().size, IniSettings::maxFileSize + 1) - 1, 'c');
    text += '\n';
    spit(file, text);
    // The rest of a huge file is a hole: reading it whole would cost the memory the test is about.
    ASSERT_EQ(::truncate(file.c_str(), static_cast<off_t>(GetParam().size)), 0);

    IniSettings ini(file.string());
    EXPECT_EQ(portOf(ini), GetParam().loads ? "/dev/big" : "none");
    // At the limit the file may be read, but the longer text it would become is not written.
    const int code = ini.writeString(SettingsSection, PortNameKey, "/dev/ttyUSB0");
    EXPECT_EQ(code, IniSettings::FileTooLarge);
    EXPECT_NE(ini.lastErrorReason().find("1 MiB"), std::string::npos) << ini.lastErrorReason();
    EXPECT_EQ(static_cast<std::size_t>(fs::file_size(file)), GetParam().size);
    EXPECT_EQ(portOf(ini), GetParam().loads ? "/dev/big" : "none");
    EXPECT_TRUE(others().empty());
}

INSTANTIATE_TEST_SUITE_P(Sizes, FileSizeTest,
                         ::testing::Values(SizeCase{"AtTheLimit", IniSettings::maxFileSize, true},
                                           SizeCase{"OneByteOver", IniSettings::maxFileSize + 1, false},
                                           SizeCase{"TwoHundredMegabytes", std::size_t{200} * 1000 * 1000, false}),
                         [](const auto& info) { return std::string(info.param.label); });

// The opens of one file or folder, as the kernel reports them, from the watch's making on.
class OpenWatch {
public:
    explicit OpenWatch(const fs::path& path) : fd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        if (fd >= 0 && ::inotify_add_watch(fd, path.c_str(), IN_OPEN) < 0) {
            ::close(fd);
            fd = -1;
        }
    }
    ~OpenWatch() {
        if (fd >= 0) ::close(fd);
    }
    OpenWatch(const OpenWatch&) = delete;
    OpenWatch& operator=(const OpenWatch&) = delete;

    bool watching() const { return fd >= 0; }
    // Opens of the watched object itself; a folder's watch also reports what is opened in it.
    int opens() const {
        int count = 0;
        alignas(inotify_event) char buffer[4096];
        for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) {
            for (ssize_t at = 0; at < n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                if ((event->mask & IN_OPEN) != 0 && event->len == 0) ++count;
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
        return count;
    }

private:
    int fd;
};

// What can stand where the settings file should be, once links are followed.
struct OddFileCase {
    const char* label;
    const char* kind;                           // as the reason names it
    std::function<void(const fs::path&)> make;  // puts it in the file's place
    bool ours;                                  // in the test's folder, so its opens are all ours
};

class NotARegularFileTest : public SettingsStoreTest, public ::testing::WithParamInterface<OddFileCase> {};

TEST_P(NotARegularFileTest, IsRefusedWithAReasonAndNeitherOpenedNorReplaced) {
    fs::remove(file);
    GetParam().make(file);
    const auto type = fs::symlink_status(file).type();
    const OpenWatch watch(file);
    if (GetParam().ours) {
        ASSERT_TRUE(watch.watching()) << "inotify is not available";
    }

    IniSettings ini(file.string());  // a blocking open of a named pipe would wait here for ever
    EXPECT_NE(ini.loadFailure().find(GetParam().kind), std::string::npos) << ini.loadFailure();
    EXPECT_NE(ini.loadFailure().find("not a regular file"), std::string::npos) << ini.loadFailure();
    EXPECT_EQ(ini.lastErrorReason(), ini.loadFailure());
    EXPECT_EQ(portOf(ini), "none");

    EXPECT_EQ(ini.writeString(SettingsSection, PortNameKey, "/dev/new"), IniSettings::NotLoaded);
    EXPECT_NE(ini.lastErrorReason().find(GetParam().kind), std::string::npos) << ini.lastErrorReason();
    EXPECT_EQ(ini.writeInt(SettingsSection, "LogEvents", 1), IniSettings::NotLoaded);
    EXPECT_EQ(fs::symlink_status(file).type(), type);
    EXPECT_TRUE(others().empty());
    if (GetParam().ours) {
        EXPECT_EQ(watch.opens(), 0) << "the store opened it";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, NotARegularFileTest,
    ::testing::Values(OddFileCase{"NamedPipe", "a named pipe",
                                  [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }, true},
                      OddFileCase{"Folder", "a folder", [](const fs::path& p) { fs::create_directory(p); }, true},
                      OddFileCase{"LinkToDevZero", "(a link to /dev/zero) is a character device",
                                  [](const fs::path& p) { fs::create_symlink("/dev/zero", p); }, false},
                      OddFileCase{"LinkToAFolder", "a folder",
                                  [](const fs::path& p) { fs::create_directory_symlink(p.parent_path(), p); }, false}),
    [](const auto& info) { return std::string(info.param.label); });

// A stored line and a write of the value it already holds, in the form each type is written.
struct UnchangedCase {
    const char* label;
    const char* storedLine;
    std::function<int(IniSettings&)> write;
};

class UnchangedTest : public SettingsStoreTest, public ::testing::WithParamInterface<UnchangedCase> {};

TEST_P(UnchangedTest, AWriteOfTheStoredValueLeavesTheFileUntouched) {
    spit(file, std::string("[ZorviDome]\nPortName=/dev/old\n") + GetParam().storedLine + "\n");
    const std::string before = slurp(file);
    const struct stat old = statOf(file);
    IniSettings ini(file.string());
    int saves = 0;
    ini.setSaveHook([&](const std::string&) {
        ++saves;
        return true;
    });
    EXPECT_EQ(GetParam().write(ini), 0);
    EXPECT_EQ(saves, 0);
    const struct stat now = statOf(file);
    EXPECT_EQ(now.st_ino, old.st_ino) << "the file was replaced";
    EXPECT_EQ(now.st_mtim.tv_sec, old.st_mtim.tv_sec);
    EXPECT_EQ(now.st_mtim.tv_nsec, old.st_mtim.tv_nsec);
    EXPECT_EQ(slurp(file), before);
    EXPECT_TRUE(others().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Values, UnchangedTest,
    ::testing::Values(UnchangedCase{"Text", "Notes=north dome",
                                    [](IniSettings& i) { return i.writeString("ZorviDome", "Notes", "north dome"); }},
                      UnchangedCase{"Int", "LogEvents=1",
                                    [](IniSettings& i) { return i.writeInt("ZorviDome", "LogEvents", 1); }},
                      UnchangedCase{"IntWrittenByHand", "LogEvents = +1",
                                    [](IniSettings& i) { return i.writeInt("ZorviDome", "LogEvents", 1); }},
                      UnchangedCase{"Double", "HomeAzimuth=12.5",
                                    [](IniSettings& i) { return i.writeDouble("ZorviDome", "HomeAzimuth", 12.5); }},
                      UnchangedCase{"DoubleWrittenByHand", "HomeAzimuth=12.50",
                                    [](IniSettings& i) { return i.writeDouble("ZorviDome", "HomeAzimuth", 12.5); }}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(SettingsStoreTest, AValueChangedOnDiskSinceLoadingIsWrittenAgain) {
    IniSettings early(file.string());
    IniSettings other(file.string());
    ASSERT_EQ(other.writeString(SettingsSection, PortNameKey, "/dev/ttyUSB1"), 0);
    // What `early` holds in memory is no longer what the file holds: this is a change.
    ASSERT_EQ(early.writeString(SettingsSection, PortNameKey, "/dev/old"), 0);
    EXPECT_EQ(portOf(*std::make_unique<IniSettings>(file.string())), "/dev/old");
    // -0 is no 0 to a double.
    ASSERT_EQ(early.writeDouble(SettingsSection, "HomeAzimuth", 0.0), 0);
    ASSERT_EQ(early.writeDouble(SettingsSection, "HomeAzimuth", -0.0), 0);
    EXPECT_NE(slurp(file).find("HomeAzimuth=-0\n"), std::string::npos) << slurp(file);
}

}  // namespace
