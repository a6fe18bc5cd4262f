// A fresh driver per test with the fake J2534 library standing in for the
// adapter's, and the seams the tests steer the worker with: a handler's
// result set by the test, a gate a hook can hold the worker at, and wait
// limits shortened so that no test waits seconds for one to pass.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "driver/api/startup.h"
#include "driver/api/wait_limits.h"
#include "driver/api/worker.h"
#include "driver/connections/tables.h"
#include "driver/diag/errors.h"
#include "driver/requests/api_request.h"
#include "platform/platform.h"
#include "quarlex_rp1210.h"
#include "support/fake_passthru.h"
#include "support/private_registry.h"

// A short limit for the caller's wait, and the time a test allows for what
// must certainly happen (generous: the machine may be loaded).
constexpr uint32_t kShortWaitMs = 250;
constexpr uint32_t kCertainlyMs = 20000;

// A gate the worker (in a hook) or a test thread waits at until the test
// opens it.
class TestGate {
  public:
    TestGate() : sem_(plat::CreateSemaphoreObject(0, 1000)) {}
    ~TestGate() { plat::CloseSemaphoreObject(sem_); }
    void Open(int n = 1) { plat::ReleaseSemaphoreObject(sem_, n); }
    bool Pass(uint32_t limitMs = kCertainlyMs) {
        return plat::WaitSemaphoreObject(sem_, limitMs) == plat::WaitResult::Signaled;
    }

  private:
    plat::Semaphore sem_;
};

template <class Condition>
bool Eventually(Condition condition) {
    for (uint32_t waited = 0; waited < kCertainlyMs && !condition(); waited += 5) plat::SleepMs(5);
    return condition();
}

class WorkerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        registry.Register("a", "KELT", "Velmora Systems Inc.", "/opt/fake/kelt-j2534.so");
        registry.WriteIni(Ini());
        fake::Fake().Reset();
        fake::Fake().ActAsLibrary();
        DriverProcessAttach();
    }
    void TearDown() override {
        DriverProcessDetach();
        SetWorkerMessageHook(nullptr);
        SetHandlerOverride(nullptr);
        for (int i = 0; i < static_cast<int>(WaitLimit::Count); ++i) SetWaitLimitMs(static_cast<WaitLimit>(i), 0);
        fake::ReleaseHang();
        fake::FakePassThru::StopActingAsLibrary();
    }
    virtual std::string Ini() { return "[VendorInformation]\nDebugLevel=1\n"; }

    int16_t ConnectJ1939() { return RP1210_ClientConnect(0, 1, "J1939:Baud=250", 0, 0, 0); }

    static int ClientsInUse() {
        int n = 0;
        for (int i = 0; i < kMaxClients; ++i) n += ClientDeviceIndexShared(i) != -1 ? 1 : 0;
        return n;
    }

    std::vector<std::string> LogLines() {
        auto files = testenv::FilesStartingWith(registry.WindowsDirectory(), "DebugRP1210");
        return files.size() == 1 ? testenv::ReadLines(files[0]) : std::vector<std::string>{};
    }

    testenv::PrivateRegistry registry;
};
