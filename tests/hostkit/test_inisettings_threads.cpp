// One settings store shared by the threads of one program, as a host's port setting and its
// link run on different threads: every read sees a whole value, and no thread's write is lost.
// scripts/sanitize.sh runs this suite under ThreadSanitizer as well.

#include "contract/contractnames.h"
#include "hostkit/inisettings.h"
#include "tests/support/contendedsettings.h"
#include "tests/support/scratchfolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

using ZorviNames::PortNameKey;
using ZorviNames::SettingsSection;

// Reader r follows the counter of writer r % 3, so two readers watch Writer0 and Writer1 during
// the run, and Writer2 is checked only in the final reread.
constexpr int writerCount = 3;
constexpr int savesPerWriter = 8;
constexpr int readerCount = 2;

TEST(IniSettingsThreads, ReadersSeeOnlyWholeValuesWhileSeveralThreadsSave) {
    ScratchFolder scratch{"zorvi-ini-threads"};
    const std::string path = (scratch.path() / "ZorviDome.ini").string();
    const std::vector<std::string> names = portNamesOfManyLengths();
    spit(path, thousandCommentLines() + "[ZorviDome]\n");
    IniSettings ini(path);
    // A name is stored before any thread starts, so the default "none" is never a proper answer
    // for a reader.
    ASSERT_EQ(ini.writeString(SettingsSection, PortNameKey, names[0].c_str()), 0);

    std::atomic<int> writersLeft{writerCount};
    std::atomic<int> failedWrites{0};
    std::atomic<int> reads{0};
    std::atomic<int> tornReads{0};
    std::atomic<int> wrongCounts{0};

    std::vector<std::thread> threads;
    for (int w = 0; w < writerCount; ++w) {
        threads.emplace_back([&, w] {
            const std::string counter = "Writer" + std::to_string(w);
            for (int save = 1; save <= savesPerWriter; ++save) {
                // At the same save number the writers ask for neighbouring entries: with save 1,
                // writer 0 takes index 1 and writer 1 index 2, wrapped to the length of the list.
                const std::string& name = names[static_cast<std::size_t>(w + save) % names.size()];
                failedWrites += ini.writeString(SettingsSection, PortNameKey, name.c_str()) != 0;
                failedWrites += ini.writeInt(SettingsSection, counter.c_str(), save) != 0;
                // The text is thrown away; the call is there to read the error state while other
                // threads are saving.
                static_cast<void>(ini.lastErrorReason());
            }
            --writersLeft;
        });
    }
    for (int r = 0; r < readerCount; ++r) {
        threads.emplace_back([&, r] {
            // Zero matches the default passed to readInt, so a counter not yet written passes the
            // check below.
            int lastSeen[writerCount] = {};
            while (writersLeft.load() > 0) {
                char port[1000];
                ini.readString(SettingsSection, PortNameKey, "none", port, sizeof port);
                tornReads += !isOneOf(names, port);
                // A writer's counter only ever grows, in the eyes of every reader.
                const int w = r % writerCount;
                const int seen = ini.readInt(SettingsSection, ("Writer" + std::to_string(w)).c_str(), 0);
                // After a 5, a 3 counts as wrong because an older value came back; a 9 is wrong at
                // any time, as writers stop at 8.
                wrongCounts += seen < lastSeen[w] || seen > savesPerWriter;
                lastSeen[w] = seen;
                static_cast<void>(ini.readDouble(SettingsSection, "HomeAzimuth", 0.0));
                ++reads;
            }
        });
    }
    for (std::thread& t : threads) t.join();

    EXPECT_EQ(failedWrites.load(), 0) << ini.lastErrorReason();
    EXPECT_EQ(tornReads.load(), 0);
    EXPECT_EQ(wrongCounts.load(), 0);
    EXPECT_GT(reads.load(), 0);
    // A fresh object shows what reached the file. Each counter has one writer, so it must end at
    // 8, while the port name may be whichever was saved last.
    IniSettings reread(path);
    for (int w = 0; w < writerCount; ++w) {
        EXPECT_EQ(reread.readInt(SettingsSection, ("Writer" + std::to_string(w)).c_str(), -1), savesPerWriter)
            << slurp(path);
    }
    char port[1000];
    reread.readString(SettingsSection, PortNameKey, "none", port, sizeof port);
    EXPECT_TRUE(isOneOf(names, port)) << port;
}

}  // namespace
