#pragma once

// A second program that dies while saving the settings file: the store's crash safety is only
// shown by a writer that really is killed, so the writer runs in a child process of its own.

#include <csignal>
#include <string>

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "hostkit/inisettings.h"

// Writes `value` to `key` in a child that is killed by SIGKILL inside the save, once the new
// text is written beside the file and before it replaces it.
inline ::testing::AssertionResult killWriterMidSave(const std::string& file, const char* section, const char* key,
                                                    const char* value) {
    const pid_t child = ::fork();
    if (child < 0) return ::testing::AssertionFailure() << "fork failed";
    if (child == 0) {
        IniSettings ini(file);
        ini.setSaveHook([](const std::string&) {
            ::raise(SIGKILL);
            return true;
        });
        ini.writeString(section, key, value);
        ::_exit(3);  // not reached
    }
    int status = 0;
    if (::waitpid(child, &status, 0) != child) return ::testing::AssertionFailure() << "waitpid failed";
    if (!(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL))
        return ::testing::AssertionFailure() << "the writer was not killed mid-save";
    return ::testing::AssertionSuccess();
}
