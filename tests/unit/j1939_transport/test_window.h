// A window that receives the driver's notifications in a test: a message-only
// window on Windows, the write end of a pipe elsewhere (the driver's POSIX
// window handles). Taken() returns what was posted so far.
#pragma once

#include <cstdint>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace tptest {

struct Posted {
    uint32_t Message;
    uint32_t WParam;
    uint32_t LParam;
    bool operator==(const Posted&) const = default;
};

class TestWindow {
public:
#if defined(_WIN32)
    TestWindow() { hwnd_ = CreateWindowExA(0, "STATIC", "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr); }
    ~TestWindow() { DestroyWindow(hwnd_); }
    uintptr_t Handle() const { return reinterpret_cast<uintptr_t>(hwnd_); }
    std::vector<Posted> Taken() {
        std::vector<Posted> out;
        MSG msg;
        while (PeekMessageA(&msg, hwnd_, 0, 0, PM_REMOVE))
            out.push_back({msg.message, static_cast<uint32_t>(msg.wParam), static_cast<uint32_t>(msg.lParam)});
        return out;
    }

private:
    HWND hwnd_;
#else
    TestWindow() {
        if (pipe(fds_) == 0) fcntl(fds_[0], F_SETFL, O_NONBLOCK);
    }
    ~TestWindow() {
        close(fds_[0]);
        close(fds_[1]);
    }
    uintptr_t Handle() const { return static_cast<uintptr_t>(fds_[1]); }
    std::vector<Posted> Taken() {
        std::vector<Posted> out;
        uint32_t record[3];
        while (read(fds_[0], record, sizeof record) == static_cast<ssize_t>(sizeof record))
            out.push_back({record[0], record[1], record[2]});
        return out;
    }

private:
    int fds_[2] = {-1, -1};
#endif
};

}  // namespace tptest
