// The driver's debug log written to a private file at level 2, for unit
// tests that check its lines; the log is switched off again afterwards.
#pragma once

#include <string>
#include <system_error>
#include <vector>

#include "driver/diag/debug_log.h"
#include "support/test_env.h"

namespace testenv {

class LogCapture {
  public:
    LogCapture() : dir_(MakeTempDir("log")), path_((dir_ / "log.txt").string()) {
        ResetDebugLog();
        SetLogPath(path_.c_str());
        SetDebugLevel(2);
    }
    ~LogCapture() {
        ResetDebugLog();
        SetDebugLevel(0);
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<std::string> Lines() const { return ReadLines(path_); }
    // A line that contains `text`, and how many do.
    bool Has(const std::string& text) const { return Contains(Lines(), text); }
    int Count(const std::string& text) const { return CountContaining(Lines(), text); }
    // Index of the first line that is exactly `line`, -1 when none is.
    int IndexOf(const std::string& line) const {
        auto lines = Lines();
        for (size_t i = 0; i < lines.size(); ++i)
            if (lines[i] == line) return static_cast<int>(i);
        return -1;
    }
    bool HasLine(const std::string& line) const { return IndexOf(line) >= 0; }

  private:
    fs::path dir_;
    std::string path_;
};

}  // namespace testenv
