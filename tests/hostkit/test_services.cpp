/*
 * Checks the host's small services separately: line loggers on a stream and on a file, a text
 * holder, a mutex, a tick counter and a sleeper. The file logger tests share a fixture with a
 * scratch folder and read the log back from disk, while the logger is still open where flushing
 * matters.
 */
#include "hostkit/loggers.h"
#include "hostkit/services.h"
#include "tests/support/scratchfolder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

TEST(StreamLoggerTest, OneLinePerCallWithExactlyOneNewline) {
    char* text = nullptr;
    std::size_t size = 0;
    std::FILE* out = ::open_memstream(&text, &size);
    ASSERT_NE(out, nullptr);
    StreamLogger logger(out);
    EXPECT_EQ(logger.writeLine("Mon Jan  5 09:03:07 2026 shutter opening"), 0);
    EXPECT_EQ(logger.writeLine("already ends\n"), 0);
    EXPECT_EQ(logger.writeLine(""), 0);
    // Null counts as an empty line. The three newlines ending the expected text come from "already
    // ends\n", "" and this call.
    EXPECT_EQ(logger.writeLine(nullptr), 0);
    // Flushed at every line: the text is there without closing the stream.
    EXPECT_EQ(std::string(text, size), "Mon Jan  5 09:03:07 2026 shutter opening\nalready ends\n\n\n");
    // The stream is closed before the buffer is freed, because closing may still touch the buffer;
    // freeing it is the caller's job.
    std::fclose(out);
    std::free(text);

    StreamLogger nowhere(nullptr);
    EXPECT_NE(nowhere.writeLine("lost"), 0);
}

class FileLoggerTest : public ::testing::Test {
protected:
    // The order of these members matters: each later one is initialised from the one before.
    ScratchFolder scratch{"zorvi-log"};
    fs::path root = scratch.path();
    fs::path file = root / "zorvidome.log";
};

TEST_F(FileLoggerTest, AppendsAndFlushesEveryLine) {
    // The unnamed stream closes at the end of this statement, so its text is in the file before
    // the logger opens it.
    std::ofstream(file) << "earlier run\n";
    {
        FileLogger logger(file.string());
        ASSERT_TRUE(logger.ok());
        EXPECT_EQ(logger.writeLine("first"), 0);
        EXPECT_EQ(slurp(file), "earlier run\nfirst\n") << "the line must be on disk while the logger lives";
    }
    FileLogger again(file.string());
    EXPECT_EQ(again.writeLine("second\n"), 0);
    EXPECT_EQ(slurp(file), "earlier run\nfirst\nsecond\n");
}

TEST_F(FileLoggerTest, UnopenableFileIsReportedAndEveryLineFails) {
    FileLogger logger((root / "no-such-folder" / "x.log").string());
    EXPECT_FALSE(logger.ok());
    EXPECT_NE(logger.writeLine("lost"), 0);
}

// Each line is one digit and 2000 letters, 2001 characters, and names its writer in both parts. A
// mixed line therefore shows by its length or its letters, and a lost one by the total of 4 * 200
// = 800.
TEST_F(FileLoggerTest, LinesFromSeveralThreadsStayWhole) {
    FileLogger logger(file.string());
    ASSERT_TRUE(logger.ok());
    const int threads = 4;
    const int linesEach = 200;
    std::vector<std::thread> writers;
    for (int t = 0; t < threads; ++t) {
        // `t` is captured by value, as the loop changes it while the threads run.
        writers.emplace_back([&logger, t] {
            const std::string line = std::to_string(t) + std::string(2000, static_cast<char>('a' + t));
            for (int i = 0; i < linesEach; ++i) logger.writeLine(line.c_str());
        });
    }
    for (std::thread& w : writers) w.join();

    std::istringstream lines(slurp(file));
    std::string line;
    int count = 0;
    while (std::getline(lines, line)) {
        ++count;
        ASSERT_EQ(line.size(), 2001u) << "line " << count << " was torn";
        const int t = line[0] - '0';
        ASSERT_EQ(line, std::to_string(t) + std::string(2000, static_cast<char>('a' + t)));
    }
    EXPECT_EQ(count, threads * linesEach);
}

TEST(StdStringTest, AssignReplacesTheWholeText) {
    StdString s;
    EXPECT_EQ(s.str(), "");
    s.assign("X2Dome ZorviDome");
    // Shorter than the text before it, so a leftover tail would show.
    s.assign("1.31");
    EXPECT_EQ(s.str(), "1.31");
    s.assign(nullptr);
    EXPECT_EQ(s.str(), "");
}

TEST(StdMutexTest, SerialisesThreads) {
    StdMutex mutex;
    long counter = 0;
    std::vector<std::thread> workers;
    for (int t = 0; t < 4; ++t) {
        workers.emplace_back([&] {
            for (int i = 0; i < 50000; ++i) {
                mutex.lock();
                const long seen = counter;
                // Yielding between the read and the write invites another thread in; without the
                // lock, updates would be lost and the sum would fall short of 200000.
                std::this_thread::yield();
                counter = seen + 1;
                mutex.unlock();
                if (i % 1000 == 0) std::this_thread::yield();
            }
        });
        if (t == 0) std::this_thread::yield();
    }
    for (std::thread& w : workers) w.join();
    EXPECT_EQ(counter, 4 * 50000);
}

TEST(TickAndSleepTest, TickCountStartsAtZeroAndAdvancesAtLeastBySleeps) {
    SteadyTickCount ticks;
    StdSleeper sleeper;
    const int start = ticks.elapsedMs();
    EXPECT_GE(start, 0);
    // A small first value shows that the count starts near the object's making, not at system
    // start.
    EXPECT_LT(start, 1000);
    sleeper.sleep(30);
    const int later = ticks.elapsedMs();
    EXPECT_GE(later - start, 30);
    // A negative time must simply return, and the count must not run backwards.
    sleeper.sleep(-5);
    EXPECT_GE(ticks.elapsedMs(), later);
}

}  // namespace
