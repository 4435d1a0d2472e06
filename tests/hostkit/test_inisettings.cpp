/*
 * Drives IniSettings against real files in a scratch folder, from single values up to saves cut
 * off by a kill. Most tests write through one IniSettings and then check the result through a
 * second one, or through the raw text of the file, so that a value held only in memory cannot pass
 * as stored. Refused and failed writes are checked the other way round: file and readable values
 * must stay as they were. Locale and environment variables belong to the whole process, so the
 * tests that change them put them back. The save tests step in between writing the temporary file
 * and the rename, or kill a forked writer.
 */
#include "contract/contractnames.h"
#include "hostkit/inisettings.h"
#include "tests/support/killedwriter.h"
#include "tests/support/scratchfolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <chrono>
#include <climits>
#include <clocale>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <locale>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// The hand-written files in these tests spell this name out as [ZorviDome]. Change both together,
// or the reads find no such section and return their defaults.
const char* const section = "ZorviDome";

// Each test gets a fresh folder; the settings file sits one level below it, in a folder that does
// not exist yet, as on a first run.
class IniSettingsTest : public ::testing::Test {
protected:
    // Names whatever lies beside the settings file, which is how a forgotten temporary file shows
    // up. A folder not made yet counts as empty; without that check the directory iterator would
    // throw.
    std::vector<std::string> leftovers() const {
        std::vector<std::string> names;
        if (!fs::exists(file.parent_path())) return names;
        for (const auto& entry : fs::directory_iterator(file.parent_path())) {
            if (entry.path() != file) names.push_back(entry.path().filename().string());
        }
        return names;
    }

    // The order of these three matters: members are initialised as declared, and each path is
    // built from the one before it.
    ScratchFolder scratch{"zorvi-ini"};
    fs::path root = scratch.path();
    fs::path file = root / "zorvidome" / "ZorviDome.ini";
};

TEST_F(IniSettingsTest, EveryTypeRoundTripsThroughTheFile) {
    // Both ends of the int range are included, so a parser that overflows or loses the sign on the
    // way is caught.
    const std::vector<int> ints = {0, 1, -1, 215, INT_MAX, INT_MIN};
    // Values that need full precision: 359.99999999999994 is the last double below 360, and with
    // fewer digits it would read back as 360. The largest and smallest normal doubles test the
    // exponent.
    const std::vector<double> doubles = {0.0,      -0.0,   0.1,     90.0,    359.99999999999994,
                                         -123.456, 1e-300, DBL_MAX, DBL_MIN, 1.0 / 3.0};
    {
        IniSettings ini(file.string());
        for (std::size_t i = 0; i < ints.size(); ++i) {
            ASSERT_EQ(ini.writeInt(section, ("Int" + std::to_string(i)).c_str(), ints[i]), 0);
        }
        for (std::size_t i = 0; i < doubles.size(); ++i) {
            ASSERT_EQ(ini.writeDouble(section, ("Double" + std::to_string(i)).c_str(), doubles[i]), 0);
        }
        ASSERT_EQ(ini.writeString(section, "PortName", "/dev/ttyUSB0"), 0);
        ASSERT_EQ(ini.writeString(section, "Empty", ""), 0);
    }
    // A new object has to load the file, so what follows checks the text on disk and not the
    // writer's memory.
    IniSettings reread(file.string());
    for (std::size_t i = 0; i < ints.size(); ++i) {
        // The default 42 is not among the stored values, so a key that was lost cannot look like a
        // match.
        EXPECT_EQ(reread.readInt(section, ("Int" + std::to_string(i)).c_str(), 42), ints[i]);
    }
    for (std::size_t i = 0; i < doubles.size(); ++i) {
        const double got = reread.readDouble(section, ("Double" + std::to_string(i)).c_str(), 42.0);
        EXPECT_EQ(got, doubles[i]) << "index " << i;
        // -0.0 compares equal to 0.0, so the comparison above would miss a lost minus sign.
        EXPECT_EQ(std::signbit(got), std::signbit(doubles[i])) << "index " << i;
    }
    char text[64] = "untouched";
    reread.readString(section, "PortName", "default", text, sizeof text);
    EXPECT_STREQ(text, "/dev/ttyUSB0");
    reread.readString(section, "Empty", "default", text, sizeof text);
    EXPECT_STREQ(text, "") << "a stored empty text is a value, not a missing one";

    // Overwriting a key replaces it rather than adding a second line.
    ASSERT_EQ(reread.writeInt(section, "Int1", 7), 0);
    // Index 1 held the value 1, so its old line was Int1=1. Reading 7 shows the new value counts,
    // and the search below shows the old line is gone.
    EXPECT_EQ(IniSettings(file.string()).readInt(section, "Int1", 0), 7);
    EXPECT_EQ(slurp(file).find("Int1=1\n"), std::string::npos);
}

