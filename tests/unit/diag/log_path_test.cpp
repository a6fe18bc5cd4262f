// The log path: the time text goes before the last four characters.
#include <gtest/gtest.h>

#include <string>

#include "driver/diag/debug_log.h"

namespace {

TEST(LogPath, TimeTextGoesBeforeTheExtension) {
    struct Case {
        const char* debugFile;
        const char* expected;
    };
    const Case cases[] = {
        {"C:\\Windows\\DebugRP1210.txt", "C:\\Windows\\DebugRP1210_2015_08_18_14_05_09.txt"},
        {"/etc/quarlex/DebugRP1210.txt", "/etc/quarlex/DebugRP1210_2015_08_18_14_05_09.txt"},
        {"a.log", "a_2015_08_18_14_05_09.log"},
        {"x.tx", "x.tx"},
        {"abcd", "abcd"},
        {"", ""},
    };
    for (const Case& c : cases) {
        char out[208];
        BuildLogPath(c.debugFile, "_2015_08_18_14_05_09", out, sizeof out);
        EXPECT_STREQ(out, c.expected) << c.debugFile;
    }
}

TEST(LogPath, CutTo207Characters) {
    std::string longName(200, 'd');
    longName += ".txt";
    char out[208];
    BuildLogPath(longName.c_str(), "_2015_08_18_14_05_09", out, sizeof out);
    EXPECT_EQ(std::string(out).size(), 207u);
    EXPECT_EQ(std::string(out).substr(0, 200), std::string(200, 'd'));
}

}  // namespace
