#include "j2534/serial/tests/fake_adapter.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

namespace qsim::test {

namespace {

constexpr int kPollMs = 5;

void WriteAll(int fd, const std::string& bytes) {
    size_t done = 0;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (done < bytes.size() && std::chrono::steady_clock::now() < deadline) {
        ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += size_t(n);
        } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
            return;
        } else {
            pollfd p{fd, POLLOUT, 0};
            poll(&p, 1, kPollMs);
        }
    }
}

int Listen(uint16_t port, uint16_t* bound) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd, 4) != 0) std::abort();
    socklen_t size = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &size);
    *bound = ntohs(a.sin_port);
    return fd;
}

}  // namespace

FakeAdapter::FakeAdapter(FakeDialect dialect, FakeTransport transport) : transport_(transport), dialect_(dialect) {
    char pattern[] = "/tmp/qs-XXXXXX";  // short: the texts of the errors name it
    if (mkdtemp(pattern) == nullptr) std::abort();
    dir_ = pattern;
    if (transport_ == FakeTransport::Pty) {
        port_ = dir_ + "/tty";
        OpenPty();
    } else {
        uint16_t bound = 0;
        listener_ = Listen(0, &bound);
        port_ = "127.0.0.1:" + std::to_string(bound);
    }
    thread_ = std::thread(&FakeAdapter::Run, this);
}

FakeAdapter::~FakeAdapter() {
    {
        std::lock_guard<std::mutex> hold(lock_);
        stop_ = true;
    }
    thread_.join();
    for (int fd : {fd_, keepOpen_, listener_})
        if (fd >= 0) close(fd);
    unlink(port_.c_str());
    rmdir(dir_.c_str());
}

// A new pty; the link names its host end.
void FakeAdapter::OpenPty() {
    int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) std::abort();
    std::string host = ptsname(master);
    keepOpen_ = open(host.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    termios t{};
    tcgetattr(keepOpen_, &t);
    cfmakeraw(&t);
    tcsetattr(keepOpen_, TCSANOW, &t);
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
    std::string next = port_ + ".next";
    unlink(next.c_str());
    if (symlink(host.c_str(), next.c_str()) != 0 || rename(next.c_str(), port_.c_str()) != 0) std::abort();
    fd_ = master;
}

void FakeAdapter::Run() {
    for (;;) {
        int fd, listener;
        {
            std::lock_guard<std::mutex> hold(lock_);
            if (stop_) return;
            fd = stopReading_ ? -1 : fd_;
            listener = plugged_ && fd_ < 0 ? listener_ : -1;
        }
        if (listener >= 0) {
            pollfd p{listener, POLLIN, 0};
            if (poll(&p, 1, kPollMs) == 1) {
                int accepted = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
                std::lock_guard<std::mutex> hold(lock_);
                if (plugged_ && fd_ < 0) {
                    fd_ = accepted;
                    partial_.clear();
                } else if (accepted >= 0) {
                    close(accepted);
                }
            }
            continue;
        }
        if (fd < 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(kPollMs));
            continue;
        }
        Serve(fd);
    }
}

void FakeAdapter::Serve(int fd) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, kPollMs) != 1) return;
    char buffer[512];
    ssize_t n = read(fd, buffer, sizeof buffer);
    std::lock_guard<std::mutex> hold(lock_);
    if (fd != fd_) return;  // unplugged meanwhile
    if (n == 0 && transport_ == FakeTransport::Tcp) {
        close(fd_);  // the host closed its end
        fd_ = -1;
        return;
    }
    std::string answers;
    for (ssize_t i = 0; i < n; ++i) {
        if (buffer[i] != '\r') {
            partial_ += buffer[i];
            continue;
        }
        std::string line;
        line.swap(partial_);
        if (line.empty()) continue;
        lines_.push_back(line);
        answers += AnswerTo(line);
    }
    if (!answers.empty()) WriteAll(fd_, answers);
    if (n > 0) changed_.notify_all();
}

