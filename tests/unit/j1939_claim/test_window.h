// A window that records the messages posted to it: a pipe on POSIX, a
// message-only window under Windows and Wine.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace claimtest {

// Message id, wParam, lParam.
using Post = std::array<uint32_t, 3>;

class TestWindow {
public:
#ifdef _WIN32
    TestWindow() {
        window_ = CreateWindowExA(0, "STATIC", "quarlex claim test", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr,
                                  nullptr);
    }
    ~TestWindow() {
        if (window_ != nullptr) DestroyWindow(window_);
    }
    uintptr_t Handle() const { return reinterpret_cast<uintptr_t>(window_); }
    // The messages posted since the last call, in order.
    std::vector<Post> Take() {
        std::vector<Post> posts;
        MSG msg{};
        while (PeekMessageA(&msg, window_, 0, 0, PM_REMOVE)) {
            posts.push_back({msg.message, static_cast<uint32_t>(msg.wParam), static_cast<uint32_t>(msg.lParam)});
        }
        return posts;
    }

private:
    HWND window_ = nullptr;
#else
    TestWindow() {
        if (pipe(fds_) == 0) fcntl(fds_[0], F_SETFL, O_NONBLOCK);
    }
    ~TestWindow() {
        for (int fd : fds_)
            if (fd >= 0) close(fd);
    }
    uintptr_t Handle() const { return static_cast<uintptr_t>(fds_[1]); }
    std::vector<Post> Take() {
        std::vector<Post> posts;
        Post record;
        while (read(fds_[0], record.data(), sizeof record) == static_cast<ssize_t>(sizeof record)) {
            posts.push_back(record);
        }
        return posts;
    }

private:
    int fds_[2] = {-1, -1};
#endif
};

}  // namespace claimtest
