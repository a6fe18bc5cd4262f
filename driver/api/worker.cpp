#include "driver/api/worker.h"

#include <atomic>

#include "driver/api/handoff.h"
#include "driver/api/startup.h"
#include "driver/api/tick_schedule.h"
#include "driver/commands/commands.h"
#include "driver/connections/connect.h"
#include "driver/connections/disconnect.h"
#include "driver/connections/tables.h"
#include "driver/diag/debug_log.h"
#include "driver/diag/hardware_status.h"
#include "driver/j1939/j1939.h"
#include "driver/requests/api_request.h"
#include "driver/requests/tick_period.h"
#include "driver/requests/worker_assert.h"
#include "driver/traffic/traffic.h"
#include "platform/platform.h"
#include "quarlex_rp1210.h"

namespace {

std::atomic<uint32_t> CurrentGeneration{0};
std::atomic<WorkerMessageHook> MessageHook{nullptr};
std::atomic<int> LiveWorkers{0};
std::atomic<HandlerOverride> Override{nullptr};

// What one worker thread keeps for itself, on its own stack: a worker that a
// start-up or an unload gave up on may still run beside the current one.
// (Not thread_local: on Windows that would give each worker a record of the
// threads runtime linked into the DLL, which a worker leaving after the
// unload never gives back.)
struct Worker {
    uint32_t generation = 0;
    uintptr_t tickTimerId = 0;
    bool busy = false;
    TickSchedule schedule;
};

bool IsCurrentWorker(const Worker& self) {
    return CurrentGeneration.load(std::memory_order_acquire) == self.generation;
}

void StopTick(Worker& self) {
    if (self.tickTimerId != 0) plat::StopThreadTimer(self.tickTimerId);
    self.tickTimerId = 0;
}

// The worker's loop takes its timer's message itself (OnTick), with its own
// state at hand: the platform's dispatch of it does nothing, so that a J2534
// library that runs a message loop of its own inside a call never runs the
// tick there.
void TimerDispatched(uintptr_t, uint32_t, uintptr_t, uint32_t) {}

// The platform timer only wakes an idle worker for the next tick: at every
// tick it is started afresh to fall due one period later (a periodic timer
// keeps its own phase, and its message would come just before a period since
// the tick has passed). When a new timer cannot be had the running one stays.
void ArmTickTimer(Worker& self, uint32_t delayMs) {
    uintptr_t next = plat::StartThreadTimer(delayMs, TimerDispatched);
    if (next == 0) return;
    plat::StopThreadTimer(self.tickTimerId);
    self.tickTimerId = next;
}

// The tick, when a period has passed since the last one: between any two
// messages, whatever the queue holds. A timer message waits for an empty
// queue, and polling applications keep the queue busy.
bool RunTickIfDue(Worker& self) {
    if (self.tickTimerId == 0 || self.busy || !IsCurrentWorker(self)) return false;
    if (!TakeDueTick(self.schedule)) return false;
    AssertOnWorker();
    ArmTickTimer(self, kTickPeriodMs);
    PollAllConnections();
    TickJ1939();
    return true;
}

// The timer's message. One that comes before the tick is due (a timer that
// fires early, or the message of a timer just replaced) waits for the rest.
void OnTick(Worker& self) {
    if (self.tickTimerId == 0 || self.busy || !IsCurrentWorker(self)) return;
    if (!RunTickIfDue(self)) ArmTickTimer(self, MsUntilTickDue(self.schedule));
}

// Only the driver's own request ids carry a hand-off in lParam; any other
// message (the unused id between MSG_IOCTL and MSG_CLEAN_QUEUE included) goes
// straight to the dispatch.
bool CarriesHandOff(const plat::ThreadMessage& msg) {
    switch (msg.message) {
        case MSG_CONNECT:
        case MSG_DISCONNECT:
        case MSG_SEND:
        case MSG_READ:
        case MSG_COMMAND:
        case MSG_HW_STATUS:
        case MSG_SEND_POLL:
        case MSG_COMMAND_POLL:
        case MSG_SEND_QUEUE:
        case MSG_SEND_QUEUE_POLL:
        case MSG_INIT:
        case MSG_IOCTL:
        case MSG_CLEAN_QUEUE: return true;
        case MSG_EXIT: return msg.lParam != 0;
        default: return false;
    }
}

// ---- Request messages: log, run the handler, store the result ----

// The handler's result, or the one a test has set for this message.
template <class Handler>
int16_t Run(uint32_t message, ApiRequest* req, Handler handler) {
    int16_t result = 0;
    if (HandlerOverride hook = Override.load()) {
        if (hook(message, req, &result)) return result;
    }
    return handler();
}

const void* Logged(uintptr_t address) { return reinterpret_cast<const void*>(address); }

void RunConnect(ConnectRequest* r) {
    DebugLog(1, ">> %0.3fs RP1210_ClientConnect HwndClient:%d, DevID:%d, Prot:%s, SendBuf:%d, RecBuf:%d, %d",
             ElapsedSeconds(), static_cast<int>(r->HwndClient), r->DeviceID, r->fpchProtocol, r->TxBufferSize,
             r->RcvBufferSize, r->IsAppPacketizing);
    r->Result = Run(MSG_CONNECT, r, [r] { return HandleConnect(r); });
    DebugLog(1, "   %0.3fs RP1210_ClientConnect return %d", ElapsedSeconds(), r->Result);
}

void RunDisconnect(DisconnectRequest* r) {
    DebugLog(1, ">> %0.3fs RP1210_ClientDisconnect ClientID:%d", ElapsedSeconds(), r->ClientID);
    r->Result = Run(MSG_DISCONNECT, r, [r] { return HandleDisconnect(r); });
    DebugLog(1, "   %0.3fs RP1210_ClientDisconnect return %d", ElapsedSeconds(), r->Result);
}

void RunSend(SendRequest* r) {
    DebugLog(1, ">> %0.3fs RP1210_SendMessage ClientID:%d, %x, MsgSize:%d, Notify:%d, Block:%d", ElapsedSeconds(),
             r->ClientID, LogAddress(Logged(r->CallerMessage)), r->MessageSize, r->NotifyStatusOnTx, r->Block);
    r->Result = Run(MSG_SEND, r, [r] { return HandleSend(r, WorkerThreadId()); });
    if (r->Block == 0 || r->Result != 0) {
        DebugLog(1, "   %0.3fs RP1210_SendMessage (%d) return %d", ElapsedSeconds(), r->ClientID, r->Result);
    }
}

void RunSendPoll(SendRequest* r) {
    if (r->PollCount == 0) DebugLog(1, "   Block on RP1210_SendMessage (%d)", r->ClientID);
    PollAllForClient();
    r->Result = Run(MSG_SEND_POLL, r, [r] { return HandleSendPoll(r); });
    if (r->Result != ERR_MESSAGE_NOT_SENT) {
        DebugLog(1, "   %0.3fs RP1210_SendMessage (%d) return %d", ElapsedSeconds(), r->ClientID, r->Result);
    } else if (r->Block == 0) {
        DebugLog(1, "   %0.3fs RP1210_SendMessage (%d) timed out, return %d", ElapsedSeconds(), r->ClientID, r->Result);
    }
}

void RunRead(ReadRequest* r) {
    if (r->PollCount == 0) {
        DebugLog(1, ">> %0.3fs RP1210_ReadMessage ClientID:%d, %x, MsgSize:%d, Block:%d", ElapsedSeconds(), r->ClientID,
                 LogAddress(Logged(r->CallerMessage)), r->BufferSize, r->Block);
        if (r->Block != 0) DebugLog(2, "   Block on RP1210_ReadMessage (%d)", r->ClientID);
    }
    r->Result = Run(MSG_READ, r, [r] { return HandleRead(r); });
    if (r->Result != 0) {
        DebugLog(1, "   %0.3fs RP1210_ReadMessage (%d) return %d", ElapsedSeconds(), r->ClientID, r->Result);
    }
}

void RunCommand(CommandRequest* r) {
    DebugLog(1, ">> %0.3fs RP1210_SendCommand Command:%d, ClientID:%d, %x, BufSize:%d", ElapsedSeconds(),
             r->CommandNumber, r->ClientID, LogAddress(Logged(r->CallerCommand)), r->MessageSize);
    DumpCommandBytes(r->fpchClientCommand, r->MessageSize);
    r->Result = Run(MSG_COMMAND, r, [r] { return HandleCommand(r); });
    if (r->Result != BLOCK_PENDING) {
        DebugLog(1, "   %0.3fs RP1210_SendCommand (%d) return %d", ElapsedSeconds(), r->ClientID, r->Result);
    }
}

void RunCommandPoll(CommandRequest* r) {
    r->Result = Run(MSG_COMMAND_POLL, r, [r] { return HandleCommandPoll(r); });
    if (r->Result != BLOCK_PENDING) {
        DebugLog(1, "   %0.3fs RP1210_SendCommand (%d) return %d", ElapsedSeconds(), r->ClientID, r->Result);
    }
}

void RunHardwareStatus(HwStatusRequest* r) {
    DebugLog(1, ">> %0.3fs RP1210_GetHardwareStatus %d, %x, %d, %d", ElapsedSeconds(), r->ClientID,
             LogAddress(Logged(r->CallerInfo)), r->InfoSize, r->BlockOnRequest);
    r->Result = Run(MSG_HW_STATUS, r, [r] { return HandleHardwareStatus(r); });
}

void RunIoctl(IoctlRequest* r) {
    DebugLog(1, ">> %0.3fs RP1210_Ioctl ClientID:%d, IoctlID: %d, pInout:0x%x, pOutout:0x%x", ElapsedSeconds(),
             r->ClientID, r->IoctlID, LogAddress(Logged(r->CallerInput)), LogAddress(Logged(r->CallerOutput)));
    r->Result = Run(MSG_IOCTL, r, [r] { return HandleIoctl(r); });
    DebugLog(1, "   %0.3fs RP1210_Ioctl return %d", ElapsedSeconds(), r->Result);
}

void RunSendQueue(SendQueueRequest* r) {
    r->Result = Run(MSG_SEND_QUEUE, r, [r] { return HandleSendQueue(r); });
}

void RunSendQueuePoll(SendQueueRequest* r) {
    PollAllForClient();
    r->Result = Run(MSG_SEND_QUEUE_POLL, r, [r] { return HandleSendQueuePoll(r); });
}

// The start-up thread writes the lines of the handshake after its version
// line, so that the log always begins with the version.
void StartTick(Worker& self, InitRequest* r) {
    if (self.tickTimerId == 0) {
        self.tickTimerId = plat::StartThreadTimer(kTickPeriodMs, TimerDispatched);
        r->TimerStarted = self.tickTimerId != 0;
        StartTickSchedule(self.schedule);
    }
}

// Every request message carries its record; the drain has none.
void RunRequest(Worker& self, uint32_t message, ApiRequest* req) {
    if (message == MSG_CLEAN_QUEUE) {
        DebugLog(1, "   %0.3fs Disconnect Clean Msg Queue", ElapsedSeconds());
        return;
    }
    if (req == nullptr) return;
    switch (message) {
        case MSG_CONNECT: RunConnect(static_cast<ConnectRequest*>(req)); break;
        case MSG_DISCONNECT: RunDisconnect(static_cast<DisconnectRequest*>(req)); break;
        case MSG_SEND: RunSend(static_cast<SendRequest*>(req)); break;
        case MSG_READ: RunRead(static_cast<ReadRequest*>(req)); break;
        case MSG_COMMAND: RunCommand(static_cast<CommandRequest*>(req)); break;
        case MSG_HW_STATUS: RunHardwareStatus(static_cast<HwStatusRequest*>(req)); break;
        case MSG_SEND_POLL: RunSendPoll(static_cast<SendRequest*>(req)); break;
        case MSG_COMMAND_POLL: RunCommandPoll(static_cast<CommandRequest*>(req)); break;
        case MSG_SEND_QUEUE: RunSendQueue(static_cast<SendQueueRequest*>(req)); break;
        case MSG_SEND_QUEUE_POLL: RunSendQueuePoll(static_cast<SendQueueRequest*>(req)); break;
        case MSG_IOCTL: RunIoctl(static_cast<IoctlRequest*>(req)); break;
        case MSG_INIT: StartTick(self, static_cast<InitRequest*>(req)); break;
        default: break;
    }
}

void HandleMessage(Worker& self, const plat::ThreadMessage& msg) {
    AssertOnWorker();
    if (msg.message == MSG_TX_NOTIFY) {
        if (msg.wParam < static_cast<uintptr_t>(kMaxClients)) {
            NotifyClient(static_cast<int>(msg.wParam), ERR_TXMESSAGE_STATUS, static_cast<uint32_t>(msg.lParam));
        }
        return;
    }
    if (!CarriesHandOff(msg)) return;
    // Only the driver's own posted records are taken; any other lParam is
    // passed over.
    HandOff* handOff = ClaimHandOff(msg.message, msg.lParam);
    if (handOff == nullptr) return;
    RunRequest(self, msg.message, HandOffRequest(handOff));
    FinishHandOff(handOff);
}

// ---- Shutdown ----

void FreeClients() {
    for (int i = 0; i < kMaxClients; ++i) {
        ClientRecord& client = ClientData[i];
        if (client.DeviceIndex != -1 && client.Queue != nullptr) FreeRxQueue(client.Queue);
        PublishClientDeviceIndex(i, -1);
        client.ConnectIndex = -1;
        client.Queue = nullptr;
        client.HwndClient = 0;
        client.RxMessageId = 0;
        client.ErrorMessageId = 0;
        // Closed without a release; a blocked call may be pausing on it.
        RetireClientSemaphore(i);
    }
}

void ShutdownCleanUp(const Worker& self) {
    AssertOnWorker();
    FreeClients();
    for (int c = 0; c < kMaxConnections; ++c) {
        ConnectData[c].ChannelID = -1;
        ConnectData[c].InUse = false;
        ConnectData[c].PassAllFilterID = -1;
        ResetAddressSlots(c);
    }
    for (int d = 0; d < kMaxDevices; ++d) {
        if (DeviceData[d].RP1210DeviceID == -1) continue;
        CloseDeviceAtShutdown(d);
        // Detach stops waiting for a close that hangs: a worker that comes
        // back from it late leaves the tables to whoever owns them now.
        if (!IsCurrentWorker(self)) return;
        DeviceData[d].J2534DeviceID = -1;
        PublishDeviceId(d, -1);
    }
}

// The clean-up of MSG_EXIT; gives the detach's hand-off to answer.
HandOff* HandleExit(Worker& self, const plat::ThreadMessage& msg) {
    StopTick(self);
    HandOff* handOff = msg.lParam != 0 ? ClaimHandOff(MSG_EXIT, msg.lParam) : nullptr;
    ShutdownCleanUp(self);
    if (IsCurrentWorker(self)) SetTableOwner(0);
    return handOff;
}

// A worker whose start-up was given up: it touches nothing and takes no
// request. Its one request, the start-up's MSG_INIT, was withdrawn when the
// start-up stopped waiting; nothing else is ever posted to it.
void LeaveAbandoned(Worker& self) { StopTick(self); }

}  // namespace

