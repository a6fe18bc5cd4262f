// The log file's size limit: a full file is renamed once (replacing the one
// renamed before) and a new one begun, so that the newest lines are always
// kept and the two files stay near the limit.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "driver/diag/debug_log.h"
#include "support/test_env.h"

namespace {

TEST(OldLogPath, MarkGoesBeforeTheExtensionOrAfterAShortName) {
    struct Case {
        const char* path;
        const char* expected;
    };
    const Case cases[] = {
        {"C:\\Windows\\DebugRP1210_2015_08_18_14_05_09.txt", "C:\\Windows\\DebugRP1210_2015_08_18_14_05_09_old.txt"},
        {"/var/log/quarlex/trace.log", "/var/log/quarlex/trace_old.log"},
        {"q.lg", "q.lg_old"},
        {"abcd", "abcd_old"},
    };
    for (const Case& c : cases) {
        char out[kLogPathSize + 8];
        OldLogPath(c.path, out, sizeof out);
        EXPECT_STREQ(out, c.expected) << c.path;
    }
}

class LogSizeTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ResetDebugLog();
        SetLogPath(current.string().c_str());
        SetDebugLevel(1);
    }
    void TearDown() override {
        ResetDebugLog();
        SetDebugLevel(0);
    }

    static std::string Numbered(int n) { return "line " + std::to_string(n) + " " + std::string(40, 'x'); }
    static void WriteNumbered(int from, int to) {
        for (int i = from; i < to; ++i) DebugLog(1, "%s", Numbered(i).c_str());
    }
    // The numbers of a file's lines; -1 for a line that is not a whole
    // numbered line.
    static std::vector<int> Numbers(const testenv::fs::path& file) {
        std::vector<int> numbers;
        for (const std::string& line : testenv::ReadLines(file)) {
            int n = -1;
            if (std::sscanf(line.c_str(), "line %d", &n) != 1 || line != Numbered(n)) n = -1;
            numbers.push_back(n);
        }
        return numbers;
    }

    testenv::fs::path dir = testenv::MakeTempDir("logsize");
    testenv::fs::path current = dir / "DebugRP1210_2015_08_18_14_05_09.txt";
    testenv::fs::path old = dir / "DebugRP1210_2015_08_18_14_05_09_old.txt";
};

TEST_F(LogSizeTest, AFullFileIsRenamedOnceAndTheNewestLinesKept) {
    constexpr int kLimitKb = 1;
    constexpr int kLines = 500;  // about 25 KB of lines: many renames
    SetLogSizeLimitKb(kLimitKb);
    WriteNumbered(0, kLines);

    EXPECT_EQ(testenv::FilesStartingWith(dir, "DebugRP1210").size(), 2u) << "one file and one renamed file";
    EXPECT_LE(testenv::fs::file_size(current), kLimitKb * 1024u);
    EXPECT_LE(testenv::fs::file_size(old), kLimitKb * 1024u);
    std::vector<int> newest = Numbers(current);
    std::vector<int> before = Numbers(old);
    ASSERT_FALSE(newest.empty());
    ASSERT_FALSE(before.empty());
    EXPECT_EQ(newest.back(), kLines - 1) << "the last line written is in the current file";
    EXPECT_EQ(before.back() + 1, newest.front()) << "no line lost where the file was renamed";
    // Every line whole and in order across both files.
    std::vector<int> all = before;
    all.insert(all.end(), newest.begin(), newest.end());
    for (size_t i = 1; i < all.size(); ++i) ASSERT_EQ(all[i], all[i - 1] + 1) << "at line " << i;
}

TEST_F(LogSizeTest, ALineLongerThanTheLimitIsStillWritten) {
    SetLogSizeLimitKb(1);
    WriteNumbered(0, 3);
    const std::string wide(1500, 'w');
    DebugLog(1, "%s", wide.c_str());
    std::vector<std::string> lines = testenv::ReadLines(current);
    ASSERT_EQ(lines.size(), 1u) << "the long line begins a file of its own";
    EXPECT_EQ(lines[0], wide);
    EXPECT_EQ(Numbers(old), (std::vector<int>{0, 1, 2}));
}

// A file closed by the detach line and opened again appends: its size so far
// counts towards the limit.
TEST_F(LogSizeTest, AReopenedFileCountsWhatItAlreadyHolds) {
    SetLogSizeLimitKb(1);
    WriteNumbered(0, 15);  // about 750 bytes
    DebugLogFinal("detach");
    EXPECT_FALSE(testenv::fs::exists(old));
    WriteNumbered(15, 25);
    ASSERT_TRUE(testenv::fs::exists(old)) << "the appended lines took the file past its limit";
    EXPECT_LE(testenv::fs::file_size(current), 1024u);
    EXPECT_EQ(Numbers(current).back(), 24);
}

// DebugFileSize below 1 (absent, 0, negative) is the generous default, not
// a limit of nothing.
TEST_F(LogSizeTest, ALimitBelowOneKilobyteIsTheDefault) {
    for (int kb : {0, -5}) {
        SCOPED_TRACE(kb);
        SetLogSizeLimitKb(kb);
        WriteNumbered(0, 100);  // about 5 KB
        EXPECT_FALSE(testenv::fs::exists(old));
        EXPECT_EQ(Numbers(current).size(), 100u);
        ResetDebugLog();
        SetLogPath(current.string().c_str());
    }
}

// Logging never changes a result: a rename that cannot replace the old file
// (here a directory of that name) still bounds the file, by emptying it.
TEST_F(LogSizeTest, ARefusedRenameEmptiesTheFileInstead) {
    testenv::fs::create_directories(old / "held");
    SetLogSizeLimitKb(1);
    WriteNumbered(0, 100);
    EXPECT_LE(testenv::fs::file_size(current), 1024u);
    EXPECT_EQ(Numbers(current).back(), 99);
    EXPECT_TRUE(testenv::fs::is_directory(old));
}

}  // namespace
