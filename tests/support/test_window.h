// A window that receives the driver's notifications, as an application's
// window does: on POSIX a pipe whose write end is the window handle, on
// Windows a real (message-only) window of its own class, pumped by the
// test's thread. Taken() returns what was posted so far; Take() waits, within
// a bound, for the next notification.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <ostream>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#else
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>
#endif

namespace testenv {

// One posted notification: the message id and its two parameters.
struct Posted {
    uint32_t message;
    uint32_t wParam;
    uint32_t lParam;
    bool operator==(const Posted&) const = default;
};

// How a failed check prints one (GoogleTest finds it by its argument).
inline void PrintTo(const Posted& p, std::ostream* os) {
    *os << "{0x" << std::hex << p.message << std::dec << ", " << p.wParam << ", " << p.lParam << "}";
}

class TestWindow {
  public:
    TestWindow() {
#if defined(_WIN32)
        WNDCLASSA cls{};
        cls.lpfnWndProc = Procedure;
        cls.hInstance = GetModuleHandleA(nullptr);
        cls.lpszClassName = "QuarlexTestWindow";
        RegisterClassA(&cls);  // a second registration fails harmlessly
        // A message-only window: it needs no display, which the test machine lacks.
        window_ = CreateWindowExA(0, cls.lpszClassName, "quarlex test", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                  cls.hInstance, nullptr);
        SetWindowLongPtrA(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
#else
        if (pipe(fds_) == 0) fcntl(fds_[0], F_SETFL, O_NONBLOCK);
#endif
    }
    ~TestWindow() {
#if defined(_WIN32)
        if (window_ != nullptr) DestroyWindow(window_);
#else
        for (int fd : fds_) {
            if (fd >= 0) close(fd);
        }
#endif
    }
    TestWindow(const TestWindow&) = delete;
    TestWindow& operator=(const TestWindow&) = delete;

    bool Valid() const {
#if defined(_WIN32)
        return window_ != nullptr;
#else
        return fds_[1] >= 0;
#endif
    }
    uintptr_t Handle() const {
#if defined(_WIN32)
        return reinterpret_cast<uintptr_t>(window_);
#else
        return static_cast<uintptr_t>(fds_[1]);
#endif
    }

    // The notifications posted so far, in order, without waiting.
    std::vector<Posted> Taken() {
        Pump();
        std::vector<Posted> out(received_.begin(), received_.end());
        received_.clear();
        return out;
    }

    // The next notification, waiting at most timeoutMs for it.
    std::optional<Posted> Take(uint32_t timeoutMs) {
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            Pump();
            if (!received_.empty()) {
                Posted n = received_.front();
                received_.pop_front();
                return n;
            }
            if (std::chrono::steady_clock::now() >= end) return std::nullopt;
            Wait();
        }
    }

  private:
#if defined(_WIN32)
    static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
        auto* self = reinterpret_cast<TestWindow*>(GetWindowLongPtrA(window, GWLP_USERDATA));
        if (self != nullptr && message >= 0xC000 && message <= 0xFFFF) {
            self->received_.push_back(Posted{message, static_cast<uint32_t>(wParam), static_cast<uint32_t>(lParam)});
            return 0;
        }
        return DefWindowProcA(window, message, wParam, lParam);
    }
    void Pump() {
        MSG msg;
        while (PeekMessageA(&msg, window_, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
    }
    void Wait() { MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT); }
    HWND window_ = nullptr;
#else
    void Pump() {
        uint32_t record[3];
        while (read(fds_[0], record, sizeof record) == static_cast<ssize_t>(sizeof record))
            received_.push_back(Posted{record[0], record[1], record[2]});
    }
    void Wait() {
        pollfd p{fds_[0], POLLIN, 0};
        poll(&p, 1, 10);
    }
    int fds_[2] = {-1, -1};
#endif
    std::deque<Posted> received_;
};

}  // namespace testenv