TEST_F(IniSettingsTest, MissingFileIsAnEmptyStoreAndReadsDoNotCreateIt) {
    IniSettings ini(file.string());
    EXPECT_EQ(ini.path(), file.string());
    EXPECT_EQ(ini.readInt(section, "LogEvents", 0), 0);
    // The same missing key asked with another default gives that other default: a read does not
    // store the default it hands out.
    EXPECT_EQ(ini.readInt(section, "LogEvents", -5), -5);
    EXPECT_EQ(ini.readDouble(section, "HomeAzimuth", 12.5), 12.5);
    char text[32];
    ini.readString(section, "PortName", "/dev/cu.KeySerial1", text, sizeof text);
    EXPECT_STREQ(text, "/dev/cu.KeySerial1");
    // Even the folder must be absent, so neither the constructor nor a read may prepare the place
    // for a later save.
    EXPECT_FALSE(fs::exists(file.parent_path()));
}

// One text as a user might type it after the equals sign, with what each reader makes of it. -1
// means the text was turned down and the default came back, so no case stores -1 itself.
struct StoredValueCase {
    const char* stored;
    int asInt;        // with default -1
    double asDouble;  // with default -1.0
};

class IniSettingsValueTest : public IniSettingsTest, public ::testing::WithParamInterface<StoredValueCase> {};

TEST_P(IniSettingsValueTest, HandEditedValuesReadAsNumbersOnlyWhenWhollyNumbers) {
    fs::create_directories(file.parent_path());
    // Written as raw text, since the write methods would not produce some of these forms, such as
    // the padded one.
    spit(file, std::string("[ZorviDome]\nValue=") + GetParam().stored + "\n");
    IniSettings ini(file.string());
    EXPECT_EQ(ini.readInt(section, "Value", -1), GetParam().asInt);
    EXPECT_EQ(ini.readDouble(section, "Value", -1.0), GetParam().asDouble);
}

// The two readers judge separately: 12.5 and 1e3 are good doubles but give the int default.
// 99999999999 is beyond INT_MAX (2147483647), so the int read returns -1 and does not wrap, while
// a double holds it exactly. A number followed by other text, as in 12abc or 1,5, is refused by
// both, not read up to the first bad character.
INSTANTIATE_TEST_SUITE_P(Values, IniSettingsValueTest,
                         ::testing::Values(StoredValueCase{"1", 1, 1.0}, StoredValueCase{"+5", 5, 5.0},
                                           StoredValueCase{"  7  ", 7, 7.0}, StoredValueCase{"-12", -12, -12.0},
                                           StoredValueCase{"12.5", -1, 12.5}, StoredValueCase{"1e3", -1, 1000.0},
                                           StoredValueCase{"1,5", -1, -1.0}, StoredValueCase{"12abc", -1, -1.0},
                                           StoredValueCase{"yes", -1, -1.0}, StoredValueCase{"", -1, -1.0},
                                           StoredValueCase{"99999999999", -1, 99999999999.0}));