// The answer of the dialect to one line (lock held).
std::string FakeAdapter::AnswerTo(const std::string& line) {
    if (dialect_ == FakeDialect::Mute) return "";
    if (dialect_ == FakeDialect::Canable)
        return line[0] == 'V' || line[0] == 'v' ? "4c6e4ac https://github.com/normaldotcom/canable-fw.git\r" : "";
    bool lawicel = dialect_ == FakeDialect::Lawicel;
    const std::string ok = "\r", refused = "\a";
    switch (line[0]) {
        case 'V': return "V1013\r";
        case 'v': return lawicel ? "v1013\r" : "v1014\r";
        case 'N': return lawicel ? "NA123\r" : "N4242\r";
        case 'F': {
            if (lawicel && !open_) return refused;
            char text[8];
            std::snprintf(text, sizeof text, "F%02X\r", statusFlags_);
            statusFlags_ = 0;
            return text;
        }
        case 'O': open_ = true; return ok;
        case 'L':
            if (!lawicel) return refused;
            open_ = true;
            return ok;
        case 'C': {
            bool was = open_;
            open_ = false;
            return lawicel && !was ? refused : ok;
        }
        case 'S':
        case 'Z':
        case 'M':
        case 'm': return ok;
        case 't':
        case 'r':
        case 'T':
        case 'R':
            if (refuseFrames_ || !open_) return refused;
            if (!lawicel) return ok;
            return line[0] == 't' || line[0] == 'r' ? "z\r" : "Z\r";
        default: return refused;
    }
}

void FakeAdapter::Send(const std::string& bytes) {
    std::lock_guard<std::mutex> hold(lock_);
    if (fd_ >= 0) WriteAll(fd_, bytes);
}

std::vector<std::string> FakeAdapter::Lines() {
    std::lock_guard<std::mutex> hold(lock_);
    return lines_;
}

size_t FakeAdapter::CountLines(const std::string& prefix) {
    std::lock_guard<std::mutex> hold(lock_);
    return CountLinesHeld(prefix);
}

size_t FakeAdapter::CountLinesHeld(const std::string& prefix) {
    size_t count = 0;
    for (const std::string& line : lines_)
        if (line.rfind(prefix, 0) == 0) ++count;
    return count;
}

bool FakeAdapter::AwaitLines(const std::string& prefix, size_t count, uint32_t timeoutMs) {
    std::unique_lock<std::mutex> hold(lock_);
    return changed_.wait_for(hold, std::chrono::milliseconds(timeoutMs),
                             [&] { return CountLinesHeld(prefix) >= count; });
}

void FakeAdapter::ClearLines() {
    std::lock_guard<std::mutex> hold(lock_);
    lines_.clear();
}

void FakeAdapter::RefuseFrames(bool refuse) {
    std::lock_guard<std::mutex> hold(lock_);
    refuseFrames_ = refuse;
}

void FakeAdapter::SetStatusFlags(uint8_t flags) {
    std::lock_guard<std::mutex> hold(lock_);
    statusFlags_ = flags;
}

void FakeAdapter::StopReading(bool stop) {
    std::lock_guard<std::mutex> hold(lock_);
    stopReading_ = stop;
}

void FakeAdapter::SetDialect(FakeDialect dialect) {
    std::lock_guard<std::mutex> hold(lock_);
    dialect_ = dialect;
}

void FakeAdapter::Unplug() {
    std::lock_guard<std::mutex> hold(lock_);
    plugged_ = false;
    open_ = false;
    for (int* fd : {&fd_, &keepOpen_, &listener_}) {
        if (*fd >= 0) close(*fd);
        *fd = -1;
    }
    partial_.clear();
}

void FakeAdapter::Plug() {
    std::lock_guard<std::mutex> hold(lock_);
    if (plugged_) return;
    plugged_ = true;
    if (transport_ == FakeTransport::Pty) {
        OpenPty();
    } else {
        uint16_t bound = 0;
        listener_ = Listen(uint16_t(std::stoi(port_.substr(port_.rfind(':') + 1))), &bound);
    }
}

}  // namespace qsim::test
