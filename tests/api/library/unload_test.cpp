// Unloading the built driver as applications do, with the fake J2534 library
// registered as the adapter's: disconnect then unload, unload with the
// client connected, and the end of the process with the client connected,
// each followed by a load of the driver that connects and reads; and 200
// loads in a row, after which the process holds what it held before. The adapter
// library either runs a reader thread per open device and waits for it at
// close, as the libraries of USB adapters do (under Windows that close cannot
// finish while the loader holds its lock), or has no thread; or QuarlexSim
// is the adapter's library. Every case runs
// in a child process (unload_child.cpp), so that a hang or a crash after the
// unload shows as the child's end.
#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <map>
#include <string>
#include <vector>

#include "support/private_registry.h"
#include "support/test_env.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace {

using Clock = std::chrono::steady_clock;

// Against hangs, not a speed target: the unload waits at most a few seconds
// for the adapter (the fault was a minute).
constexpr long long kUnloadBoundMs = 10000;
// A whole child: loads, connects, reads, unloads, reloads. A stuck child is
// ended at this bound.
constexpr long long kChildBoundMs = 120000;
// Ending the process with a client connected waits for nothing.
constexpr long long kExitBoundMs = 30000;

struct ChildResult {
    bool ended = false;       // false: still running at the bound, and killed
    long long exitCode = -1;  // exit status, or the signal / exception code of a crash
    long long ms = 0;
    std::map<std::string, long long> report;
};

// A value the child reported; one it never reached reads as LLONG_MAX,
// which fails every bound and every expected value.
long long Reported(const ChildResult& child, const char* name) {
    auto it = child.report.find(name);
    return it != child.report.end() ? it->second : LLONG_MAX;
}

std::map<std::string, long long> ReadReport(const testenv::fs::path& file) {
    std::map<std::string, long long> values;
    for (const std::string& line : testenv::ReadLines(file)) {
        size_t blank = line.find(' ');
        if (blank != std::string::npos) values[line.substr(0, blank)] = std::stoll(line.substr(blank + 1));
    }
    return values;
}

#if defined(_WIN32)
ChildResult Spawn(const std::vector<std::string>& args) {
    std::string commandLine;
    for (const std::string& arg : args) commandLine += "\"" + arg + "\" ";
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    ChildResult result;
    const auto start = Clock::now();
    if (!CreateProcessA(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &process)) {
        ADD_FAILURE() << "cannot start " << commandLine;
        return result;
    }
    result.ended = WaitForSingleObject(process.hProcess, static_cast<DWORD>(kChildBoundMs)) == WAIT_OBJECT_0;
    if (!result.ended) {
        TerminateProcess(process.hProcess, 99);
        WaitForSingleObject(process.hProcess, INFINITE);
    }
    result.ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    DWORD code = 0;
    GetExitCodeProcess(process.hProcess, &code);
    result.exitCode = code;
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return result;
}
#else
ChildResult Spawn(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    ChildResult result;
    const auto start = Clock::now();
    pid_t pid = fork();
    if (pid == 0) {
        execv(argv[0], argv.data());
        _exit(127);
    }
    if (pid < 0) {
        ADD_FAILURE() << "cannot fork";
        return result;
    }
    int status = 0;
    for (;;) {
        pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid) {
            result.ended = true;
            break;
        }
        if (std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count() > kChildBoundMs) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            break;
        }
        usleep(10000);
    }
    result.ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
    return result;
}
#endif

class UnloadTest : public ::testing::TestWithParam<const char*> {
  protected:
    void SetUp() override {
        registry.Register("kelt", "KELT", "Velmora Systems Inc.", AdapterLibrary());
        registry.WriteIni("[VendorInformation]\nDebugLevel=1\n");
    }

    bool Threads() const { return std::string(GetParam()) == "threads"; }
    // QuarlexSim counts no calls: the close counts are the fake's.
    bool Sim() const { return std::string(GetParam()) == "sim"; }
    const char* AdapterLibrary() const { return Sim() ? QSIM_LIBRARY : FAKE_PASSTHRU_LIBRARY; }

    ChildResult Run(const char* which) {
        testenv::fs::path report = registry.WindowsDirectory() + "/report-" + which + ".txt";
        ChildResult result =
            Spawn({UNLOAD_CHILD, which, GetParam(), QUARLEX_LIBRARY_PATH, AdapterLibrary(), report.string()});
        result.report = ReadReport(report);
        return result;
    }

    // The child ended by itself, in time, and every step of it held.
    static void ExpectLivedOn(const ChildResult& child) {
        EXPECT_TRUE(child.ended) << "the child still ran after " << kChildBoundMs << " ms";
        EXPECT_EQ(child.exitCode, 0) << "the child failed or crashed";
        EXPECT_EQ(child.report.count("done"), 1u) << "the child did not reach its end";
        EXPECT_LT(Reported(child, "reload_unload_ms"), kUnloadBoundMs) << "the unload after the reload";
    }

