// Registered message ids and notifications to an application's "window",
// which on POSIX is a file descriptor (pipe or socket) that the application
// reads: each message is one record of three host-order uint32_t.
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/posix/thread_queue.h"

namespace plat {
namespace {

// Registered ids run from 0xC000 to 0xFFFF, as on Windows.
constexpr uint32_t kFirstNamedMessage = 0xC000;
constexpr uint32_t kLastNamedMessage = 0xFFFF;
// Windows keeps message names as atoms of at most 255 characters.
constexpr size_t kMaximumNameLength = 255;

struct NameTable {
    std::mutex lock;
    std::vector<std::string> names;  // index i holds id kFirstNamedMessage + i
};

// Made at first use and kept until the very end of an unload.
NameTable*& NameTableCell() {
    static NameTable* table = new NameTable;
    return table;
}
NameTable& Names() { return *NameTableCell(); }

bool EqualNoCase(const std::string& a, const char* b) { return strcasecmp(a.c_str(), b) == 0; }

// Serialises posts, so that the room poll() reports is still there when
// this process writes (a record of 12 bytes is written atomically).
std::mutex g_postLock;

// write() on a pipe whose reader has gone raises SIGPIPE; the signal is
// blocked for this thread around the write and a signal it caused is taken
// back, so the process never dies of a vanished reader.
ssize_t WriteWithoutSigpipe(int fd, const void* data, size_t size) {
    sigset_t pipeSignal;
    sigset_t previous;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    if (pthread_sigmask(SIG_BLOCK, &pipeSignal, &previous) != 0) return -1;
    sigset_t pending;
    sigpending(&pending);
    bool wasPending = sigismember(&pending, SIGPIPE) == 1;
    ssize_t written = write(fd, data, size);
    int error = errno;
    if (written < 0 && error == EPIPE && !wasPending) {
        timespec noWait{0, 0};
        sigtimedwait(&pipeSignal, nullptr, &noWait);
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    errno = error;
    return written;
}

}  // namespace

uint32_t RegisterNamedMessage(const char* name) {
    if (name == nullptr || name[0] == '\0' || std::strlen(name) > kMaximumNameLength) return 0;
    NameTable& table = Names();
    std::lock_guard<std::mutex> guard(table.lock);
    for (size_t i = 0; i < table.names.size(); ++i) {
        if (EqualNoCase(table.names[i], name)) return kFirstNamedMessage + static_cast<uint32_t>(i);
    }
    if (table.names.size() > kLastNamedMessage - kFirstNamedMessage) return 0;
    table.names.emplace_back(name);
    return kFirstNamedMessage + static_cast<uint32_t>(table.names.size() - 1);
}

bool PostToWindow(uintptr_t window, uint32_t message, uint32_t wParam, uint32_t lParam) {
    if (window == 0 || window > static_cast<uintptr_t>(INT_MAX)) return false;
    int fd = static_cast<int>(window);
    const uint32_t record[3] = {message, wParam, lParam};
    std::lock_guard<std::mutex> guard(g_postLock);
    // Never block: without room for the record now, the message is dropped.
    pollfd target{fd, POLLOUT, 0};
    if (poll(&target, 1, 0) != 1 || (target.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0 ||
        (target.revents & POLLOUT) == 0) {
        return false;
    }
    ssize_t written = send(fd, record, sizeof record, MSG_DONTWAIT | MSG_NOSIGNAL);
    if (written < 0 && errno == ENOTSOCK) written = WriteWithoutSigpipe(fd, record, sizeof record);
    return written == static_cast<ssize_t>(sizeof record);
}

void posix::FreeMessageNamesAtUnload() {
    NameTable*& table = NameTableCell();
    delete table;
    table = nullptr;
}

}  // namespace plat
