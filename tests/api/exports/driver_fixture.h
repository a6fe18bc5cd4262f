// A fresh driver per test: a private Windows directory, the driver INI file
// the test asks for, and the same attach and detach that the library's load
// and unload run.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver/api/worker.h"
#include "platform/platform.h"
#include "quarlex_rp1210.h"
#include "support/test_env.h"

class DriverTest : public ::testing::Test {
  protected:
    void SetUp() override {
        windir = testenv::MakeTempDir("windir");
        testenv::SetEnv("windir", windir.string());
    }

    void TearDown() override {
        if (attached) plat_detach();
        SetWorkerMessageHook(nullptr);
    }

    void WriteIni(const std::string& text) { testenv::WriteFile(windir / "QUARLEX.INI", text); }

    void Attach(const std::string& ini = "") {
        if (!ini.empty()) WriteIni(ini);
        DriverProcessAttach();
        attached = true;
    }

    void plat_detach() {
        DriverProcessDetach();
        attached = false;
    }

    std::vector<testenv::fs::path> LogFiles() { return testenv::FilesStartingWith(windir, "DebugRP1210"); }

    std::vector<std::string> LogLines() {
        auto files = LogFiles();
        if (files.size() != 1) return {};
        return testenv::ReadLines(files[0]);
    }

    static std::string LoggingIni(int level) {
        return "[VendorInformation]\nDebugLevel=" + std::to_string(level) + "\n";
    }

    testenv::fs::path windir;
    bool attached = false;
};
