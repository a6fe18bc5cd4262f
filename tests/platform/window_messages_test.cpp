// Registered message ids and posts to an application's window: a file
// descriptor on POSIX, a real (message-only) window under Wine and Windows.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/platform.h"
#include "support/bounded_wait.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace {

TEST(NamedMessages, SameNameSameIdOtherNameOtherId) {
    uint32_t a = plat::RegisterNamedMessage("QuarlexPlatformTest.MessageA");
    uint32_t b = plat::RegisterNamedMessage("QuarlexPlatformTest.MessageB");
    EXPECT_GE(a, 0xC000u);
    EXPECT_GE(b, 0xC000u);
    EXPECT_LE(a, 0xFFFFu);
    EXPECT_NE(a, b);
    EXPECT_EQ(plat::RegisterNamedMessage("QuarlexPlatformTest.MessageA"), a);
    EXPECT_EQ(plat::RegisterNamedMessage("quarlexplatformtest.messagea"), a);  // names ignore case
    EXPECT_EQ(plat::RegisterNamedMessage(""), 0u);
}

TEST(WindowPosts, NoWindowMeansNoPost) { EXPECT_FALSE(plat::PostToWindow(0, 0xC000, 1, 2)); }

#ifndef _WIN32

// Reads what is waiting on fd, or returns -1 when nothing comes within the
// bound: a post that wrote nothing fails the test instead of blocking it.
ssize_t ReadPosted(int fd, void* out, size_t size) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(testsupport::kHangBoundMs)) != 1) return -1;
    return read(fd, out, size);
}

class PipeWindow : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_EQ(pipe(fds_), 0); }
    void TearDown() override {
        for (int fd : fds_) {
            if (fd >= 0) close(fd);
        }
    }
    int fds_[2] = {-1, -1};
};

TEST_F(PipeWindow, EachPostIsOneRecordOfThreeWords) {
    ASSERT_TRUE(plat::PostToWindow(static_cast<uintptr_t>(fds_[1]), 0xC123, 0x11223344, 0xFFFFFFFF));
    ASSERT_TRUE(plat::PostToWindow(static_cast<uintptr_t>(fds_[1]), 0xC124, 0, 7));
    uint32_t record[6] = {};
    ASSERT_EQ(ReadPosted(fds_[0], record, sizeof record), static_cast<ssize_t>(sizeof record));
    EXPECT_EQ(record[0], 0xC123u);      // message id
    EXPECT_EQ(record[1], 0x11223344u);  // wParam
    EXPECT_EQ(record[2], 0xFFFFFFFFu);  // lParam
    EXPECT_EQ(record[3], 0xC124u);
    EXPECT_EQ(record[4], 0u);
    EXPECT_EQ(record[5], 7u);
}

// The write end stays blocking, as an application may leave it: a full pipe
// must drop the message rather than stop the caller.
TEST_F(PipeWindow, FullPipeDropsWithoutBlocking) {
    int posted = 0;
    while (plat::PostToWindow(static_cast<uintptr_t>(fds_[1]), 0xC000, static_cast<uint32_t>(posted), 0)) {
        ++posted;
        ASSERT_LT(posted, 1000000) << "the pipe never filled";
    }
    EXPECT_GT(posted, 0);
    // The records that went in are whole: the first one reads back intact.
    uint32_t record[3] = {};
    ASSERT_EQ(ReadPosted(fds_[0], record, sizeof record), static_cast<ssize_t>(sizeof record));
    EXPECT_EQ(record[0], 0xC000u);
    EXPECT_EQ(record[1], 0u);
}

TEST_F(PipeWindow, ClosedReaderFailsWithoutKillingTheProcess) {
    close(fds_[0]);
    fds_[0] = -1;
    EXPECT_FALSE(plat::PostToWindow(static_cast<uintptr_t>(fds_[1]), 0xC000, 1, 2));
}

TEST(SocketWindow, PostsReachASocketAndAClosedPeerFailsQuietly) {
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    ASSERT_TRUE(plat::PostToWindow(static_cast<uintptr_t>(pair[0]), 0xC001, 5, 6));
    uint32_t record[3] = {};
    ASSERT_EQ(ReadPosted(pair[1], record, sizeof record), static_cast<ssize_t>(sizeof record));
    EXPECT_EQ(record[0], 0xC001u);
    EXPECT_EQ(record[2], 6u);
    close(pair[1]);
    EXPECT_FALSE(plat::PostToWindow(static_cast<uintptr_t>(pair[0]), 0xC001, 5, 6));
    close(pair[0]);
}

TEST(DescriptorWindow, ClosedDescriptorFails) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    close(fds[0]);
    close(fds[1]);
    EXPECT_FALSE(plat::PostToWindow(static_cast<uintptr_t>(fds[1]), 0xC000, 1, 2));
}

#else

TEST(WindowPosts, MessageReachesAWindow) {
    HWND window = CreateWindowExA(0, "STATIC", "quarlex test", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    uint32_t id = plat::RegisterNamedMessage("QuarlexPlatformTest.Window");
    ASSERT_TRUE(plat::PostToWindow(reinterpret_cast<uintptr_t>(window), id, 0x1234, 0xFFFFFFFF));
    MSG msg{};
    ASSERT_TRUE(PeekMessageA(&msg, window, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, id);
    EXPECT_EQ(msg.wParam, 0x1234u);
    EXPECT_EQ(static_cast<uint32_t>(msg.lParam), 0xFFFFFFFFu);
    DestroyWindow(window);
}

#endif

}  // namespace
