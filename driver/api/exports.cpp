// The twelve RP1210 exports: the checks made on the caller's thread, the
// hand-off to the worker and the blocking loops.
#include "quarlex_rp1210.h"

#include "driver/api/caller_calls.h"
#include "driver/api/handoff.h"
#include "driver/api/ioctl_precheck.h"
#include "driver/api/request_copies.h"
#include "driver/api/startup.h"
#include "driver/api/transfer.h"
#include "driver/api/wait_limits.h"
#include "driver/connections/tables.h"
#include "driver/diag/debug_log.h"
#include "driver/diag/errors.h"
#include "driver/requests/api_request.h"
#include "driver/requests/dll_attached.h"
#include "driver/traffic/traffic.h"
#include "platform/platform.h"

namespace {

constexpr uint32_t kClientPauseMs = 10;
// Cycles between pauses: PausesThisCycle is true at poll counts 5, 10, 15 and so on, and false at
// 0.
constexpr int kPauseEveryCycles = 5;

// Turns an application's client ID into a zero-based table index, so kFirstClientId gives 0. It
// makes no range check; callers run TEST_CLIENTID on the ID first.
int ClientIndexOf(int16_t clientId) { return clientId - kFirstClientId; }

uint32_t WorkerWaitMs() { return WaitLimitMs(WaitLimit::Worker); }

// Waits briefly on the client's semaphore, which its disconnect signals, so
// that a blocked call ends early when its client goes away.
void PauseOnClient(int16_t clientId) { PauseOnClientSemaphore(ClientIndexOf(clientId), kClientPauseMs); }

bool PausesThisCycle(int32_t pollCount) { return pollCount != 0 && pollCount % kPauseEveryCycles == 0; }

// Commands that take no buffer: the first four, and three more.
bool CommandTakesNoBuffer(int16_t command) {
    // The <= relies on the numbering of the RP1210 commands, where the first four run from 0 to
    // this constant. The other three are not adjacent and have to be named one by one.
    return command <= RP1210_Set_All_Filters_States_to_Pass || command == RP1210_Set_All_Filters_States_to_Discard ||
           command == RP1210_Disallow_Further_Connections || command == RP1210_Clear_ISO15765_Flow_Control;
}

// Repeats MSG_SEND_POLL until the worker answers something other than ERR_MESSAGE_NOT_SENT. The
// wait is spent on the application's thread in short cycles, so the worker is free between polls.
// Entered only after MSG_SEND itself returned 0.
int16_t BlockOnSend(SendRequest& req) {
    req.BlockStart = plat::TickCount();
    do {
        plat::YieldThread();
        // The driver can be detached and the client disconnected while this thread is yielding, so
        // both are tested again before each poll.
        if (!IsDllAttached()) return ERR_DLL_NOT_INITIALIZED;
        if (int16_t rc = TEST_CLIENTID(req.ClientID)) return rc;
        // Most cycles only yield; every fifth also waits up to 10 ms on the client's semaphore.
        // Without a semaphore the cycle goes straight on to the poll.
        if (PausesThisCycle(req.PollCount) && ClientSemaphoreShared(ClientIndexOf(req.ClientID)) != nullptr) {
            PauseOnClient(req.ClientID);
            // The pause may have ended because the client was disconnected, so the earlier tests
            // no longer hold and are repeated before the request is posted.
            if (!IsDllAttached()) return ERR_DLL_NOT_INITIALIZED;
            if (int16_t rc = TEST_CLIENTID(req.ClientID)) return rc;
        }
        // A nonzero rc means the hand-off itself failed and req.Result holds no new answer; the
        // outcome of the poll is in req.Result.
        if (int16_t rc = Transfer(MSG_SEND_POLL, req, "SendMessage block", WorkerWaitMs())) return rc;
        ++req.PollCount;
    } while (req.Block != 0 && req.Result == ERR_MESSAGE_NOT_SENT);
    return req.Result;
}

int16_t ReadCycles(ReadRequest& req) {
    while (IsDllAttached()) {
        if (int16_t rc = TEST_CLIENTID(req.ClientID)) return static_cast<int16_t>(-rc);
        // A cycle either pauses or yields, never both: poll counts 0 to 4 yield, 5 waits up to 10
        // ms on the semaphore, 6 to 9 yield again.
        if (PausesThisCycle(req.PollCount) && ClientSemaphoreShared(ClientIndexOf(req.ClientID)) != nullptr) {
            PauseOnClient(req.ClientID);
        } else {
            plat::YieldThread();
        }
        if (!IsDllAttached()) return -ERR_DLL_NOT_INITIALIZED;
        if (int16_t rc = TEST_CLIENTID(req.ClientID)) return static_cast<int16_t>(-rc);
        if (int16_t rc = Transfer(MSG_READ, req, "ReadMessage", WorkerWaitMs(), TransferReport::LogError)) {
            return static_cast<int16_t>(-rc);
        }
        ++req.PollCount;
        // A result of 0 means nothing was read: it ends a non-blocking call but sends a blocking
        // one round again. A byte count or a negative error ends both.
        if (req.Block == 0 || req.Result != 0) return req.Result;
    }
    // Reached only when the driver was found detached at the top of a cycle.
    return -ERR_DLL_NOT_INITIALIZED;
}

// The first post of a command: the driver may be detached between the
// creation of the semaphore and the post, and again before the wait.
int16_t PostCommand(CommandRequest& req) {
    // From here on, every way out must give the slot up exactly once: through EndHandOff, or
    // through a WaitHandOff that returns false.
    HandOff* handOff = BeginHandOff();
    if (handOff == nullptr) return RETURN_ERROR(ERR_HARDWARE_NOT_RESPONDING, "SendCommand: Could not Create Semaphore");
    // Nothing is posted yet, so the caller is the slot's only holder and EndHandOff frees it at
    // once.
    if (!IsDllAttached()) {
        EndHandOff(handOff);
        return ERR_DLL_NOT_INITIALIZED;
    }
    if (!CopyIn(handOff, req)) {
        EndHandOff(handOff);
        return HandOffFailure(ERR_NOT_ENOUGH_MEMORY, "SendCommand", "Could not keep the request's buffers",
                              TransferReport::ReturnError);
    }
    // After a refused post the slot belongs to the caller alone again, so it can be ended without
    // waiting for the worker.
    if (!PostHandOff(handOff, WorkerThreadId(), MSG_COMMAND)) {
        EndHandOff(handOff);
        return RETURN_ERROR(ERR_HARDWARE_NOT_RESPONDING, "SendCommand: Could not Post Thread Msg");
    }
    if (!IsDllAttached()) {
        // Returns without waiting: the request is withdrawn, or left to the
        // worker if it has already taken it.
        if (WaitHandOff(handOff, 0)) EndHandOff(handOff);
        return ERR_DLL_NOT_INITIALIZED;
    }
    // When the wait runs out, WaitHandOff has already left the slot. Calling EndHandOff here would
    // drop a second hold, perhaps on a slot that another thread has since reserved.
    if (!WaitHandOff(handOff, WorkerWaitMs())) {
        return RETURN_ERROR(ERR_HARDWARE_NOT_RESPONDING, "SendCommand: Timeout waiting for Thread");
    }
    // The answer must be copied before EndHandOff, since a freed slot can be reserved and
    // overwritten by another call.
    CopyOut(handOff, req);
    EndHandOff(handOff);
    // 0 says only that the worker answered; the outcome of the command is in req.Result.
    return 0;
}

// Polls a command whose first answer was BLOCK_PENDING until the answer changes. Unlike
// BlockOnSend it pauses on the client's semaphore in every cycle, and it keeps no time limit of
// its own.
int16_t BlockOnCommand(CommandRequest& req) {
    DebugLog(2, "   Block on RP1210_SendCommand");
    req.BlockStart = plat::TickCount();
    do {
        plat::YieldThread();
        if (!IsDllAttached()) return ERR_DLL_NOT_INITIALIZED;
        PauseOnClient(req.ClientID);
        if (!IsDllAttached()) return ERR_DLL_NOT_INITIALIZED;
        if (int16_t rc = TEST_CLIENTID(req.ClientID)) return rc;
        if (int16_t rc = Transfer(MSG_COMMAND_POLL, req, "SendCommand block", WorkerWaitMs())) return rc;
    } while (req.Result == BLOCK_PENDING);
    return req.Result;
}

// Tests only the outer pointers that an ioctl cannot do without. The fast init is not listed,
// because CheckIoctlArrays accepts null for either of its arrays.
int16_t CheckIoctlPointers(int32_t ioctlId, void* pInput, void* pOutput) {
    bool needsInput = ioctlId == RP1210_IOCTL_GET_CONFIG || ioctlId == RP1210_IOCTL_SET_CONFIG ||
                      ioctlId == RP1210_IOCTL_FIVE_BAUD_INIT || ioctlId == RP1210_IOCTL_CHECK_BYTE;
    if (needsInput) {
        if (int16_t rc = CHECK_IOCTL_POINTER(pInput, "pInput")) return rc;
    }
    if (ioctlId == RP1210_IOCTL_FIVE_BAUD_INIT) {
        if (int16_t rc = CHECK_IOCTL_POINTER(pOutput, "pOutput")) return rc;
    }
    return 0;
}

// Polls until the result is no longer ERR_MESSAGE_NOT_SENT or the SendQueueBlock limit has passed,
// then returns the last result.
int16_t PollSendQueue(SendQueueRequest& req) {
    DebugLog(2, "   Block on RP1210_SendQueue");
    uint32_t blockStart = plat::TickCount();
    uint32_t pollTime = blockStart;
    do {
        plat::YieldThread();
        if (!IsDllAttached()) return ERR_DLL_NOT_INITIALIZED;
        // Taken before the transfer, so the limit is measured to the start of a poll. The poll
        // that starts past the limit is still carried out, and its result is the one returned.
        pollTime = plat::TickCount();
        if (int16_t rc = Transfer(MSG_SEND_QUEUE_POLL, req, "", WorkerWaitMs())) return rc;
    } while (req.Result == ERR_MESSAGE_NOT_SENT && pollTime - blockStart <= WaitLimitMs(WaitLimit::SendQueueBlock));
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
    // With no device open yet, this connect gets the FirstConnect limit instead of the ordinary
    // worker limit.
    uint32_t waitMs = CountOpenDevices() == 0 ? WaitLimitMs(WaitLimit::FirstConnect) : WorkerWaitMs();
    if (int16_t rc = Transfer(MSG_CONNECT, req, "ClientConnect", waitMs)) return rc;
    return req.Result;
}

int16_t RP1210_API RP1210_ClientDisconnect(int16_t nClientID) {
    if (int16_t rc = Gate("ClientDisconnect")) return rc;
    if (int16_t rc = TEST_CLIENTID(nClientID)) return rc;
    DisconnectRequest req;
    req.ClientID = nClientID;
    if (int16_t rc = Transfer(MSG_DISCONNECT, req, "ClientDisconnect", WorkerWaitMs())) return rc;
    if (!IsDllAttached()) return ERR_DLL_NOT_INITIALIZED;
    // Drain: returns once everything queued before it (the departing
    // client's notifications, say) has been handled.
    if (HandOff* drain = BeginHandOff()) {
        // EndHandOff is due when the post was refused or the wait was signalled. After a wait that
        // ran out the caller has already left the slot. A drain that fails does not change the
        // result of the disconnect.
        if (!PostHandOff(drain, WorkerThreadId(), MSG_CLEAN_QUEUE) || WaitHandOff(drain, WorkerWaitMs())) {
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
    WaitForSendTurn(ClientIndexOf(nClientID));
    if (int16_t rc = Transfer(MSG_SEND, req, "SendMessage", WorkerWaitMs())) return rc;
    if (req.Block == 0 || req.Result != 0) return req.Result;
    return BlockOnSend(req);
}

int16_t RP1210_API RP1210_ReadMessage(int16_t nClientID, char* fpchAPIMessage, int16_t nBufferSize,
                                      int16_t nBlockOnRead) {
    // Checked here instead of through Gate, so that the error can go out negated like the others
    // of this call. Any failure of EnsureInitialized is reported as the same code.
    if (!IsDllAttached() || EnsureInitialized() != 0) return -ERR_DLL_NOT_INITIALIZED;
    if (fpchAPIMessage == nullptr) {
        LOG_ERROR(ERR_INVALID_PORT_PARAM, "ReadMessage: Pointer %s is NULL", "fpchAPIMessage");
        return -ERR_INVALID_PORT_PARAM;
    }
    if (int16_t rc = TEST_CLIENTID(nClientID)) return static_cast<int16_t>(-rc);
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
    // For the commands that take no buffer, a null fpchClientCommand is accepted.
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
    // BLOCK_PENDING is an internal marker between worker and caller; BlockOnCommand loops until it
    // is replaced, so the application does not see it.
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
    if (int16_t rc = Transfer(MSG_HW_STATUS, req, "GetHardwareStatus", WorkerWaitMs())) return rc;
    return req.Result;
}

int16_t RP1210_API RP1210_GetLastErrorMsg(int16_t ErrorCode, int* psub_error_code, char* fpchDescription,
                                          int16_t nClientID) {
    return GetLastErrorMsgOnCaller(ErrorCode, psub_error_code, fpchDescription, nClientID);
}

int16_t RP1210_API RP1210_Ioctl(int16_t nClientID, int32_t nIoctlID, void* pInput, void* pOutput) {
    if (int16_t rc = Gate("Ioctl")) return rc;
    if (nIoctlID > RP1210_IOCTL_CHECK_BYTE)
        return RETURN_ERROR(ERR_IOCTL_INVALID_ID, "Invalid Ioctl %ld", (long)nIoctlID);
    if (int16_t rc = CheckIoctlPointers(nIoctlID, pInput, pOutput)) return rc;
    if (nIoctlID == RP1210_IOCTL_CHECK_BYTE) return CheckByteIoctl(pInput);
    if (int16_t rc = CheckIoctlArrays(nIoctlID, pInput, pOutput)) return rc;
    if (int16_t rc = TEST_CLIENTID(nClientID)) return rc;
    IoctlRequest req;
    req.ClientID = nClientID;
    req.IoctlID = nIoctlID;
    req.pInput = pInput;
    req.pOutput = pOutput;
    if (int16_t rc = Transfer(MSG_IOCTL, req, "Ioctl", WorkerWaitMs())) return rc;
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
    if (int16_t rc = Transfer(MSG_SEND_QUEUE, req, "", WorkerWaitMs())) return rc;
    int16_t result = req.Result;
    // Both 0 and ERR_TX_QUEUE_FULL lead to polling, and the poll's result replaces the first one.
    // Any other result is returned as it is.
    if (result == 0 || result == ERR_TX_QUEUE_FULL) result = PollSendQueue(req);
    DebugLog(1, "   Send Queue return %d", result);
    return result;
}

}  // extern "C"
