// zorvictl's port command with --config naming something that is not a settings file: a named
// pipe, a folder, a link to a device. It says why and fails, rather than showing the driver's
// default port as if the file held it.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "contract/contractnames.h"
#include "hostcore/polltimer.h"
#include "tests/support/scratchfolder.h"
#include "tests/zorvictl/e2ehost.h"

namespace fs = std::filesystem;

namespace {

RunOutput zorvictl(std::vector<std::string> arguments) {
    // Put in front, the plugin option stays ahead of the command word: --config, path, port
    // becomes --plugin, its path, --config, path, port.
    arguments.insert(arguments.begin(), {"--plugin", ZORVI_PLUGIN_PATH});
    ManualStop stop;
    return runCaptured(arguments, stop);
}

struct OddConfig {
    const char* label;
    const char* kind;  // as the message names it
    // Runs from SetUp with the config path and must leave the odd object there; it returns void,
    // which gtest's ASSERT macros need.
    std::function<void(const fs::path&)> make;
};

class OddSettingsFile : public ::testing::TestWithParam<OddConfig> {
protected:
    void SetUp() override { GetParam().make(config); }

    ScratchFolder scratch{"zorvictl-odd-config"};
    // Must stay declared after scratch: members are initialised in declaration order, and this
    // path is built from the folder's.
    fs::path config = scratch.path() / "settings";
};

TEST_P(OddSettingsFile, PortSaysWhyAndFailsWhetherShowingOrStoring) {
    // symlink_status does not follow links, so the link case records a symlink here, not the
    // character device behind it. The check after the store would then notice a link replaced by a
    // regular file.
    const auto type = fs::symlink_status(config).type();

    const RunOutput shown = zorvictl({"--config", config.string(), "port"});
    EXPECT_EQ(shown.status, 1) << shown.err;
    EXPECT_NE(shown.err.find("cannot read the stored port from " + config.string()), std::string::npos) << shown.err;
    EXPECT_NE(shown.err.find(GetParam().kind), std::string::npos) << shown.err;
    // The default port on the output would pass for a stored value, so the failed read must not
    // print it.
    EXPECT_EQ(shown.out.find(ZorviNames::DefaultPortName), std::string::npos) << shown.out;

    const RunOutput stored = zorvictl({"--config", config.string(), "port", "/dev/ttyUSB0"});
    EXPECT_EQ(stored.status, 1) << stored.err;
    EXPECT_NE(stored.err.find(GetParam().kind), std::string::npos) << stored.err;
    EXPECT_EQ(fs::symlink_status(config).type(), type);

    // With JSON the error record is looked for on the output, where a script reads, while the text
    // runs above look on the error stream.
    const RunOutput json = zorvictl({"--config", config.string(), "--format=json", "port"});
    EXPECT_EQ(json.status, 1);
    EXPECT_NE(json.out.find("\"kind\":\"error\""), std::string::npos) << json.out;
}

INSTANTIATE_TEST_SUITE_P(Kinds, OddSettingsFile,
                         ::testing::Values(OddConfig{"NamedPipe", "is a named pipe, not a regular file",
                                                     [](const fs::path& p) {
                                                         // Opening a pipe for reading normally blocks until a
                                                         // writer comes, and none does here, so a plain open
                                                         // would hang the test.
                                                         ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0);
                                                     }},
                                           OddConfig{"Folder", "is a folder, not a regular file",
                                                     [](const fs::path& p) { fs::create_directory(p); }},
                                           OddConfig{"LinkToDevZero", "(a link to /dev/zero) is a character device",
                                                     [](const fs::path& p) { fs::create_symlink("/dev/zero", p); }}),
                         [](const auto& info) { return std::string(info.param.label); });

}  // namespace