TEST_F(IniSettingsTest, ReadStringCutsToSizeAndMayShareItsBuffer) {
    IniSettings ini(file.string());
    ASSERT_EQ(ini.writeString(section, "PortName", "/dev/ttyUSB0"), 0);

    char text[16];
    std::memset(text, '#', sizeof text);
    // The size counts the terminator: 5 leaves room for the four characters of /dev, and index 5
    // is the first byte the read may not touch.
    ini.readString(section, "PortName", "x", text, 5);
    EXPECT_STREQ(text, "/dev");
    EXPECT_EQ(text[5], '#') << "wrote past the given size";
    // Size 1 has room for the terminator alone, so the result is an empty text.
    ini.readString(section, "PortName", "x", text, 1);
    EXPECT_STREQ(text, "");
    text[0] = 'k';
    ini.readString(section, "PortName", "x", text, 0);
    EXPECT_EQ(text[0], 'k') << "size 0 leaves no room even for the terminator";
    ini.readString(section, "PortName", "x", nullptr, 16);  // ignored, not a crash

    // The driver passes one buffer as both default and destination.
    char shared[ZorviNames::PortNameSize] = "/dev/cu.KeySerial1";
    // With default and destination in one buffer, clearing or filling the destination before the
    // default has been used would destroy it. The missing key tests that path, the stored key the
    // one where the default is overwritten.
    ini.readString(section, "Missing", shared, shared, sizeof shared);
    EXPECT_STREQ(shared, "/dev/cu.KeySerial1");
    ini.readString(section, "PortName", shared, shared, sizeof shared);
    EXPECT_STREQ(shared, "/dev/ttyUSB0");
    char shortShared[8] = "abcdefg";
    // The default is cut like a stored value, even in place: size 4 keeps abc and the terminator.
    ini.readString(section, "Missing", shortShared, shortShared, 4);
    EXPECT_STREQ(shortShared, "abc");
}

TEST_F(IniSettingsTest, SectionsAndKeysAreCaseSensitive) {
    IniSettings ini(file.string());
    ASSERT_EQ(ini.writeInt(section, "LogEvents", 1), 0);
    // Differs from the first section in case only. If the two were taken as one, this write would
    // replace the 1 read back below.
    ASSERT_EQ(ini.writeInt("zorvidome", "LogEvents", 2), 0);
    EXPECT_EQ(ini.readInt(section, "logevents", 9), 9);
    EXPECT_EQ(ini.readInt(section, "LogEvents", 9), 1);
    EXPECT_EQ(IniSettings(file.string()).readInt("zorvidome", "LogEvents", 9), 2);
}

TEST_F(IniSettingsTest, SavingKeepsOtherSectionsCommentsAndLayout) {
    fs::create_directories(file.parent_path());
    // The sample mixes what hand editing leaves behind: one CRLF line among LF lines, blanks
    // around an equals sign, comments, a line that is no entry, and a last line without a line
    // end.
    spit(file, "; written by hand\r\n"
               "[Other]\n"
               "PortName = /dev/other\n"
               "\n"
               "[ZorviDome]\n"
               "# the unit in the north dome\n"
               "LogEvents=0\n"
               "\n"
               "; next section\n"
               "[Third]\n"
               "garbage line without equals\n"
               "Key=Value");
    IniSettings ini(file.string());
    char text[32];
    ini.readString("Other", "PortName", "d", text, sizeof text);
    EXPECT_STREQ(text, "/dev/other");

    // Three kinds of change: a key that exists is replaced on its own line, a new key joins an
    // existing section, and a new section is appended.
    ASSERT_EQ(ini.writeInt(section, "LogEvents", 1), 0);
    ASSERT_EQ(ini.writeString(section, "PortName", "/dev/ttyUSB0"), 0);
    ASSERT_EQ(ini.writeDouble("New", "HomeAzimuth", 12.5), 0);
    // PortName goes straight after the section's last entry, ahead of the blank line and the
    // comment that introduce the next section. The CRLF becomes LF, and the last line gains a line
    // end so that [New] cannot run into it. PortName in [Other] keeps its blanks, as untouched
    // lines are not reformatted.
    EXPECT_EQ(slurp(file), "; written by hand\n"
                           "[Other]\n"
                           "PortName = /dev/other\n"
                           "\n"
                           "[ZorviDome]\n"
                           "# the unit in the north dome\n"
                           "LogEvents=1\n"
                           "PortName=/dev/ttyUSB0\n"
                           "\n"
                           "; next section\n"
                           "[Third]\n"
                           "garbage line without equals\n"
                           "Key=Value\n"
                           "\n"
                           "[New]\n"
                           "HomeAzimuth=12.5\n");
}

