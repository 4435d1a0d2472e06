// Every code a service of ours can pass through the plug-in is said in its own words, not in
// the catch-all of its range.

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "contract/hostcodes.h"
#include "hostkit/inisettings.h"

namespace {

TEST(HostCodeMeaningTest, EverySettingsStoreCodeHasWordsOfItsOwn) {
    const std::string fallback = hostCodeMeaning(2099);
    std::set<std::string> seen;
    for (int code : {IniSettings::InvalidName, IniSettings::CreateFolderFailed, IniSettings::SaveFailed,
                     IniSettings::NotLoaded, IniSettings::TextTooLong, IniSettings::EmptyText, IniSettings::ReadOnly,
                     IniSettings::FileTooLarge, IniSettings::Busy}) {
        const std::string words = hostCodeMeaning(code);
        EXPECT_NE(words, fallback) << code;
        EXPECT_TRUE(seen.insert(words).second) << code << " says what another code says: " << words;
    }
    EXPECT_EQ(describeHostCode(IniSettings::ReadOnly), "host code 2007: the settings file is read-only");
}

}  // namespace
