// Lazy start-up, the debug settings and the log file, and detach.
#include "driver_fixture.h"

#include <atomic>
#include <regex>
#include <thread>

#include "driver/api/wait_limits.h"
#include "driver/diag/errors.h"
#include "driver/requests/api_request.h"
#include "support/bounded_wait.h"

namespace {

using StartupTest = DriverTest;

void StartWithAnyCall() {
    char major = 0;
    RP1210_ReadVersion(&major, nullptr, nullptr, nullptr);
}

TEST_F(StartupTest, LogGoesToTheWindowsDirectoryWithTheTimeInItsName) {
    Attach(LoggingIni(1));
    StartWithAnyCall();
    auto files = LogFiles();
    ASSERT_EQ(files.size(), 1u);
    std::string name = files[0].filename().string();
    EXPECT_TRUE(std::regex_match(name, std::regex(R"(DebugRP1210_\d{4}_\d{2}_\d{2}_\d{2}_\d{2}_\d{2}\.txt)"))) << name;
    auto lines = LogLines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "4.3.0.0 Date:08/18/15") << "the version line is the first line";
    EXPECT_EQ(testenv::CountContaining(lines, "Tread Init"), 1);
    EXPECT_EQ(testenv::CountContaining(lines, "Timer started"), 1);
    EXPECT_TRUE(testenv::Contains(lines, "RP1210_ReadVersion"));

    plat_detach();
    lines = testenv::ReadLines(files[0]);
    ASSERT_FALSE(lines.empty());
    EXPECT_TRUE(std::regex_match(lines.back(), std::regex(R"(\d+\.\d{3}s RP1210 DLL Detach)"))) << lines.back();
}

TEST_F(StartupTest, DebugFileOfFourCharactersIsUsedUnchanged) {
    auto previous = testenv::fs::current_path();
    testenv::fs::current_path(windir);
    Attach("[VendorInformation]\nDebugFile=q.lg\nDebugLevel=1\n");
    StartWithAnyCall();
    plat_detach();
    testenv::fs::current_path(previous);
    ASSERT_TRUE(testenv::fs::exists(windir / "q.lg"));
    EXPECT_EQ(testenv::ReadLines(windir / "q.lg")[0], "4.3.0.0 Date:08/18/15");
}

TEST_F(StartupTest, DebugFileGetsTheTimeSuffixToo) {
    auto custom = windir / "trace.log";
    Attach("[VendorInformation]\nDebugFile=" + custom.string() + "\nDebugLevel=1\n");
    StartWithAnyCall();
    auto found = testenv::FilesStartingWith(windir, "trace_");
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].extension(), ".log");
}

// DebugFileSize (in KB) limits the file: past it the file is renamed once
// and a new one begun.
TEST_F(StartupTest, DebugFileSizeLimitsTheLogFile) {
    Attach(LoggingIni(1) + "DebugFileSize=1\n");
    for (int i = 0; i < 40; ++i) StartWithAnyCall();  // a line each
    auto files = LogFiles();
    ASSERT_EQ(files.size(), 2u);
    auto current = files[0].string().find("_old") == std::string::npos ? files[0] : files[1];
    auto old = current == files[0] ? files[1] : files[0];
    EXPECT_EQ(old.filename().string(), current.stem().string() + "_old.txt");
    EXPECT_LE(testenv::fs::file_size(current), 1024u);
    EXPECT_TRUE(testenv::Contains({testenv::ReadLines(current).back()}, ">> ")) << "the newest line is kept";
}

TEST_F(StartupTest, DebugLevelZeroWritesNoFile) {
    Attach(LoggingIni(0));
    StartWithAnyCall();
    RP1210_ClientDisconnect(10);
    plat_detach();
    EXPECT_TRUE(LogFiles().empty());
}

TEST_F(StartupTest, NegativeDebugLevelWritesOnlyTheDetachLine) {
    Attach(LoggingIni(-1));
    StartWithAnyCall();
    char buffer[8];
    RP1210_SendMessage(10, nullptr, 1, 0, 0);  // an error line at level 1
    (void)buffer;
    plat_detach();
    auto lines = LogLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("RP1210 DLL Detach"), std::string::npos);
}