TEST_F(IniSettingsTest, ALineEndingInSeveralCarriageReturnsReadsTheSameAfterASave) {
    // Reading drops one CR before each LF; writing the line back with a bare LF would cost the
    // value one more CR on every save.
    fs::create_directories(file.parent_path());
    // The value line ends in two CRs and an LF. One CR goes with the line end, so the value is a
    // letter and one CR.
    spit(file, "[ZorviDome]\r\nNote=a\r\r\n");
    IniSettings ini(file.string());
    char before[16];
    ini.readString(section, "Note", "d", before, sizeof before);
    // Writes a different key, so the Note line is rewritten only because the whole file is saved
    // again.
    ASSERT_EQ(ini.writeInt(section, "LogEvents", 1), 0);
    char after[16];
    IniSettings(file.string()).readString(section, "Note", "d", after, sizeof after);
    EXPECT_STREQ(after, before);
    // Comparing before with after would also pass if both had lost the CR, so the exact value is
    // checked too.
    EXPECT_STREQ(after, "a\r");
}

TEST_F(IniSettingsTest, UnstorableNamesAndTextsAreRefusedAndChangeNothing) {
    IniSettings ini(file.string());
    ASSERT_EQ(ini.writeString(section, "PortName", "/dev/ttyUSB0"), 0);
    const std::string before = slurp(file);

    // Stored as it stands, this text would end its own line and add a section and a key to the
    // file.
    EXPECT_NE(ini.writeString(section, "PortName", "/dev/a\n[Evil]\nX=1"), 0);
    EXPECT_NE(ini.writeString(section, "PortName", nullptr), 0);
    EXPECT_NE(ini.writeString(section, "PortName", " /dev/a"), 0) << "would read back without its blank";
    EXPECT_NE(ini.writeString(section, "PortName", "/dev/a\t"), 0) << "would read back without its tab";
    // An equals sign in the name could not be told from the one that separates key and value.
    EXPECT_NE(ini.writeInt(section, "Key=Value", 1), 0);
    EXPECT_NE(ini.writeInt(section, "", 1), 0);
    EXPECT_NE(ini.writeInt(section, " Padded", 1), 0);
    // Written out, this line would start with a semicolon and read as a comment, losing the value.
    EXPECT_NE(ini.writeInt(section, ";Comment", 1), 0);
    EXPECT_NE(ini.writeInt("Two\nLines", "Key", 1), 0);
    EXPECT_NE(ini.writeInt(nullptr, "Key", 1), 0);
    // The whole file is compared, so an extra line from any of the refused writes would show, and
    // the read after it checks the values in memory as well.
    EXPECT_EQ(slurp(file), before);
    char text[32];
    ini.readString(section, "PortName", "d", text, sizeof text);
    EXPECT_STREQ(text, "/dev/ttyUSB0");
}