    testenv::PrivateRegistry registry;
};

TEST_P(UnloadTest, DisconnectThenUnload) {
    ChildResult child = Run("disconnect");
    ExpectLivedOn(child);
    EXPECT_LT(Reported(child, "unload_ms"), kUnloadBoundMs);
    if (!Sim()) {
        EXPECT_EQ(Reported(child, "closes"), 2) << "one device closed per load of the driver";
    }
}

TEST_P(UnloadTest, UnloadWithTheClientConnected) {
    ChildResult child = Run("unload");
    ExpectLivedOn(child);
    EXPECT_LT(Reported(child, "unload_ms"), kUnloadBoundMs) << "the unload hangs on the adapter's close";
    if (Sim()) return;
    if (!Threads()) {
        EXPECT_EQ(Reported(child, "closes_at_unload"), 1) << "the unload itself closes the device";
    }
    EXPECT_EQ(Reported(child, "closes"), 2) << "one device closed per load of the driver";
}

TEST_P(UnloadTest, ProcessEndsWithTheClientConnected) {
    ChildResult child = Run("exit");
    EXPECT_TRUE(child.ended);
    EXPECT_EQ(child.exitCode, 0) << "the process crashed as it ended";
    EXPECT_EQ(Reported(child, "exiting"), 1) << "the child did not get as far as its end";
    EXPECT_LT(child.ms, kExitBoundMs);

    ChildResult next = Run("reload");
    ExpectLivedOn(next);
}

// An adapter whose close hangs past the unload's wait. Windows only: there
// the unload stops waiting after a few seconds and the worker keeps the
// image; elsewhere the unload waits the driver's full minute for the close.
TEST_P(UnloadTest, UnloadWhileTheAdaptersCloseHangsThenLoadAgain) {
#if !defined(_WIN32)
    GTEST_SKIP() << "the unload waits a minute for a close that hangs";
#endif
    if (Sim()) GTEST_SKIP() << "QuarlexSim's close does not hang";
    ChildResult child = Run("hung");
    ExpectLivedOn(child);
    EXPECT_LT(Reported(child, "unload_ms"), kUnloadBoundMs) << "the unload waits for the hanging close";
    EXPECT_EQ(Reported(child, "mapped_after_unload"), 1) << "the worker's image went while it still ran";
    EXPECT_EQ(Reported(child, "failed_reads"), 0) << "the old worker's way out disturbed the new driver";
    EXPECT_EQ(Reported(child, "closes"), 2) << "the late close, and the one of the new driver";
}

// An application that loads the driver for each session: 200 loads, each
// connecting, reading, disconnecting and unloading, leave the process holding
// what it held after the first few. The fake adapter records every call it
// gets and QuarlexSim every frame of its bus, so the heap (and, for the fake,
// the mappings its growing record takes) is judged with QuarlexSim, within a
// bound that the simulator's record stays under and a leak of the driver's
// (a few hundred bytes a load) does not.
TEST_P(UnloadTest, TwoHundredLoadsLeaveNothingBehind) {
    if (Threads()) GTEST_SKIP() << "the fake's reader threads are its own; the plain and sim cases cover the driver's";
    ChildResult child = Run("cycles");
    EXPECT_TRUE(child.ended) << "the child still ran after " << kChildBoundMs << " ms";
    EXPECT_EQ(child.exitCode, 0) << "the child failed or crashed";
    ASSERT_EQ(child.report.count("done"), 1u) << "the child did not reach its end";
    struct Held {
        const char* what;
        long long slack;  // growth allowed over all the loads
        bool simOnly;
    };
    const Held held[] = {
#if defined(_WIN32)
        {"handles", 2, false},
        {"next_handle", 8, false},  // handle values go in steps of 4
#else
        {"descriptors", 1, false},
        {"mappings", 2, true},
        {"heap", 64 * 1024, true},
#endif
        {"threads", 0, false},
    };
    for (const Held& h : held) {
        if (h.simOnly && !Sim()) continue;
        long long before = Reported(child, ("before_" + std::string(h.what)).c_str());
        long long after = Reported(child, ("after_" + std::string(h.what)).c_str());
        ASSERT_NE(before, LLONG_MAX) << h.what << " was not counted";
        if (before == -1) continue;  // not counted in this build (mappings and heap under sanitizers)
        EXPECT_LE(after - before, h.slack) << h.what << " went from " << before << " to " << after << " over "
                                           << Reported(child, "cycles") << " loads";
    }
}

INSTANTIATE_TEST_SUITE_P(Adapters, UnloadTest, ::testing::Values("threads", "plain", "sim"));

}  // namespace
