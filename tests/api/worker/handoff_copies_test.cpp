// What crosses the hand-off: the worker works on copies in driver-owned
// storage, the application's buffers get the answer only when it came in
// time, and an adapter that hangs cannot hold a caller past its limit.
#include "worker_fixture.h"

#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

namespace {

// ---- A handler that answers late ----

TestGate* LateGate = nullptr;
TestGate* LateReached = nullptr;

// Holds the worker inside the read handler until the test opens the gate,
// then answers as a read of five bytes would.
bool LateRead(uint32_t message, ApiRequest* req, int16_t* result) {
    if (message != MSG_READ) return false;
    LateReached->Open();
    LateGate->Pass();
    std::memcpy(static_cast<ReadRequest*>(req)->fpchAPIMessage, "late!", 5);
    *result = 5;
    return true;
}

TEST_F(WorkerTest, GetHardwareStatusReturnsAtItsLimitWhenTheAdapterHangs) {
    ASSERT_EQ(ConnectJ1939(), 10);
    SetWaitLimitMs(WaitLimit::Worker, kShortWaitMs);
    fake::HangNext("PassThruIoctl");
    char status[16];
    std::memset(status, 0x77, sizeof status);

    EXPECT_EQ(RP1210_GetHardwareStatus(10, status, sizeof status, 0), ERR_HARDWARE_NOT_RESPONDING);
    EXPECT_STREQ(ReadLastError().text, "GetHardwareStatus: Timeout waiting for Thread");
    EXPECT_EQ(fake::HangsEntered(), 1);
    EXPECT_EQ(fake::HangsLeft(), 0) << "the call returned while the adapter still hangs";

    fake::ReleaseHang();
    ASSERT_TRUE(Eventually([] { return fake::HangsLeft() == 1; }));
    SetWaitLimitMs(WaitLimit::Worker, 0);
    char fresh[16] = {};
    EXPECT_EQ(RP1210_GetHardwareStatus(10, fresh, sizeof fresh, 0), 0);
    EXPECT_EQ(fresh[0], 0x05) << "an answer in time fills the block";
    for (char c : status) EXPECT_EQ(c, 0x77) << "the late answer never reached the application's block";
}

TEST_F(WorkerTest, LateReadAnswerIsDiscarded) {
    ASSERT_EQ(ConnectJ1939(), 10);
    SetWaitLimitMs(WaitLimit::Worker, kShortWaitMs);
    TestGate gate, reached;
    LateGate = &gate;
    LateReached = &reached;
    SetHandlerOverride(LateRead);
    auto buffer = std::make_unique<char[]>(8);
    std::memset(buffer.get(), '-', 8);

    EXPECT_EQ(RP1210_ReadMessage(10, buffer.get(), 8, 0), -ERR_HARDWARE_NOT_RESPONDING);
    EXPECT_STREQ(ReadLastError().text, "ReadMessage: Timeout waiting for Thread");
    ASSERT_TRUE(reached.Pass());
    buffer.reset();  // the application's buffer is gone before the worker answers
    gate.Open();

    char next[8] = "-------";
    gate.Open();  // the next read is answered at once
    SetWaitLimitMs(WaitLimit::Worker, 0);
    EXPECT_EQ(RP1210_ReadMessage(10, next, 8, 0), 5);
    EXPECT_EQ(std::string(next, 8), std::string("late!--\0", 8)) << "Result bytes only";
}

// ---- Inputs: the worker reads copies, never the application's memory ----

// What the worker read, handed to the test thread.
std::mutex SeenLock;
std::vector<unsigned char> Seen;
std::atomic<bool> SeenReady{false};
TestGate* SeenGate = nullptr;

void Keep(const void* bytes, size_t n) {
    auto* p = static_cast<const unsigned char*>(bytes);
    std::lock_guard<std::mutex> guard(SeenLock);
    Seen.assign(p, p + n);
    SeenReady = true;
}

// Waits until the caller has given up and its buffers are freed, then reads
// what the request carries.
bool ReadAfterTheCallerLeft(uint32_t message, ApiRequest* req, int16_t* result) {
    if (message == MSG_CONNECT || message == MSG_DISCONNECT || message == MSG_CLEAN_QUEUE) return false;
    SeenGate->Pass();
    switch (message) {
        case MSG_SEND: {
            auto* r = static_cast<SendRequest*>(req);
            Keep(r->fpchClientMessage, r->MessageSize);
            break;
        }
        case MSG_COMMAND: {
            auto* r = static_cast<CommandRequest*>(req);
            Keep(r->fpchClientCommand, r->MessageSize);
            break;
        }
        case MSG_SEND_QUEUE: {
            auto* r = static_cast<SendQueueRequest*>(req);
            auto* msgs = static_cast<PASSTHRU_MSG*>(r->fpMsgs);
            Keep(msgs[1].Data, msgs[1].DataSize);
            break;
        }
        case MSG_IOCTL: {
            auto* r = static_cast<IoctlRequest*>(req);
            if (r->IoctlID == RP1210_IOCTL_SET_CONFIG) {
                auto* list = static_cast<SCONFIG_LIST*>(r->pInput);
                Keep(list->ConfigPtr, list->NumOfParams * sizeof(SCONFIG));
            } else {
                auto* bytes = static_cast<SBYTE_ARRAY*>(r->pInput);
                Keep(bytes->BytePtr, bytes->NumOfBytes);
            }
            break;
        }
        default: break;
    }
    *result = 0;
    return true;
}

TEST_F(WorkerTest, TheWorkerReadsCopiesOfTheInputsMadeBeforePosting) {
    ASSERT_EQ(ConnectJ1939(), 10);
    SetWaitLimitMs(WaitLimit::Worker, kShortWaitMs);
    TestGate gate;
    SeenGate = &gate;
    SetHandlerOverride(ReadAfterTheCallerLeft);
    const std::vector<unsigned char> pattern = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66};
    struct Case {
        const char* what;
        int16_t (*call)(unsigned char* bytes);  // fills its input from bytes, calls, returns
        size_t inputSize;
    };
    const Case cases[] = {
        {"SendMessage", [](unsigned char* b) { return RP1210_SendMessage(10, reinterpret_cast<char*>(b), 6, 0, 0); },
         6},
        {"SendCommand",
         [](unsigned char* b) {
             return RP1210_SendCommand(RP1210_Set_Message_Filtering_For_J1939, 10, reinterpret_cast<char*>(b), 6);
         },
         6},
        {"SendQueue",
         [](unsigned char* b) {
             auto msgs = std::make_unique<PASSTHRU_MSG[]>(2);
             msgs[1].DataSize = 6;
             std::memcpy(msgs[1].Data, b, 6);
             std::memset(b, 0, 6);
             int16_t rc = RP1210_SendQueue(10, 2, msgs.get());
             std::memset(msgs.get(), 0xEE, 2 * sizeof(PASSTHRU_MSG));
             return rc;
         },
         6},
        {"Ioctl SET_CONFIG",
         [](unsigned char* b) {
             auto entries = std::make_unique<SCONFIG[]>(1);
             std::memcpy(&entries[0], b, 6);
             std::memset(b, 0, 6);
             SCONFIG_LIST list{1, entries.get()};
             int16_t rc = RP1210_Ioctl(10, RP1210_IOCTL_SET_CONFIG, &list, nullptr);
             std::memset(entries.get(), 0xEE, sizeof(SCONFIG));
             return rc;
         },
         6},
        {"Ioctl FAST_INIT",
         [](unsigned char* b) {
             SBYTE_ARRAY input{6, b};
             return RP1210_Ioctl(10, RP1210_IOCTL_FAST_INIT, &input, nullptr);
         },
         6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto bytes = std::make_unique<unsigned char[]>(c.inputSize);
        std::memcpy(bytes.get(), pattern.data(), pattern.size());
        SeenReady = false;
        EXPECT_EQ(c.call(bytes.get()), ERR_HARDWARE_NOT_RESPONDING);
        std::memset(bytes.get(), 0xEE, c.inputSize);  // the application reuses its memory...
        bytes.reset();                                // ...or frees it
        gate.Open();
        ASSERT_TRUE(Eventually([] { return SeenReady.load(); }));
        std::lock_guard<std::mutex> guard(SeenLock);
        ASSERT_GE(Seen.size(), pattern.size());
        EXPECT_EQ(std::vector<unsigned char>(Seen.begin(), Seen.begin() + 6), pattern);
    }
}

// ---- Outputs: back into the application's structures in time ----

bool AnswerOutputs(uint32_t message, ApiRequest* req, int16_t* result) {
    *result = 0;
    switch (message) {
        case MSG_IOCTL: {
            auto* r = static_cast<IoctlRequest*>(req);
            if (r->IoctlID == RP1210_IOCTL_GET_CONFIG) {
                auto* list = static_cast<SCONFIG_LIST*>(r->pInput);
                for (uint32_t i = 0; i < list->NumOfParams; ++i) list->ConfigPtr[i].Value = 1000 + i;
            } else {
                auto* out = static_cast<SBYTE_ARRAY*>(r->pOutput);
                *result = static_cast<int16_t>(out->NumOfBytes);  // the capacity offered
                out->BytePtr[0] = 0xAB;
                out->BytePtr[1] = 0xCD;
                out->NumOfBytes = 2;
            }
            return true;
        }
        case MSG_COMMAND: {
            auto* r = static_cast<CommandRequest*>(req);
            r->fpchClientCommand[1] = 9;  // a broadcast command's result byte
            return true;
        }
        case MSG_SEND_QUEUE: {
            auto* r = static_cast<SendQueueRequest*>(req);
            static_cast<PASSTHRU_MSG*>(r->fpMsgs)[0].ProtocolID = CAN;
            r->MessagesSent = 1;
            *result = ERR_INVALID_CLIENT_ID;  // ends the call without polling
            return true;
        }
        default: return false;
    }
}

TEST_F(WorkerTest, AnswersInTimeReachTheApplicationsStructures) {
    ASSERT_EQ(ConnectJ1939(), 10);
    SetHandlerOverride(AnswerOutputs);

    SCONFIG entries[2] = {{DATA_RATE, 0}, {LOOPBACK, 0}};
    SCONFIG_LIST list{2, entries};
    EXPECT_EQ(RP1210_Ioctl(10, RP1210_IOCTL_GET_CONFIG, &list, nullptr), 0);
    EXPECT_EQ(list.ConfigPtr, entries);
    EXPECT_EQ(entries[0].Parameter, uint32_t{DATA_RATE});
    EXPECT_EQ(entries[0].Value, 1000u);
    EXPECT_EQ(entries[1].Value, 1001u);

    unsigned char address = 0x33;
    SBYTE_ARRAY input{1, &address};
    std::vector<unsigned char> keys(100000, 0);
    SBYTE_ARRAY output{static_cast<uint32_t>(keys.size()), keys.data()};
    EXPECT_EQ(RP1210_Ioctl(10, RP1210_IOCTL_FIVE_BAUD_INIT, &input, &output), int16_t(kIoctlMaxBytes))
        << "a larger capacity is offered cut to the largest array";
    EXPECT_EQ(output.NumOfBytes, 2u);
    EXPECT_EQ(output.BytePtr, keys.data());
    EXPECT_EQ(keys[0], 0xAB);
    EXPECT_EQ(keys[1], 0xCD);
    EXPECT_EQ(keys[2], 0);

    struct Command {
        int16_t number;
        char expectedByte1;
    };
    for (const Command& c :
         {Command{RP1210_Set_Broadcast_For_J1939, 9}, Command{RP1210_Echo_Transmitted_Messages, 0}}) {
        SCOPED_TRACE(c.number);
        char buffer[4] = {1, 0, 0, 0};
        EXPECT_EQ(RP1210_SendCommand(c.number, 10, buffer, sizeof buffer), 0);
        EXPECT_EQ(buffer[1], c.expectedByte1) << "only the commands that write their buffer get it back";
    }

    PASSTHRU_MSG msgs[2] = {};
    EXPECT_EQ(RP1210_SendQueue(10, 2, msgs), ERR_INVALID_CLIENT_ID);
    EXPECT_EQ(msgs[0].ProtocolID, uint32_t{CAN}) << "the records are rewritten in place";
}

}  // namespace