TEST_F(IniSettingsTest, WriteFailsWhenTheFolderCannotBeMade) {
    // A plain file where the folder should be: no permission trick, so it fails for root too.
    spit(root / "blocker", "x");
    // The folder's path leads through a plain file, so it can neither exist nor be created.
    IniSettings ini((root / "blocker" / "sub" / "ZorviDome.ini").string());
    EXPECT_NE(ini.writeInt(section, "LogEvents", 1), 0);
    EXPECT_NE(ini.writeString(section, "PortName", "/dev/ttyUSB0"), 0);
    EXPECT_NE(ini.writeDouble(section, "HomeAzimuth", 1.0), 0);
    // Asks the same object that was just told to write 1. The default 0 shows that the failed
    // change was taken back in memory.
    EXPECT_EQ(ini.readInt(section, "LogEvents", 0), 0) << "a failed write must not be read back as stored";
}

TEST_F(IniSettingsTest, AFileThatCannotBeReadIsNotOverwritten) {
    // A folder in the file's place cannot be read; saving over it would throw away whatever the
    // user keeps there.
    fs::create_directories(file);
    IniSettings ini(file.string());
    // Unlike a missing file, which counts as an empty store and may be created, an unreadable one
    // blocks the save with a code of its own.
    EXPECT_EQ(ini.writeInt(section, "LogEvents", 1), IniSettings::NotLoaded);
    EXPECT_TRUE(fs::is_directory(file));
}

TEST_F(IniSettingsTest, NumbersIgnoreTheProcessLocale) {
    // Copied into a string because later setlocale calls may overwrite the text the returned
    // pointer refers to.
    const std::string savedC = std::setlocale(LC_ALL, nullptr);
    // A failed setlocale changes nothing, so the skip can leave the test without restoring
    // anything.
    if (std::setlocale(LC_ALL, "de_DE.UTF-8") == nullptr) {
        GTEST_SKIP() << "locale de_DE.UTF-8 is not installed (scripts/setup.sh generates it)";
    }
    const std::locale savedCpp = std::locale::global(std::locale("de_DE.UTF-8"));
    // Checks that the locale really took effect. If printf still wrote 1.5 with a point, the test
    // would pass without proving anything.
    char probe[16];
    std::snprintf(probe, sizeof probe, "%.1f", 1.5);
    const bool commaLocale = std::string(probe) == "1,5";

    // Results are only collected here and judged after the locale is back, because a failing
    // ASSERT returns at once and would leave later tests in the German locale.
    IniSettings ini(file.string());
    const int written = ini.writeDouble(section, "HomeAzimuth", 123.25);
    const std::string text = slurp(file);
    const double back = IniSettings(file.string()).readDouble(section, "HomeAzimuth", -1.0);

    // The C++ locale goes first, since setting a named one also sets the C locale; the setlocale
    // call after it then has the last word.
    std::locale::global(savedCpp);
    std::setlocale(LC_ALL, savedC.c_str());
    ASSERT_TRUE(commaLocale) << "the test locale does not use a decimal comma";
    EXPECT_EQ(written, 0);
    EXPECT_NE(text.find("HomeAzimuth=123.25\n"), std::string::npos) << text;
    EXPECT_EQ(back, 123.25);
}

TEST_F(IniSettingsTest, DefaultPathFollowsXdgThenHome) {
    // Remembers unset apart from empty, because getenv gives null for the one and a text for the
    // other. The value is copied, as setenv may invalidate the pointer from getenv.
    struct SavedEnv {
        const char* name;
        bool set;
        std::string value;
    };
    std::vector<SavedEnv> saved;
    for (const char* name : {"XDG_CONFIG_HOME", "HOME"}) {
        const char* v = std::getenv(name);
        saved.push_back({name, v != nullptr, v != nullptr ? v : ""});
    }
    ::setenv("XDG_CONFIG_HOME", "/cfg", 1);
    ::setenv("HOME", "/home/observer", 1);
    const std::string withXdg = IniSettings::defaultPath();
    ::setenv("XDG_CONFIG_HOME", "relative/cfg", 1);
    // A relative XDG_CONFIG_HOME is ignored, as the XDG rules ask, and the path falls back to
    // .config under HOME. Otherwise the file would move with the working directory.
    const std::string withRelativeXdg = IniSettings::defaultPath();
    ::unsetenv("XDG_CONFIG_HOME");
    const std::string withHome = IniSettings::defaultPath();
    // Restored before the expectations, which need only the three collected strings.
    for (const SavedEnv& s : saved) {
        if (s.set)
            ::setenv(s.name, s.value.c_str(), 1);
        else
            ::unsetenv(s.name);
    }
    EXPECT_EQ(withXdg, "/cfg/zorvidome/ZorviDome.ini");
    EXPECT_EQ(withRelativeXdg, "/home/observer/.config/zorvidome/ZorviDome.ini");
    EXPECT_EQ(withHome, "/home/observer/.config/zorvidome/ZorviDome.ini");
}

