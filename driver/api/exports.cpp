// The twelve RP1210 exports: the checks made on the caller's thread, the
// hand-off to the worker and the blocking loops.
#include "quarlex_rp1210.h"

#include "driver/api/api_request.h"
#include "driver/api/handoff.h"
#include "driver/api/startup.h"
#include "driver/api/ioctl_precheck.h"
#include "driver/api/transfer.h"
#include "driver/connections/tables.h"
#include "driver/diag/caller_calls.h"
#include "driver/diag/debug_log.h"
#include "driver/diag/errors.h"
#include "platform/platform.h"

namespace {

constexpr uint32_t kClientPauseMs = 10;
constexpr int kPauseEveryCycles = 5;
constexpr uint32_t kSendQueueBlockMs = 1000;

int ClientIndexOf(int16_t clientId) { return clientId - kFirstClientId; }

// Waits briefly on the client's semaphore, which its disconnect signals, so
// that a blocked call ends early when its client goes away.
void PauseOnClient(int16_t clientId) { PauseOnClientSemaphore(ClientIndexOf(clientId), kClientPauseMs); }

bool PausesThisCycle(int32_t pollCount) { return pollCount != 0 && pollCount % kPauseEveryCycles == 0; }

// Commands that take no buffer.
bool CommandTakesNoBuffer(int16_t command) { return command < 4 || command == 17 || command == 29 || command == 35; }

int16_t BlockOnSend(SendRequest& req) {
    req.BlockStart = plat::TickCount();
    do {
        plat::YieldThread();
        if (!IsDllAttached()) return 128;
        if (int16_t rc = TEST_CLIENTID(req.ClientID)) return rc;
        if (PausesThisCycle(req.PollCount) && ClientSemaphoreShared(ClientIndexOf(req.ClientID)) != nullptr) {
            PauseOnClient(req.ClientID);
            if (!IsDllAttached()) return 128;
            if (int16_t rc = TEST_CLIENTID(req.ClientID)) return rc;
        }
        if (int16_t rc = Transfer(MSG_SEND_POLL, &req, "SendMessage block", kWorkerWaitMs)) return rc;
        ++req.PollCount;
    } while (req.Block != 0 && req.Result == 159);
    return req.Result;
}

int16_t ReadCycles(ReadRequest& req) {
    while (IsDllAttached()) {
        if (int16_t rc = TEST_CLIENTID(req.ClientID)) return -rc;
        if (PausesThisCycle(req.PollCount) && ClientSemaphoreShared(ClientIndexOf(req.ClientID)) != nullptr) {
            PauseOnClient(req.ClientID);
        } else {
            plat::YieldThread();
        }
        if (!IsDllAttached()) return -128;
        if (int16_t rc = TEST_CLIENTID(req.ClientID)) return -rc;
        if (Transfer(MSG_READ, &req, "ReadMessage", kWorkerWaitMs, TransferReport::LogError) != 0) return -142;
        ++req.PollCount;
        if (req.Block == 0 || req.Result != 0) return req.Result;
    }
    return -128;
}

// The first post of a command: the driver may be detached between the
// creation of the semaphore and the post, and again before the wait.
int16_t PostCommand(CommandRequest& req) {
    HandOff* handOff = BeginHandOff();
    if (handOff == nullptr) return RETURN_ERROR(142, "SendCommand: Could not Create Semaphore");
    if (!IsDllAttached()) {
        EndHandOff(handOff);
        return 128;
    }
    if (!PostHandOff(handOff, WorkerThreadId(), MSG_COMMAND, &req)) {
        EndHandOff(handOff);
        return RETURN_ERROR(142, "SendCommand: Could not Post Thread Msg");
    }
    if (!IsDllAttached()) {
        // The record lives in this frame: take it back from the worker (or
        // let a running handler finish) before returning.
        if (WaitHandOff(handOff, 0)) EndHandOff(handOff);
        return 128;
    }
    if (!WaitHandOff(handOff, kWorkerWaitMs)) return RETURN_ERROR(142, "SendCommand: Timeout waiting for Thread");
    EndHandOff(handOff);
    return 0;
}

int16_t BlockOnCommand(CommandRequest& req) {
    DebugLog(2, "   Block on RP1210_SendCommand");
    req.BlockStart = plat::TickCount();
    do {
        plat::YieldThread();
        if (!IsDllAttached()) return 128;
        PauseOnClient(req.ClientID);
        if (!IsDllAttached()) return 128;
        if (int16_t rc = TEST_CLIENTID(req.ClientID)) return rc;
        if (int16_t rc = Transfer(MSG_COMMAND_POLL, &req, "SendCommand block", kWorkerWaitMs)) return rc;
    } while (req.Result == BLOCK_PENDING);
    return req.Result;
}

int16_t CheckIoctlPointers(int32_t ioctlId, void* pInput, void* pOutput) {
    bool needsInput = ioctlId == 1 || ioctlId == 2 || ioctlId == 4 || ioctlId == 6;
    if (needsInput) {
        if (int16_t rc = CHECK_IOCTL_POINTER(pInput, "pInput")) return rc;
    }
    if (ioctlId == 4) {
        if (int16_t rc = CHECK_IOCTL_POINTER(pOutput, "pOutput")) return rc;
    }
    return 0;
}

int16_t PollSendQueue(SendQueueRequest& req) {
    DebugLog(2, "   Block on RP1210_SendQueue");
    uint32_t blockStart = plat::TickCount();
    uint32_t pollTime = blockStart;
    do {
        plat::YieldThread();
        if (!IsDllAttached()) return 128;
        pollTime = plat::TickCount();
        if (int16_t rc = Transfer(MSG_SEND_QUEUE_POLL, &req, "", kWorkerWaitMs)) return rc;
    } while (req.Result == 159 && pollTime - blockStart <= kSendQueueBlockMs);
    return req.Result;
}

}  // namespace

