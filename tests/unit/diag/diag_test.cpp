// The debug log, the last-error record and the error operations.
#include <gtest/gtest.h>

#include <string>

#include "driver/connections/tables.h"
#include "driver/diag/debug_log.h"
#include "driver/diag/error_texts.h"
#include "driver/diag/errors.h"
#include "support/test_env.h"

namespace {

class LogTest : public ::testing::Test {
  protected:
    void SetUp() override {
        dir = testenv::MakeTempDir("log");
        path = (dir / "log.txt").string();
        ResetDebugLog();
        SetLogPath(path.c_str());
        ClearLastError();
        ResetAllTables();
    }
    void TearDown() override {
        ResetDebugLog();
        SetDebugLevel(0);
    }
    std::vector<std::string> Lines() { return testenv::ReadLines(path); }

    testenv::fs::path dir;
    std::string path;
};

TEST_F(LogTest, LevelDecidesWhichLinesAreWritten) {
    struct Case {
        int32_t level;
        bool levelOne;
        bool levelTwo;
        bool finalLine;
    };
    const Case cases[] = {
        {0, false, false, false}, {1, true, false, true},   {2, true, true, true},
        {5, true, true, true},    {-1, false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.level);
        ResetDebugLog();
        testenv::fs::remove(path);
        SetLogPath(path.c_str());
        SetDebugLevel(c.level);
        DebugLog(1, "one %d", 1);
        DebugLog(2, "   Block on RP1210_SendCommand");
        DebugLogFinal("final");
        if (!c.levelOne && !c.levelTwo && !c.finalLine) {
            EXPECT_FALSE(testenv::fs::exists(path)) << "level 0 must not create the file";
            continue;
        }
        auto lines = Lines();
        EXPECT_EQ(testenv::Contains(lines, "one 1"), c.levelOne);
        EXPECT_EQ(testenv::Contains(lines, "   Block on RP1210_SendCommand"), c.levelTwo);
        EXPECT_EQ(testenv::Contains(lines, "final"), c.finalLine);
    }
}

TEST_F(LogTest, FirstOpeningEmptiesTheFileAndLaterOpeningsAppend) {
    testenv::WriteFile(path, "left from an earlier run\n");
    SetDebugLevel(1);
    DebugLog(1, "first");
    DebugLogFinal("detach");
    DebugLog(1, "after detach");
    auto lines = Lines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "first");
    EXPECT_EQ(lines[1], "detach");
    EXPECT_EQ(lines[2], "after detach");
}

TEST_F(LogTest, RecordedErrorsAreLoggedWithTheirTag) {
    SetDebugLevel(1);
    EXPECT_EQ(RETURN_ERROR(208, "Pointer %s is NULL", "fpchProtocol"), 208);
    LOG_ERROR(142, "ReadMessage: Could not Post Thread Msg");
    EXPECT_EQ(SET_ERROR(128, "silent"), 128);
    auto lines = Lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "  <Error: 208: 'Pointer fpchProtocol is NULL' in RETURN_ERROR_Exp");
    EXPECT_EQ(lines[1], "  <Error: 142: 'ReadMessage: Could not Post Thread Msg' in LOG_ERROR_Exp");
    LastError last = ReadLastError();
    EXPECT_EQ(last.code, 128);
    EXPECT_STREQ(last.text, "silent");
}

TEST_F(LogTest, ErrorsAreRecordedWithLoggingOff) {
    SetDebugLevel(0);
    RETURN_ERROR(141, "too long");
    EXPECT_EQ(ReadLastError().code, 141);
    EXPECT_STREQ(ReadLastError().text, "too long");
    EXPECT_FALSE(testenv::fs::exists(path));
}

TEST_F(LogTest, LongDetailTextIsCutTo255Characters) {
    std::string detail(300, 'x');
    RETURN_ERROR(144, "%s", detail.c_str());
    LastError last = ReadLastError();
    EXPECT_EQ(std::string(last.text), std::string(255, 'x'));
}

TEST_F(LogTest, ClientIdChecks) {
    SetDebugLevel(1);
    EXPECT_EQ(TEST_CLIENTID(9), 129);
    EXPECT_EQ(TEST_CLIENTID(26), 129);
    EXPECT_EQ(TEST_CLIENTID(10), 148);
    EXPECT_FALSE(testenv::fs::exists(path)) << "TEST_CLIENTID records and logs nothing";
    EXPECT_EQ(ReadLastError().code, 0);

    EXPECT_EQ(CHECK_INVALIDCLIENTID(26), 129);
    EXPECT_STREQ(ReadLastError().text, "Invalid Client ID, Range 10 to 25");
    EXPECT_EQ(CHECK_INVALIDCLIENTID(25), 148);
    EXPECT_STREQ(ReadLastError().text, "Client ID is Disconnected");
    EXPECT_TRUE(testenv::Contains(Lines(), "in CHECK_INVALIDCLIENTID_Exp"));

    PublishClientDeviceIndex(15, 0);
    EXPECT_EQ(TEST_CLIENTID(25), 0);
    EXPECT_EQ(CHECK_INVALIDCLIENTID(25), 0);
}

TEST_F(LogTest, PointerChecks) {
    int value = 0;
    EXPECT_EQ(CHECK_POINTER(&value, "p"), 0);
    EXPECT_EQ(CHECK_POINTER(nullptr, "fpchClientInfo"), 208);
    EXPECT_STREQ(ReadLastError().text, "Pointer fpchClientInfo is NULL");
    EXPECT_EQ(CHECK_IOCTL_POINTER(nullptr, "pInput"), 601);
    EXPECT_STREQ(ReadLastError().text, "Pointer pInput is NULL");
}

TEST_F(LogTest, DumpCommandBytesWritesAtMostTwentyBytes) {
    SetDebugLevel(1);
    unsigned char bytes[30];
    for (int i = 0; i < 30; ++i) bytes[i] = static_cast<unsigned char>(i + 1);
    DumpCommandBytes(bytes, 30);
    DumpCommandBytes(bytes, 2);
    DumpCommandBytes(nullptr, 5);
    DumpCommandBytes(bytes, -3);
    auto lines = Lines();
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], "   0x1 0x2 0x3 0x4 0x5 0x6 0x7 0x8 0x9 0xa 0xb 0xc 0xd 0xe 0xf 0x10 0x11 0x12 0x13 0x14 ");
    EXPECT_EQ(lines[1], "   0x1 0x2 ");
    EXPECT_EQ(lines[2], "   ");
    EXPECT_EQ(lines[3], "   ");
}

TEST(ErrorTexts, TableRangesAndGaps) {
    struct Case {
        int32_t code;
        const char* text;  // nullptr: no entry
    };
    const Case cases[] = {
        {128, "RP210 DLL not initialized"},
        {141, "Message to long"},
        {162, "Hardware status change"},
        {202, "INI file not in Windows Directory"},
        {203, "undefined error"},
        {208, "Invalid port parameter"},
        {229, "undefined error"},
        {230, "Communication device in use"},
        {441, "Data Link conflict"},
        {450, "undefined error"},
        {458, "Window Handle NOT supported"},
        {0, nullptr},
        {127, nullptr},
        {163, nullptr},
        {201, nullptr},
        {231, nullptr},
        {440, nullptr},
        {459, nullptr},
        {600, nullptr},
        {15, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        const char* text = ErrorTextOf(c.code);
        if (c.text == nullptr) {
            EXPECT_EQ(text, nullptr);
        } else {
            ASSERT_NE(text, nullptr);
            EXPECT_STREQ(text, c.text);
            EXPECT_LT(std::string(text).size(), 40u);
        }
    }
}

}  // namespace