// Sets an environment variable, or unsets it (null), until the end of the scope.
class ScopedVariable {
public:
    // Keeps the name as a pointer, not a copy, so the text must outlive the object; the callers
    // here pass literals. The old value is copied before the change, which may invalidate it.
    ScopedVariable(const char* variable, const char* value) : name(variable) {
        const char* old = std::getenv(variable);
        wasSet = old != nullptr;
        if (wasSet) oldValue = old;
        if (value != nullptr)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    ~ScopedVariable() {
        if (wasSet)
            ::setenv(name, oldValue.c_str(), 1);
        else
            ::unsetenv(name);
    }
    // A copy would restore the variable a second time, possibly after someone else had set it.
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    const char* name;
    bool wasSet = false;
    std::string oldValue;
};

// Where the default settings file goes, as the environment names it, relative to the test's folder.
struct FirstSaveCase {
    // Becomes part of the test's name through the generator at the instantiation, so it must be
    // unique and hold only letters, digits or underscores.
    const char* label;
    const char* home;            // HOME, or null to leave it unset
    const char* configHome;      // XDG_CONFIG_HOME, or null
    const char* made;            // the folder the save makes, or null when it is refused
    const char* reasonMentions;  // when refused
};

class FirstSaveTest : public IniSettingsTest, public ::testing::WithParamInterface<FirstSaveCase> {};

TEST_P(FirstSaveTest, MakesTheSettingsFolderOnlyInsideAHomeThatExists) {
    fs::create_directories(root / "home");
    fs::create_directories(root / "config");
    // Turns a relative name into a path inside the scratch folder and keeps null as no value,
    // which then unsets the variable. The results are stored in named variables because the c_str
    // pointers below refer into them.
    auto under = [&](const char* relative) {
        return relative ? std::optional<std::string>((root / relative).string()) : std::nullopt;
    };
    const auto home = under(GetParam().home);
    const auto configHome = under(GetParam().configHome);
    ScopedVariable homeVariable("HOME", home ? home->c_str() : nullptr);
    ScopedVariable configVariable("XDG_CONFIG_HOME", configHome ? configHome->c_str() : nullptr);
    const std::string path = IniSettings::defaultPath();
    // Must stay ahead of the write: if the default path fell outside the scratch folder, the save
    // would touch the real settings of whoever runs the test.
    ASSERT_EQ(path.compare(0, root.string().size(), root.string()), 0) << path;

    IniSettings ini(path);
    const int code = ini.writeString(section, "PortName", "/dev/ttyUSB0");
    if (GetParam().made != nullptr) {
        EXPECT_EQ(code, 0) << ini.lastErrorReason();
        EXPECT_TRUE(fs::is_directory(root / GetParam().made));
        EXPECT_NE(slurp(path).find("PortName=/dev/ttyUSB0"), std::string::npos);
    } else {
        EXPECT_EQ(code, IniSettings::CreateFolderFailed);
        EXPECT_NE(ini.lastErrorReason().find(GetParam().reasonMentions), std::string::npos) << ini.lastErrorReason();
        // Nothing was made: the test's folder holds just what the test put there.
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(root)) names.push_back(entry.path().filename().string());
        // A directory is listed in no fixed order, so the names are sorted before the comparison.
        // A folder called missing would show up here.
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, (std::vector<std::string>{"config", "home"}));
    }
}