uint32_t NewWorkerGeneration() { return CurrentGeneration.fetch_add(1) + 1; }
void AbandonWorkerGeneration() { CurrentGeneration.fetch_add(1); }
void SetWorkerMessageHook(WorkerMessageHook hook) { MessageHook.store(hook); }
void SetHandlerOverride(HandlerOverride hook) { Override.store(hook); }
int LiveWorkerCount() { return LiveWorkers.load(); }

namespace {

uint32_t RunWorker(void* param) {
    Worker self;
    self.generation = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(param));
    // The queue exists before the generation is checked, so a start-up that
    // gives up either finds the queue for its exit message or is seen here.
    plat::EnsureMessageQueue();
    if (!IsCurrentWorker(self)) return 0;
    SetTableOwner(plat::CurrentThreadId());
    for (;;) {
        plat::ThreadMessage msg{};
        if (plat::GetThreadMessage(&msg) <= 0) return 0;
        self.busy = true;
        if (WorkerMessageHook hook = MessageHook.load()) hook(msg.message);
        if (!IsCurrentWorker(self)) {
            LeaveAbandoned(self);
            return 0;
        }
        if (msg.message == MSG_EXIT) {
            HandOff* handOff = HandleExit(self, msg);
            self.busy = false;
            plat::DispatchThreadMessage(&msg);
            LiveWorkers.fetch_sub(1);
            // Detach may unload the library as soon as it has this answer.
            if (handOff != nullptr) AnswerExitHandOff(handOff);
            return 1;
        }
        HandleMessage(self, msg);
        self.busy = false;
        if (msg.message == plat::kTimerMessage) OnTick(self);
        plat::DispatchThreadMessage(&msg);
        RunTickIfDue(self);
    }
}

}  // namespace

uint32_t WorkerMain(void* param) {
    LiveWorkers.fetch_add(1);
    uint32_t result = RunWorker(param);
    if (result != 1) LiveWorkers.fetch_sub(1);  // after MSG_EXIT it has already left
    return result;
}
