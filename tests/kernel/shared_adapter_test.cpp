// Two RP1210 applications on one CAN interface, as on a bench PC where a
// diagnostic tool and a logger both use the adapter: two processes, each with
// its own QUARLEX over QuarlexCan on vcan0 and two CAN clients of its own,
// and the kernel's raw socket as a third node. Every client receives every
// frame of the other application and every frame of the kernel's node, and
// the kernel's node receives every frame of both.
#include <gtest/gtest.h>

#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <iterator>
#include <set>
#include <string>

#include "can_peer.h"
#include "shared_adapter.h"

extern char** environ;

namespace {

using kerneltest::Bytes;
using kerneltest::kClientsPerApp;
using kerneltest::kFirstAppIds;
using kerneltest::kKernelIds;
using kerneltest::kSecondAppIds;
using kerneltest::kSharedWaitMs;

// The second application, started with pipes on its standard input and
// output; killed and reaped if the test ends before it does.
class SecondApp {
  public:
    SecondApp() {
        int in[2], out[2];
        if (pipe(in) != 0 || pipe(out) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_addclose(&actions, in[1]);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        std::string program = Program();
        char* argv[] = {program.data(), nullptr};
        if (posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv, environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(in[0]);
        close(out[1]);
        toChild_ = in[1];
        fromChild_ = out[0];
    }
    ~SecondApp() {
        if (toChild_ >= 0) close(toChild_);
        if (pid_ > 0 && !reaped_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (fromChild_ >= 0) close(fromChild_);
    }
    SecondApp(const SecondApp&) = delete;
    SecondApp& operator=(const SecondApp&) = delete;

    bool Started() const { return pid_ > 0; }
    // The next line it writes, within timeoutMs; "" when none comes.
    std::string Line(int timeoutMs) {
        std::string line;
        char c = 0;
        while (line.empty() || line.back() != '\n') {
            pollfd p{fromChild_, POLLIN, 0};
            if (poll(&p, 1, timeoutMs) <= 0 || read(fromChild_, &c, 1) != 1) return line;
            line += c;
        }
        line.pop_back();
        return line;
    }
    bool Tell(const std::string& line) {
        std::string text = line + "\n";
        return write(toChild_, text.data(), text.size()) == ssize_t(text.size());
    }
    // Its exit status, or -1.
    int Wait() {
        int status = 0;
        reaped_ = waitpid(pid_, &status, 0) == pid_;
        return reaped_ && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

  private:
    static std::string Program() {
        const char* path = std::getenv("QUARLEX_SHARED_APP");
        return path != nullptr && path[0] != '\0' ? path : "/opt/kernel_shared_app";
    }

    pid_t pid_ = -1;
    bool reaped_ = false;
    int toChild_ = -1;
    int fromChild_ = -1;
};

TEST(SharedAdapter, TwoApplicationsEachSeeTheOthersFramesAndEveryBusFrame) {
    SecondApp second;
    ASSERT_TRUE(second.Started()) << "the second application did not start";
    // Both applications have their clients passing every frame before anything is sent.
    ASSERT_EQ(second.Line(kSharedWaitMs), "ready");
    kerneltest::QuarlexApp app;
    ASSERT_EQ(app.Load(), "");
    std::vector<int16_t> clients;
    std::string error;
    ASSERT_TRUE(kerneltest::ConnectPassingClients(app, &clients, &error)) << error;
    kerneltest::RawPeer kernel(kerneltest::kSharedBus);
    ASSERT_GE(kernel.fd(), 0);

    ASSERT_TRUE(second.Tell("go"));
    ASSERT_TRUE(kerneltest::SendFromEach(app, clients, kFirstAppIds)) << app.ErrorText(-1);
    for (uint32_t id : kKernelIds) ASSERT_TRUE(kernel.Send({id, true, {0xC0, 0x55}}));

    std::set<uint32_t> wanted(std::begin(kSecondAppIds), std::end(kSecondAppIds));
    wanted.insert(std::begin(kKernelIds), std::end(kKernelIds));
    EXPECT_EQ(kerneltest::AwaitOnEach(app, clients, wanted), "") << app.Log();
    EXPECT_EQ(second.Line(2 * kSharedWaitMs), "seen");  // or what it missed
    EXPECT_EQ(second.Wait(), 0);

    // The kernel's node has every frame of both applications.
    std::set<uint32_t> fromApps(std::begin(kFirstAppIds), std::end(kFirstAppIds));
    fromApps.insert(std::begin(kSecondAppIds), std::end(kSecondAppIds));
    kerneltest::RawFrame frame;
    while (!fromApps.empty() && kernel.Receive(&frame, kSharedWaitMs)) fromApps.erase(frame.id);
    EXPECT_TRUE(fromApps.empty()) << "the kernel's node never received " << fromApps.size() << " frame(s)";
    for (int16_t client : clients) EXPECT_EQ(app.Disconnect(client), 0);
    static_assert(kClientsPerApp == std::size(kFirstAppIds));
}

}  // namespace
