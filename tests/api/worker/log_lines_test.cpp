// The lines the worker writes around each request, one case per kind of
// call; time stamps and the application's buffer addresses are matched as
// patterns.
#include "worker_fixture.h"

#include <cstdio>
#include <deque>
#include <mutex>
#include <regex>

namespace {

// Scripted answers: the next answer listed for a message replaces its
// handler; a message with none left runs its handler.
struct Answer {
    uint32_t message;
    int16_t result;
    bool endBlock;  // clear the request's Block flag, as a handler's time-out does
};
std::mutex ScriptLock;
std::deque<Answer> Script;

bool Scripted(uint32_t message, ApiRequest* req, int16_t* result) {
    std::lock_guard<std::mutex> guard(ScriptLock);
    for (auto it = Script.begin(); it != Script.end(); ++it) {
        if (it->message != message) continue;
        *result = it->result;
        if (it->endBlock && message == MSG_SEND_POLL) static_cast<SendRequest*>(req)->Block = 0;
        if (it->endBlock && message == MSG_READ) static_cast<ReadRequest*>(req)->Block = 0;
        Script.erase(it);
        return true;
    }
    return false;
}

char Buffer[16] = {1, 2, 3, 4, 5, 6};
SCONFIG Entry{DATA_RATE, 0};
SCONFIG_LIST List{1, &Entry};

std::string Hex(const void* p) {
    char text[32];
    std::snprintf(text, sizeof text, "%x", static_cast<unsigned>(reinterpret_cast<uintptr_t>(p)));
    return text;
}

const std::string T = R"(\d+\.\d{3}s)";

struct Case {
    const char* what;
    std::vector<Answer> answers;
    int16_t (*call)();
    int16_t result;
    std::vector<std::string> lines;   // patterns, each matching exactly one new line, in this order
    std::vector<std::string> absent;  // texts no new line contains
};

class LogLinesTest : public WorkerTest {
  protected:
    std::string Ini() override { return "[VendorInformation]\nDebugLevel=2\n"; }
};

TEST_F(LogLinesTest, EachRequestIsLoggedAroundItsHandler) {
    SetHandlerOverride(Scripted);
    const std::string buffer = Hex(Buffer);
    const Case cases[] = {
        {"connect",
         {},
         [] { return RP1210_ClientConnect(0, 1, "J1939:Baud=250", 0, 0, 0); },
         10,
         {">> " + T + " RP1210_ClientConnect HwndClient:0, DevID:1, Prot:J1939:Baud=250, SendBuf:0, RecBuf:0, 0",
          "   " + T + " RP1210_ClientConnect return 10"},
         {}},
        {"send",
         {{MSG_SEND, 0, false}},
         [] { return RP1210_SendMessage(10, Buffer, 6, 0, 0); },
         0,
         {">> " + T + " RP1210_SendMessage ClientID:10, " + buffer + ", MsgSize:6, Notify:0, Block:0",
          "   " + T + R"( RP1210_SendMessage \(10\) return 0)"},
         {"Block on"}},
        {"blocking send that times out",
         {{MSG_SEND, 0, false},
          {MSG_SEND_POLL, ERR_MESSAGE_NOT_SENT, false},
          {MSG_SEND_POLL, ERR_MESSAGE_NOT_SENT, true}},
         [] { return RP1210_SendMessage(10, Buffer, 6, 1, 1); },
         ERR_MESSAGE_NOT_SENT,
         {">> " + T + " RP1210_SendMessage ClientID:10, " + buffer + ", MsgSize:6, Notify:1, Block:1",
          R"(   Block on RP1210_SendMessage \(10\))",
          "   " + T + R"( RP1210_SendMessage \(10\) timed out, return 159)"},
         {"RP1210_SendMessage (10) return"}},
        {"read finding nothing",
         {{MSG_READ, 0, false}},
         [] { return RP1210_ReadMessage(10, Buffer, 16, 0); },
         0,
         {">> " + T + " RP1210_ReadMessage ClientID:10, " + buffer + ", MsgSize:16, Block:0"},
         {"RP1210_ReadMessage (10) return", "Block on"}},
        {"blocking read",
         {{MSG_READ, 0, false}, {MSG_READ, 7, false}},
         [] { return RP1210_ReadMessage(10, Buffer, 16, 1); },
         7,
         {">> " + T + " RP1210_ReadMessage ClientID:10, " + buffer + ", MsgSize:16, Block:1",
          R"(   Block on RP1210_ReadMessage \(10\))", "   " + T + R"( RP1210_ReadMessage \(10\) return 7)"},
         {}},
        {"command",
         {},
         [] { return RP1210_SendCommand(RP1210_Echo_Transmitted_Messages, 10, Buffer, 1); },
         0,
         {">> " + T + " RP1210_SendCommand Command:16, ClientID:10, " + buffer + ", BufSize:1",
          "   " + T + R"( RP1210_SendCommand \(10\) return 0)"},
         {}},
        {"blocking command",
         {{MSG_COMMAND, BLOCK_PENDING, false}, {MSG_COMMAND_POLL, BLOCK_PENDING, false}, {MSG_COMMAND_POLL, 0, false}},
         [] { return RP1210_SendCommand(RP1210_Protect_J1939_Address, 10, Buffer, 10); },
         0,
         {">> " + T + " RP1210_SendCommand Command:19, ClientID:10, " + buffer + ", BufSize:10",
          "   Block on RP1210_SendCommand", "   " + T + R"( RP1210_SendCommand \(10\) return 0)"},
         {"return 1234"}},
        {"hardware status",
         {},
         [] { return RP1210_GetHardwareStatus(10, Buffer, 16, 0); },
         0,
         {">> " + T + " RP1210_GetHardwareStatus 10, " + buffer + ", 16, 0"},
         {"GetHardwareStatus return"}},
        {"ioctl",
         {},
         [] { return RP1210_Ioctl(10, RP1210_IOCTL_GET_CONFIG, &List, nullptr); },
         0,
         {">> " + T + " RP1210_Ioctl ClientID:10, IoctlID: 1, pInout:0x" + Hex(&List) + ", pOutout:0x0",
          "   " + T + " RP1210_Ioctl return 0"},
         {}},
        {"send queue",
         {{MSG_SEND_QUEUE, ERR_INVALID_CLIENT_ID, false}},
         [] { return RP1210_SendQueue(10, 0, Buffer); },
         ERR_INVALID_CLIENT_ID,
         {">> " + T + " RP1210_SendQueue 10, 0, " + buffer, "   Send Queue return 129"},
         {}},
        {"disconnect",
         {},
         [] { return RP1210_ClientDisconnect(10); },
         0,
         {">> " + T + " RP1210_ClientDisconnect ClientID:10", "   " + T + " RP1210_ClientDisconnect return 0",
          "   " + T + " Disconnect Clean Msg Queue"},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        {
            std::lock_guard<std::mutex> guard(ScriptLock);
            Script.assign(c.answers.begin(), c.answers.end());
        }
        size_t before = LogLines().size();
        EXPECT_EQ(c.call(), c.result);
        EXPECT_TRUE(Script.empty()) << "every scripted answer was used";
        auto all = LogLines();
        std::vector<std::string> lines(all.begin() + static_cast<long>(std::min(before, all.size())), all.end());
        size_t next = 0;
        for (const std::string& pattern : c.lines) {
            int matches = 0;
            size_t at = lines.size();
            for (size_t i = 0; i < lines.size(); ++i) {
                if (std::regex_match(lines[i], std::regex(pattern))) {
                    ++matches;
                    at = i;
                }
            }
            EXPECT_EQ(matches, 1) << pattern;
            EXPECT_GE(at, next) << "out of order: " << pattern;
            next = at;
        }
        for (const std::string& text : c.absent) EXPECT_FALSE(testenv::Contains(lines, text)) << text;
    }
}

}  // namespace