// A Windows directory of 108 characters or more leaves no room for the file
// names: no INI file is read and logging stays off.
TEST_F(StartupTest, WindowsDirectoryLengthDecidesWhetherTheIniIsRead) {
    struct Case {
        size_t length;
        bool logs;
    };
    const Case cases[] = {{107, true}, {108, false}, {127, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        std::string dir = windir.string() + "/" + std::to_string(c.length) + "_";
        ASSERT_LT(dir.size(), c.length);
        dir += std::string(c.length - dir.size(), 'w');
        testenv::fs::create_directories(dir);
        testenv::WriteFile(testenv::fs::path(dir) / "QUARLEX.INI", LoggingIni(1));
        testenv::SetEnv("windir", dir);
        Attach();
        StartWithAnyCall();
        plat_detach();
        EXPECT_EQ(testenv::FilesStartingWith(dir, "DebugRP1210").size(), c.logs ? 1u : 0u);
    }
}

TEST_F(StartupTest, TwoThreadsStartingTogetherShareOneWorker) {
    Attach(LoggingIni(1));
    std::atomic<bool> go{false};
    int16_t results[2] = {-1, -1};
    std::thread threads[2];
    for (int i = 0; i < 2; ++i) {
        threads[i] = std::thread([&, i] {
            while (!go) std::this_thread::yield();
            char description[80];
            results[i] = RP1210_GetErrorMsg(129, description);
        });
    }
    go = true;
    {
        testsupport::HangGuard guard("two first calls starting the driver at once");
        for (auto& t : threads) t.join();
    }
    EXPECT_EQ(results[0], 0);
    EXPECT_EQ(results[1], 0);
    auto lines = LogLines();
    EXPECT_EQ(testenv::CountContaining(lines, "Tread Init"), 1);
    EXPECT_EQ(testenv::CountContaining(lines, "4.3.0.0 Date:08/18/15"), 1);
}

// The start-up waits for the new worker's queue: its first post is taken,
// with no refusal and no pause before the retry. Each round is a fresh
// start-up with a log of its own.
TEST_F(StartupTest, TheFirstPostToTheNewWorkerIsNeverRefused) {
    constexpr int kStartups = 30;
    for (int i = 0; i < kStartups; ++i) {
        SCOPED_TRACE(i);
        for (const auto& file : LogFiles()) testenv::fs::remove(file);
        Attach(LoggingIni(2));
        StartWithAnyCall();
        auto lines = LogLines();
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines[0], "4.3.0.0 Date:08/18/15");
        EXPECT_EQ(testenv::CountContaining(lines, "Post INIT refused"), 0);
        plat_detach();
    }
}

std::atomic<bool> HoldNextInit{false};
plat::Semaphore InitRelease = nullptr;

void HoldInit(uint32_t message) {
    if (message == MSG_INIT && HoldNextInit.exchange(false)) plat::WaitSemaphoreObject(InitRelease, 20000);
}

// (What the abandoned worker leaves alone once it wakes is a worker test.)
TEST_F(StartupTest, WorkerThatDoesNotAnswerInitFailsTheCallAndTheNextCallStartsOver) {
    Attach(LoggingIni(1));
    InitRelease = plat::CreateSemaphoreObject(0, 1);
    SetWaitLimitMs(WaitLimit::Init, 100);
    HoldNextInit = true;
    SetWorkerMessageHook(HoldInit);
    char buffer[8] = {};
    EXPECT_EQ(RP1210_SendMessage(10, buffer, 1, 0, 0), ERR_DLL_NOT_INITIALIZED);
    EXPECT_EQ(ReadLastError().code, ERR_DLL_NOT_INITIALIZED);
    EXPECT_STREQ(ReadLastError().text, "SendMessage: DLL did not initialize correctly.");
    auto lines = LogLines();
    EXPECT_TRUE(testenv::Contains(lines, "  <Error: 142: 'Timeout waiting for Thread Init' in RETURN_ERROR_Exp"));
    EXPECT_FALSE(testenv::Contains(lines, "<Error: 128")) << "the call's own 128 is recorded, not logged";

    // The next call starts a new worker.
    char description[80];
    EXPECT_EQ(RP1210_GetErrorMsg(0, description), 0);
    EXPECT_EQ(RP1210_ClientDisconnect(10), ERR_CLIENT_DISCONNECTED);
    plat::ReleaseSemaphoreObject(InitRelease, 1);
    for (int i = 0; i < 4000 && LiveWorkerCount() != 1; ++i) plat::SleepMs(5);
    EXPECT_EQ(LiveWorkerCount(), 1) << "the abandoned worker has left";
    EXPECT_EQ(testenv::CountContaining(LogLines(), "4.3.0.0 Date:08/18/15"), 1);
    SetWaitLimitMs(WaitLimit::Init, 0);
    plat::CloseSemaphoreObject(InitRelease);
}

}  // namespace