extern "C" {

int16_t RP1210_API RP1210_ClientConnect(RP1210_HWND hwndClient, int16_t nDeviceID, const char* fpchProtocol,
                                        int32_t lTxBufferSize, int32_t lRcvBufferSize,
                                        int16_t nIsAppPacketizingIncomingMsgs) {
    if (int16_t rc = Gate("ClientConnect")) return rc;
    if (int16_t rc = CHECK_POINTER(fpchProtocol, "fpchProtocol")) return rc;
    ConnectRequest req;
    req.HwndClient = (uintptr_t)hwndClient;
    req.DeviceID = nDeviceID;
    req.fpchProtocol = fpchProtocol;
    req.TxBufferSize = lTxBufferSize;
    req.RcvBufferSize = lRcvBufferSize;
    req.IsAppPacketizing = nIsAppPacketizingIncomingMsgs;
    uint32_t waitMs = CountOpenDevices() == 0 ? kFirstConnectWaitMs : kWorkerWaitMs;
    if (int16_t rc = Transfer(MSG_CONNECT, &req, "ClientConnect", waitMs)) return rc;
    return req.Result;
}

int16_t RP1210_API RP1210_ClientDisconnect(int16_t nClientID) {
    if (int16_t rc = Gate("ClientDisconnect")) return rc;
    if (int16_t rc = TEST_CLIENTID(nClientID)) return rc;
    DisconnectRequest req;
    req.ClientID = nClientID;
    if (int16_t rc = Transfer(MSG_DISCONNECT, &req, "ClientDisconnect", kWorkerWaitMs)) return rc;
    if (!IsDllAttached()) return 128;
    // Drain: returns once everything queued before it (the departing
    // client's notifications, say) has been handled.
    if (HandOff* drain = BeginHandOff()) {
        if (!PostHandOff(drain, WorkerThreadId(), MSG_CLEAN_QUEUE, nullptr) || WaitHandOff(drain, kWorkerWaitMs)) {
            EndHandOff(drain);
        }
    }
    return req.Result;
}

int16_t RP1210_API RP1210_SendMessage(int16_t nClientID, char* fpchClientMessage, int16_t nMessageSize,
                                      int16_t nNotifyStatusOnTx, int16_t nBlockOnSend) {
    if (int16_t rc = Gate("SendMessage")) return rc;
    if (int16_t rc = CHECK_POINTER(fpchClientMessage, "fpchClientMessage")) return rc;
    if (int16_t rc = TEST_CLIENTID(nClientID)) return rc;
    SendRequest req;
    req.ClientID = nClientID;
    req.fpchClientMessage = fpchClientMessage;
    req.MessageSize = nMessageSize;
    req.NotifyStatusOnTx = nNotifyStatusOnTx;
    req.Block = static_cast<int16_t>(nBlockOnSend & 1);
    if (int16_t rc = Transfer(MSG_SEND, &req, "SendMessage", kWorkerWaitMs)) return rc;
    if (req.Block == 0 || req.Result != 0) return req.Result;
    return BlockOnSend(req);
}

int16_t RP1210_API RP1210_ReadMessage(int16_t nClientID, char* fpchAPIMessage, int16_t nBufferSize,
                                      int16_t nBlockOnRead) {
    if (!IsDllAttached() || EnsureInitialized() != 0) return -128;
    if (fpchAPIMessage == nullptr) {
        LOG_ERROR(208, "ReadMessage: Pointer %s is NULL", "fpchAPIMessage");
        return -208;
    }
    if (int16_t rc = TEST_CLIENTID(nClientID)) return -rc;
    ReadRequest req;
    req.ClientID = nClientID;
    req.fpchAPIMessage = fpchAPIMessage;
    req.BufferSize = nBufferSize;
    req.Block = nBlockOnRead;
    req.CallStart = plat::TickCount();
    return ReadCycles(req);
}

int16_t RP1210_API RP1210_SendCommand(int16_t nCommandNumber, int16_t nClientID, char* fpchClientCommand,
                                      int16_t nMessageSize) {
    if (int16_t rc = Gate("SendCommand")) return rc;
    if (!CommandTakesNoBuffer(nCommandNumber)) {
        if (int16_t rc = CHECK_POINTER(fpchClientCommand, "fpchClientCommand")) return rc;
    }
    if (int16_t rc = TEST_CLIENTID(nClientID)) return rc;
    CommandRequest req;
    req.CommandNumber = nCommandNumber;
    req.ClientID = nClientID;
    req.fpchClientCommand = fpchClientCommand;
    req.MessageSize = nMessageSize;
    if (int16_t rc = PostCommand(req)) return rc;
    if (req.Result != BLOCK_PENDING) return req.Result;
    return BlockOnCommand(req);
}

void RP1210_API RP1210_ReadVersion(char* fpchDLLMajorVersion, char* fpchDLLMinorVersion, char* fpchAPIMajorVersion,
                                   char* fpchAPIMinorVersion) {
    ReadVersionOnCaller(fpchDLLMajorVersion, fpchDLLMinorVersion, fpchAPIMajorVersion, fpchAPIMinorVersion);
}

int16_t RP1210_API RP1210_ReadDetailedVersion(int16_t nClientID, char* fpchAPIVersionInfo, char* fpchDLLVersionInfo,
                                              char* fpchFWVersionInfo) {
    return ReadDetailedVersionOnCaller(nClientID, fpchAPIVersionInfo, fpchDLLVersionInfo, fpchFWVersionInfo);
}

int16_t RP1210_API RP1210_GetErrorMsg(int16_t ErrorCode, char* fpchDescription) {
    return GetErrorMsgOnCaller(ErrorCode, fpchDescription);
}

int16_t RP1210_API RP1210_GetHardwareStatus(int16_t nClientID, char* fpchClientInfo, int16_t nInfoSize,
                                            int16_t nBlockOnRequest) {
    if (int16_t rc = Gate("GetHardwareStatus")) return rc;
    if (int16_t rc = CHECK_POINTER(fpchClientInfo, "fpchClientInfo")) return rc;
    if (int16_t rc = TEST_CLIENTID(nClientID)) return rc;
    HwStatusRequest req;
    req.ClientID = nClientID;
    req.fpchClientInfo = fpchClientInfo;
    req.InfoSize = nInfoSize;
    req.BlockOnRequest = nBlockOnRequest;
    if (int16_t rc = Transfer(MSG_HW_STATUS, &req, "GetHardwareStatus", kWorkerWaitMs)) return rc;
    return req.Result;
}

int16_t RP1210_API RP1210_GetLastErrorMsg(int16_t ErrorCode, int* psub_error_code, char* fpchDescription,
                                          int16_t nClientID) {
    return GetLastErrorMsgOnCaller(ErrorCode, psub_error_code, fpchDescription, nClientID);
}

int16_t RP1210_API RP1210_Ioctl(int16_t nClientID, int32_t nIoctlID, void* pInput, void* pOutput) {
    if (int16_t rc = Gate("Ioctl")) return rc;
    if (nIoctlID > 6) return RETURN_ERROR(15, "Invalid Ioctl %ld", (long)nIoctlID);
    if (int16_t rc = CheckIoctlPointers(nIoctlID, pInput, pOutput)) return rc;
    if (nIoctlID == 6) return CheckByteIoctl(pInput);
    if (int16_t rc = TEST_CLIENTID(nClientID)) return rc;
    IoctlRequest req;
    req.ClientID = nClientID;
    req.IoctlID = nIoctlID;
    req.pInput = pInput;
    req.pOutput = pOutput;
    if (int16_t rc = Transfer(MSG_IOCTL, &req, "Ioctl", kWorkerWaitMs)) return rc;
    return req.Result;
}

int16_t RP1210_API RP1210_SendQueue(int16_t nClientID, int16_t nMessageCount, void* fpMsgs) {
    if (int16_t rc = Gate("")) return rc;
    if (int16_t rc = CHECK_POINTER(fpMsgs, "fpMsgs")) return rc;
    DebugLog(1, ">> %0.3fs RP1210_SendQueue %d, %d, %x", ElapsedSeconds(), nClientID, nMessageCount,
             LogAddress(fpMsgs));
    SendQueueRequest req;
    req.ClientID = nClientID;
    req.MessageCount = nMessageCount;
    req.fpMsgs = fpMsgs;
    if (int16_t rc = Transfer(MSG_SEND_QUEUE, &req, "", kWorkerWaitMs)) return rc;
    int16_t result = req.Result;
    if (result == 0 || result == 137) result = PollSendQueue(req);
    DebugLog(1, "   Send Queue return %d", result);
    return result;
}

}  // extern "C"