// A save may make the settings folder and the config folder above it, but nothing higher. With
// home present, both .config and zorvidome are made; with missing/config, the folder missing would
// have to be made first, so the save is refused. That last case has a good HOME too, which shows
// that an unusable XDG_CONFIG_HOME is reported and not quietly replaced by HOME.
INSTANTIATE_TEST_SUITE_P(
    Environments, FirstSaveTest,
    ::testing::Values(FirstSaveCase{"HomeWithoutConfig", "home", nullptr, "home/.config/zorvidome", nullptr},
                      FirstSaveCase{"ConfigHomeThatExists", "home", "config", "config/zorvidome", nullptr},
                      FirstSaveCase{"ConfigHomeNotMadeYet", "home", "config/new", "config/new/zorvidome", nullptr},
                      FirstSaveCase{"MissingHome", "missing/x", nullptr, nullptr, "the home folder"},
                      FirstSaveCase{"ConfigHomeInAMissingFolder", "home", "missing/config", nullptr,
                                    "where XDG_CONFIG_HOME"}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(IniSettingsTest, AFileNamedElsewhereGetsItsOwnFolderOnlyInAFolderThatExists) {
    // The file's own folder is b, and b's parent a does not exist, so making b would take two new
    // folders.
    IniSettings deep((root / "a" / "b" / "ZorviDome.ini").string());
    EXPECT_EQ(deep.writeInt(section, "LogEvents", 1), IniSettings::CreateFolderFailed);
    EXPECT_NE(deep.lastErrorReason().find((root / "a").string() + " does not exist"), std::string::npos)
        << deep.lastErrorReason();
    // The refusal must come before anything is created: a half-made path would leave a behind, and
    // the second save would then prove nothing.
    EXPECT_FALSE(fs::exists(root / "a"));

    // One level less: the file's own folder is now a, whose parent is the scratch folder, so a
    // single new folder is enough.
    IniSettings shallow((root / "a" / "ZorviDome.ini").string());
    EXPECT_EQ(shallow.writeInt(section, "LogEvents", 1), 0) << shallow.lastErrorReason();
    EXPECT_TRUE(fs::is_regular_file(root / "a" / "ZorviDome.ini"));
}

TEST_F(IniSettingsTest, TheNewTextIsCompleteBeforeItReplacesTheOldFile) {
    IniSettings ini(file.string());
    ASSERT_EQ(ini.writeString(section, "PortName", "/dev/old"), 0);
    const std::string oldText = slurp(file);

    std::string seenInTemporary;
    std::string seenInFile;
    // The hook is called with the temporary file's path once the new text is written and before
    // the rename, the one moment when both versions can be read. Returning true lets the save go
    // on.
    ini.setSaveHook([&](const std::string& temporary) {
        seenInTemporary = slurp(temporary);
        seenInFile = slurp(file);
        EXPECT_EQ(fs::path(temporary).parent_path(), file.parent_path()) << "a rename across folders is not atomic";
        return true;
    });
    ASSERT_EQ(ini.writeString(section, "PortName", "/dev/new"), 0);
    EXPECT_EQ(seenInFile, oldText);
    // The final file has exactly the text seen in the temporary one, so nothing is added after the
    // hook.
    EXPECT_EQ(seenInTemporary, slurp(file));
    EXPECT_NE(seenInTemporary.find("PortName=/dev/new\n"), std::string::npos);
    EXPECT_TRUE(leftovers().empty());
}

TEST_F(IniSettingsTest, AnAbandonedSaveKeepsTheOldFileAndValues) {
    IniSettings ini(file.string());
    ASSERT_EQ(ini.writeString(section, "PortName", "/dev/old"), 0);
    const std::string oldText = slurp(file);
    // Returning false gives the save up at the same point, so the clean-up of the temporary file
    // and the return to the old value can be tested without a real disk error.
    ini.setSaveHook([](const std::string&) { return false; });

    EXPECT_EQ(ini.writeString(section, "PortName", "/dev/new"), IniSettings::SaveFailed);
    EXPECT_EQ(slurp(file), oldText);
    EXPECT_TRUE(leftovers().empty()) << "the temporary file was left behind";
    char text[32];
    // Reads through the object whose save was abandoned, so a new value left in its memory would
    // show.
    ini.readString(section, "PortName", "d", text, sizeof text);
    EXPECT_STREQ(text, "/dev/old");
}

TEST_F(IniSettingsTest, AWriterKilledJustBeforeTheRenameLeavesTheOldFile) {
    {
        IniSettings ini(file.string());
        ASSERT_EQ(ini.writeString(section, "PortName", "/dev/old"), 0);
    }
    const std::string oldText = slurp(file);

    // Leftovers are not checked after this, since a killed process has no chance to remove its
    // temporary file. Only the settings file itself has to be whole.
    ASSERT_TRUE(killWriterMidSave(file.string(), section, "PortName", "/dev/new"));
    EXPECT_EQ(slurp(file), oldText);
    char text[32];
    IniSettings(file.string()).readString(section, "PortName", "d", text, sizeof text);
    EXPECT_STREQ(text, "/dev/old");
}

TEST_F(IniSettingsTest, AWriterKilledAtAnyMomentLeavesAWholeFile) {
    // The writer saves large versions one after another and is killed at an arbitrary moment; a
    // file written in place would be found cut short.
    const std::size_t payloadSize = std::size_t{256} * 1024;
    // The number in front tells which text must follow, so any version found can be checked in
    // full. Version 27 is 27, a colon, 262144 times the letter b (27 % 26 is 1) and :END.
    auto versionText = [&](int version) {
        return std::to_string(version) + ":" + std::string(payloadSize, static_cast<char>('a' + version % 26)) + ":END";
    };
    {
        IniSettings ini(file.string());
        // Version 0 is saved before any child starts, so even a child killed before its first save
        // leaves a complete file to find.
        ASSERT_EQ(ini.writeString(section, "Payload", versionText(0).c_str()), 0);
    }
    for (int round = 0; round < 3; ++round) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            IniSettings ini(file.string());
            // Loops until killed, so the child never returns into the test framework or runs the
            // fixture's clean-up on the folder it shares with the parent.
            for (int version = 1;; ++version) ini.writeString(section, "Payload", versionText(version).c_str());
        }
        // The delay grows over the rounds, 20, 35 and 50 ms, so the kills fall at different points
        // of the saves.
        std::this_thread::sleep_for(std::chrono::milliseconds(20 + 15 * round));
        ::kill(child, SIGKILL);
        int status = 0;
        // Once the child has been reaped it can no longer write, so the read below sees a file at
        // rest.
        ASSERT_EQ(::waitpid(child, &status, 0), child);

        IniSettings after(file.string());
        // The 64 spare bytes hold the version digits, both colons, END and the terminator. Too
        // small a buffer would cut the text and look like a broken file.
        std::vector<char> text(payloadSize + 64);
        after.readString(section, "Payload", "missing", text.data(), static_cast<int>(text.size()));
        const std::string payload(text.data());
        const std::size_t colon = payload.find(':');
        // The default has no colon, so a lost key or an unreadable file fails here, before a
        // version is taken from it.
        ASSERT_NE(colon, std::string::npos) << "round " << round << ": broken file";
        const int version = std::atoi(payload.substr(0, colon).c_str());
        // Which version survives depends on timing and does not matter; it only has to match its
        // own number from first to last character.
        EXPECT_EQ(payload, versionText(version)) << "round " << round << ": broken file";
    }
}

}  // namespace
