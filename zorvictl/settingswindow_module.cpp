// "settings" from zorvictl's side: the window and Qt with it live in a module that is loaded
// only when this command runs, so that every other command starts without mapping Qt at all.

#ifdef ZORVICTL_SETTINGS_MODULE
#include <dlfcn.h>
#include <limits.h>
#include <unistd.h>
#endif

#include <string>
#include <vector>

#include "zorvictl/commands.h"
#include "zorvictl/dialogcommand.h"
#include "zorvictl/exitstatus.h"

namespace {

// Where there is no window to open, say so plainly instead of failing somewhere inside.
class NoSettingsWindow : public DialogCommand {
public:
    explicit NoSettingsWindow(std::string why) : why(std::move(why)) {}
    TheSkyXFacadeForDriversInterface* createFacade(std::string& error) override {
        error = why;
        return nullptr;
    }
    int run(ModalSettingsDialogInterface&) override { return ExitStartup; }

private:
    std::string why;
};

#ifdef ZORVICTL_SETTINGS_MODULE

std::string folderOfProgram() {
    char buffer[PATH_MAX];
    const ssize_t length = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (length <= 0) return ".";
    const std::string exe(buffer, static_cast<std::size_t>(length));
    const std::size_t slash = exe.find_last_of('/');
    return slash == std::string::npos ? "." : exe.substr(0, slash);
}

// Beside the program in the build tree, under lib/zorvictl/ in an installation; the build's own
// file last, for the test programs that live in other folders of the build.
std::vector<std::string> modulePlaces() {
    const std::string folder = folderOfProgram();
    return {folder + "/" ZORVICTL_SETTINGS_MODULE_NAME, folder + "/../lib/zorvictl/" ZORVICTL_SETTINGS_MODULE_NAME,
            ZORVICTL_SETTINGS_MODULE};
}

#endif

}  // namespace

std::unique_ptr<DialogCommand> makeSettingsWindowCommand(const DialogRequest& request) {
#ifdef ZORVICTL_SETTINGS_MODULE
    std::string tried;
    for (const std::string& path : modulePlaces()) {
        if (::access(path.c_str(), F_OK) != 0) continue;
        // Never unloaded: Qt leaves handlers behind that must find their code at exit.
        void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
        if (!module)
            return std::make_unique<NoSettingsWindow>(std::string("cannot load the settings window: ") + ::dlerror());
        auto entry = reinterpret_cast<SettingsWindowEntry>(::dlsym(module, ZORVICTL_SETTINGS_WINDOW_ENTRY));
        if (!entry) return std::make_unique<NoSettingsWindow>(path + " is no settings window module");
        return std::unique_ptr<DialogCommand>(entry(request));
    }
    return std::make_unique<NoSettingsWindow>("the settings window module " ZORVICTL_SETTINGS_MODULE_NAME
                                              " is missing: it belongs beside zorvictl or in lib/zorvictl/");
#else
    (void)request;
    return std::make_unique<NoSettingsWindow>(
        "this zorvictl was built without Qt, so it has no settings window (install qtbase5-dev and "
        "qttools5-dev, then configure and build again); 'zorvictl calibrate' runs the dialog's "
        "calibration without a window");
#endif
}
