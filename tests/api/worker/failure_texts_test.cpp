// The hand-off and start-up failures as the application sees them through
// the exports: the code, the recorded text with the call's prefix, and the
// log line.
#include "worker_fixture.h"

#include <string>

#include "driver/api/handoff.h"

namespace {

enum class Failure { Semaphore, Post, Timeout };

std::atomic<uint32_t> HoldMessage{0};
TestGate* HoldGate = nullptr;
std::atomic<uint32_t> ArmAfter{0};  // a message whose answer arms the failure for the next cycle
std::atomic<Failure> Armed{Failure::Semaphore};

void Arm(Failure failure, uint32_t holdMessage) {
    if (failure == Failure::Semaphore) FailNextHandOffSemaphores(1);
    if (failure == Failure::Post) FailNextHandOffPosts(1);
    if (failure == Failure::Timeout) HoldMessage = holdMessage;
}

std::atomic<int> Held{0};

void HoldAtGate(uint32_t message) {
    if (message == HoldMessage.load() && message != 0) {
        HoldMessage = 0;
        HoldGate->Pass();
        ++Held;
    }
}

// The first answer of a blocking call starts the blocking and arms the
// failure for its first poll cycle.
bool StartBlocking(uint32_t message, ApiRequest*, int16_t* result) {
    if (message != ArmAfter.load()) return false;
    *result = message == MSG_COMMAND ? BLOCK_PENDING : 0;
    Arm(Armed.load(), message == MSG_COMMAND ? MSG_COMMAND_POLL : MSG_SEND_POLL);
    return true;
}

char Buffer[16] = {};
PASSTHRU_MSG Msgs[1] = {};
SCONFIG_LIST EmptyList{0, nullptr};

struct Export {
    const char* prefix;
    uint32_t message;   // the message whose hand-off fails
    uint32_t armAfter;  // blocking calls: the first message, answered to start blocking
    int16_t (*call)();
    bool logError;  // recorded with LOG_ERROR and the result negated
};

const Export kExports[] = {
    {"ClientConnect", MSG_CONNECT, 0, [] { return RP1210_ClientConnect(0, 1, "J1708", 0, 0, 0); }, false},
    {"ClientDisconnect", MSG_DISCONNECT, 0, [] { return RP1210_ClientDisconnect(10); }, false},
    {"SendMessage", MSG_SEND, 0, [] { return RP1210_SendMessage(10, Buffer, 6, 0, 0); }, false},
    {"SendMessage block", MSG_SEND_POLL, MSG_SEND, [] { return RP1210_SendMessage(10, Buffer, 6, 0, 1); }, false},
    {"ReadMessage", MSG_READ, 0, [] { return RP1210_ReadMessage(10, Buffer, 16, 0); }, true},
    {"SendCommand", MSG_COMMAND, 0, [] { return RP1210_SendCommand(RP1210_Echo_Transmitted_Messages, 10, Buffer, 1); },
     false},
    {"SendCommand block", MSG_COMMAND_POLL, MSG_COMMAND,
     [] { return RP1210_SendCommand(RP1210_Protect_J1939_Address, 10, Buffer, 10); }, false},
    {"GetHardwareStatus", MSG_HW_STATUS, 0, [] { return RP1210_GetHardwareStatus(10, Buffer, 16, 0); }, false},
    {"Ioctl", MSG_IOCTL, 0, [] { return RP1210_Ioctl(10, RP1210_IOCTL_GET_CONFIG, &EmptyList, nullptr); }, false},
    {"", MSG_SEND_QUEUE, 0, [] { return RP1210_SendQueue(10, 1, Msgs); }, false},
};

TEST_F(WorkerTest, HandOffFailuresCarryTheCallsPrefix) {
    ASSERT_EQ(ConnectJ1939(), 10);
    TestGate gate;
    HoldGate = &gate;
    SetWorkerMessageHook(HoldAtGate);
    SetHandlerOverride(StartBlocking);
    struct Kind {
        Failure failure;
        const char* text;
    };
    const Kind kinds[] = {{Failure::Semaphore, "Could not Create Semaphore"},
                          {Failure::Post, "Could not Post Thread Msg"},
                          {Failure::Timeout, "Timeout waiting for Thread"}};
    for (const Kind& kind : kinds) {
        SetWaitLimitMs(WaitLimit::Worker, kind.failure == Failure::Timeout ? kShortWaitMs : 0);
        for (const Export& e : kExports) {
            std::string text = std::string(e.prefix) + (e.prefix[0] != '\0' ? ": " : "") + kind.text;
            SCOPED_TRACE(text);
            ArmAfter = e.armAfter;
            Armed = kind.failure;
            if (e.armAfter == 0) Arm(kind.failure, e.message);
            Held = 0;
            int16_t result = e.call();
            if (kind.failure == Failure::Timeout) {
                gate.Open();
                ASSERT_TRUE(Eventually([] { return Held == 1; })) << "the worker goes on";
            }
            EXPECT_EQ(result, e.logError ? -ERR_HARDWARE_NOT_RESPONDING : ERR_HARDWARE_NOT_RESPONDING);
            EXPECT_EQ(ReadLastError().code, ERR_HARDWARE_NOT_RESPONDING);
            EXPECT_EQ(std::string(ReadLastError().text), text);
            std::string tag = e.logError ? "LOG_ERROR_Exp" : "RETURN_ERROR_Exp";
            EXPECT_TRUE(testenv::Contains(LogLines(), "  <Error: 142: '" + text + "' in " + tag));
            ClearLastError();
            ASSERT_EQ(ClientsInUse(), 1);
        }
    }
    FailNextHandOffSemaphores(0);
    FailNextHandOffPosts(0);
}

// A start-up that fails makes the call return ERR_DLL_NOT_INITIALIZED with
// its own text recorded, while the log shows the start-up's error; the next
// call starts over.
TEST_F(WorkerTest, StartupFailuresThroughTheExports) {
    SetWaitLimitMs(WaitLimit::InitPostPause, 1);
    struct Case {
        const char* text;
        int16_t code;
        void (*arm)();
    };
    const Case cases[] = {
        {"Could not create TASK.", ERR_DLL_NOT_INITIALIZED, [] { FailNextWorkerStart(); }},
        {"Could not Create Semaphore", ERR_HARDWARE_NOT_RESPONDING, [] { FailNextHandOffSemaphores(1); }},
        {"Post message INIT to tread failed", ERR_HARDWARE_NOT_RESPONDING, [] { FailNextHandOffPosts(1000); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        c.arm();
        EXPECT_EQ(RP1210_GetHardwareStatus(10, Buffer, 16, 0), ERR_DLL_NOT_INITIALIZED);
        EXPECT_STREQ(ReadLastError().text, "GetHardwareStatus: DLL did not initialize correctly.");
        EXPECT_TRUE(testenv::Contains(
            LogLines(), "  <Error: " + std::to_string(c.code) + ": '" + c.text + "' in RETURN_ERROR_Exp"));
        FailNextHandOffPosts(0);
    }
    EXPECT_EQ(ConnectJ1939(), 10) << "the next call starts the driver";
    EXPECT_TRUE(Eventually([] { return LiveWorkerCount() == 1; })) << "the abandoned workers have left";
}

}  // namespace
