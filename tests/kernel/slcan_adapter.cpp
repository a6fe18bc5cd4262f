#include "slcan_adapter.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <set>
#include <thread>

namespace kerneltest {

namespace {

constexpr char kPtsDirectory[] = "/dev/pts";
constexpr char kProgram[] = "/bin/slcanpty";
constexpr char kLog[] = "/tmp/slcanpty.log";
// slcanpty makes its pseudo-terminal at once; generous for an emulated machine.
constexpr int kStartWaitMs = 10000;
constexpr int kPauseMs = 20;

std::set<std::string> Terminals() {
    std::set<std::string> names;
    if (DIR* d = opendir(kPtsDirectory)) {
        while (dirent* e = readdir(d))
            if (e->d_name[0] >= '0' && e->d_name[0] <= '9') names.insert(e->d_name);
        closedir(d);
    }
    return names;
}

// slcanpty with its stdin at end of file (it stops when stdin becomes
// readable otherwise) and its output in the log.
pid_t Spawn(const std::string& iface) {
    pid_t pid = fork();
    if (pid != 0) return pid;
    int in = open("/dev/null", O_RDONLY);
    int out = open(kLog, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(in, 0);
    dup2(out, 1);
    dup2(out, 2);
    execl(kProgram, "slcanpty", "/dev/ptmx", iface.c_str(), static_cast<char*>(nullptr));
    _exit(127);
}

bool Readable(int fd, int timeoutMs) {
    pollfd p{fd, POLLIN, 0};
    return poll(&p, 1, timeoutMs) > 0;
}

}  // namespace

SlcanPtyAdapter::~SlcanPtyAdapter() {
    if (held_ >= 0) close(held_);
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
}

std::string SlcanPtyAdapter::Start(const std::string& iface) {
    std::set<std::string> before = Terminals();
    pid_ = Spawn(iface);
    if (pid_ < 0) return "fork failed";
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kStartWaitMs);
    while (std::chrono::steady_clock::now() < end) {
        if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
            pid_ = -1;
            return std::string("slcanpty ended at once (see ") + kLog + ")";
        }
        for (const std::string& name : Terminals()) {
            if (before.count(name)) continue;
            std::string path = std::string(kPtsDirectory) + "/" + name;
            // The slave opens once slcanpty has unlocked it.
            int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
            if (fd < 0) continue;
            held_ = fd;
            port_ = path;
            return "";
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(kPauseMs));
    }
    return "slcanpty made no pseudo-terminal within " + std::to_string(kStartWaitMs) + " ms";
}

std::string SlcanPtyAdapter::Command(const std::string& line, int timeoutMs) {
    std::string text = line + "\r";
    if (write(held_, text.data(), text.size()) != ssize_t(text.size())) return "";
    return Line(timeoutMs);
}

std::string SlcanPtyAdapter::Line(int timeoutMs) {
    std::string got;
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (got.empty() || (got.back() != '\r' && got.back() != '\a')) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0 || !Readable(held_, int(left.count()))) return "";
        char c = 0;
        if (read(held_, &c, 1) == 1) got += c;
    }
    return got;
}

}  // namespace kerneltest
