// The blocking loops of RP1210_SendMessage, RP1210_ReadMessage,
// RP1210_SendCommand and RP1210_SendQueue: each cycle re-posts its poll,
// checks that the driver is still attached and (all but the send queue)
// that the client is still connected. The worker's answers are scripted
// through the handler seam.
#include "worker_fixture.h"

#include <thread>

#include "driver/connections/disconnect.h"
#include "driver/requests/dll_attached.h"
#include "support/bounded_wait.h"

namespace {

struct Loop {
    const char* name;
    uint32_t firstMessage;  // answered with firstResult, which starts the blocking
    int16_t firstResult;
    uint32_t pollMessage;
    int16_t pending;  // keeps the loop polling
    int16_t done;     // ends it
    int16_t (*call)();
    int16_t detached;    // the call's result when the driver detaches
    int16_t clientGone;  // ... when its client disconnects; 0: not checked per cycle
};

int16_t BlockingSend() {
    char message[6] = {6, 0, char(0xEF), 0, 1, 2};
    return RP1210_SendMessage(10, message, sizeof message, 0, 1);
}
int16_t BlockingRead() {
    char buffer[64];
    return RP1210_ReadMessage(10, buffer, sizeof buffer, 1);
}
int16_t BlockingCommand() {
    char protect[10] = {char(0x80), 1, 2, 3, 4, 5, 6, 7, 8, 0};  // address, NAME, mode 0: block till claim
    return RP1210_SendCommand(RP1210_Protect_J1939_Address, 10, protect, sizeof protect);
}
int16_t BlockingSendQueue() {
    static PASSTHRU_MSG msgs[2] = {};
    return RP1210_SendQueue(10, 2, msgs);
}

const Loop kLoops[] = {
    {"send", MSG_SEND, 0, MSG_SEND_POLL, ERR_MESSAGE_NOT_SENT, 0, BlockingSend, ERR_DLL_NOT_INITIALIZED,
     ERR_CLIENT_DISCONNECTED},
    {"read", MSG_READ, 0, MSG_READ, 0, 12, BlockingRead, -ERR_DLL_NOT_INITIALIZED, -ERR_CLIENT_DISCONNECTED},
    {"command", MSG_COMMAND, BLOCK_PENDING, MSG_COMMAND_POLL, BLOCK_PENDING, 0, BlockingCommand,
     ERR_DLL_NOT_INITIALIZED, ERR_CLIENT_DISCONNECTED},
    {"send queue", MSG_SEND_QUEUE, 0, MSG_SEND_QUEUE_POLL, ERR_MESSAGE_NOT_SENT, 0, BlockingSendQueue,
     ERR_DLL_NOT_INITIALIZED, 0},
};

// What the scripted worker does at which poll (counted from 1; 0: never).
struct Script {
    const Loop* loop = nullptr;
    std::atomic<int> polls{0};
    int doneAt = 0;
    int disconnectAt = 0;
    int endBlockAt = 0;  // clears the request's Block flag, as a handler's time-out does
    int holdAt = 0;
    TestGate reached;
    TestGate hold;
};
Script* Current = nullptr;

void EndBlock(uint32_t message, ApiRequest* req) {
    if (message == MSG_SEND_POLL) static_cast<SendRequest*>(req)->Block = 0;
    if (message == MSG_READ) static_cast<ReadRequest*>(req)->Block = 0;
}

bool Scripted(uint32_t message, ApiRequest* req, int16_t* result) {
    Script& s = *Current;
    if (message == s.loop->firstMessage && message != s.loop->pollMessage) {
        *result = s.loop->firstResult;
        return true;
    }
    if (message != s.loop->pollMessage) return false;
    int poll = ++s.polls;
    *result = poll == s.doneAt ? s.loop->done : s.loop->pending;
    if (poll == s.disconnectAt) {
        DisconnectRequest disconnect;
        disconnect.ClientID = 10;
        HandleDisconnect(&disconnect);
    }
    if (poll == s.endBlockAt) EndBlock(message, req);
    if (poll == s.holdAt) {
        s.reached.Open();
        s.hold.Pass();
    }
    return true;
}

class BlockingLoopTest : public WorkerTest {
  protected:
    void Run(const Loop& loop, Script& script) {
        script.loop = &loop;
        Current = &script;
        SetHandlerOverride(Scripted);
    }
};

TEST_F(BlockingLoopTest, PollsUntilTheWorkerReportsCompletion) {
    ASSERT_EQ(ConnectJ1939(), 10);
    for (const Loop& loop : kLoops) {
        SCOPED_TRACE(loop.name);
        Script script;
        script.doneAt = 7;  // past a pause on the client semaphore (every fifth cycle)
        Run(loop, script);
        EXPECT_EQ(loop.call(), loop.done);
        EXPECT_EQ(script.polls.load(), 7);
        SetHandlerOverride(nullptr);
    }
}

TEST_F(BlockingLoopTest, EndsWhenItsClientDisconnects) {
    for (const Loop& loop : kLoops) {
        if (loop.clientGone == 0) continue;
        SCOPED_TRACE(loop.name);
        ASSERT_EQ(ConnectJ1939(), 10);
        Script script;
        script.disconnectAt = 3;
        Run(loop, script);
        EXPECT_EQ(loop.call(), loop.clientGone);
        EXPECT_EQ(script.polls.load(), 3) << "no poll after the client has gone";
        SetHandlerOverride(nullptr);
    }
}

// Detach while the worker answers a poll: the call ends with the
// not-initialised code at its next cycle.
TEST_F(BlockingLoopTest, EndsWhenTheDriverDetaches) {
    for (const Loop& loop : kLoops) {
        SCOPED_TRACE(loop.name);
        ASSERT_EQ(ConnectJ1939(), 10);
        Script script;
        script.holdAt = 3;
        Run(loop, script);
        int16_t result = 0;
        std::thread caller([&] { result = loop.call(); });
        ASSERT_TRUE(script.reached.Pass());
        std::thread detach([] { DriverProcessDetach(); });
        EXPECT_TRUE(Eventually([] { return !IsDllAttached(); }));
        script.hold.Open();
        {
            testsupport::HangGuard guard(std::string(loop.name) + " to end after the detach, and the detach");
            caller.join();
            detach.join();
        }
        EXPECT_EQ(result, loop.detached);
        EXPECT_EQ(script.polls.load(), 3);
        SetHandlerOverride(nullptr);
        DriverProcessAttach();
    }
}

// The worker ends a blocking send or read by clearing the Block flag when
// the client's time-out has passed; a send queue stops polling by itself
// once its block limit has passed.
TEST_F(BlockingLoopTest, EndsWhenTheBlockTimesOut) {
    ASSERT_EQ(ConnectJ1939(), 10);
    SetWaitLimitMs(WaitLimit::SendQueueBlock, 30);
    struct Case {
        const Loop& loop;
        int endBlockAt;
        int16_t result;
    };
    const Case cases[] = {
        {kLoops[0], 2, ERR_MESSAGE_NOT_SENT},
        {kLoops[1], 2, 0},
        {kLoops[3], 0, ERR_MESSAGE_NOT_SENT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.loop.name);
        Script script;
        script.endBlockAt = c.endBlockAt;
        Run(c.loop, script);
        EXPECT_EQ(c.loop.call(), c.result);
        if (c.endBlockAt != 0) {
            EXPECT_EQ(script.polls.load(), c.endBlockAt);
        }
        EXPECT_GE(script.polls.load(), 1);
        SetHandlerOverride(nullptr);
    }
}

// The documented values themselves, not the driver's constants: a send queue
// polls for its loopback for one second, and only bit 0 of block-on-send asks
// for a blocking send.
constexpr uint32_t kDocumentedSendQueueBlockMs = 1000;

TEST_F(BlockingLoopTest, ASendQueueKeepsPollingForOneSecondByDefault) {
    EXPECT_EQ(WaitLimitMs(WaitLimit::SendQueueBlock), kDocumentedSendQueueBlockMs);
    ASSERT_EQ(ConnectJ1939(), 10);
    Script script;  // never done: every poll answers "not sent"
    Run(kLoops[3], script);
    const uint32_t start = plat::TickCount();
    EXPECT_EQ(kLoops[3].call(), ERR_MESSAGE_NOT_SENT);
    const uint32_t elapsed = plat::TickCount() - start;
    EXPECT_GE(elapsed, kDocumentedSendQueueBlockMs) << "gave up before the second had passed";
    // Generous against a loaded machine, yet well short of the client's 10 s block time-out.
    EXPECT_LT(elapsed, kDocumentedSendQueueBlockMs + 4000) << "kept polling long after the second";
    EXPECT_GT(script.polls.load(), 1);
}

struct BlockFlagSeen {
    std::atomic<int> sendBlock{-1};
    std::atomic<int> polls{0};
};
BlockFlagSeen* Seen = nullptr;

// Records the block flag the worker is given and ends any blocking at its
// first poll.
bool RecordBlockFlag(uint32_t message, ApiRequest* req, int16_t* result) {
    if (message == MSG_SEND) Seen->sendBlock = static_cast<SendRequest*>(req)->Block;
    if (message == MSG_SEND_POLL) ++Seen->polls;
    if (message != MSG_SEND && message != MSG_SEND_POLL) return false;
    *result = 0;
    return true;
}

TEST_F(BlockingLoopTest, OnlyBitZeroOfBlockOnSendBlocks) {
    ASSERT_EQ(ConnectJ1939(), 10);
    const struct {
        int16_t blockOnSend;
        int expectedBlock;
    } cases[] = {{0, 0}, {1, 1}, {2, 0}, {3, 1}, {0x100, 0}, {-1, 1}, {-2, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.blockOnSend);
        BlockFlagSeen seen;
        Seen = &seen;
        SetHandlerOverride(RecordBlockFlag);
        char message[6] = {6, 0, char(0xEF), 0, 1, 2};
        EXPECT_EQ(RP1210_SendMessage(10, message, sizeof message, 0, c.blockOnSend), 0);
        EXPECT_EQ(seen.sendBlock.load(), c.expectedBlock);
        EXPECT_EQ(seen.polls.load(), c.expectedBlock) << "a blocking send polls once here, a non-blocking one never";
        SetHandlerOverride(nullptr);
    }
}

}  // namespace
