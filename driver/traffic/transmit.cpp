// The transmit path of RP1210_SendMessage: options, layout check, echo
// record, conversion and the one write to the client's channel.
#include "driver/connections/tables.h"
#include "driver/diag/debug_log.h"
#include "driver/diag/errors.h"
#include "driver/j1939/j1939.h"
#include "driver/passthru/call_pacing.h"
#include "driver/passthru/passthru_api.h"
#include "driver/traffic/traffic.h"
#include "driver/traffic/traffic_priv.h"
#include "platform/platform.h"
#include "quarlex_rp1210.h"

namespace {

constexpr int16_t kLastTxMessageNumber = 127;

// Notification without a window, or together with blocking: the code, else 0.
int16_t CheckOptions(const ClientRecord& client, const SendRequest& req) {
    if (req.NotifyStatusOnTx == 0) return 0;
    if (client.HwndClient == 0 || client.ErrorMessageId == 0) {
        return RETURN_ERROR(ERR_WINDOW_HANDLE_REQUIRED, "Must have a window handle to post message");
    }
    if (req.Block != 0) return RETURN_ERROR(ERR_BLOCK_NOT_ALLOWED, "Can not block when requesting post message");
    return 0;
}

// The transmit layout of the client's protocol: 0, or the refusal.
int16_t CheckLayout(int clientIndex, const uint8_t* message, int16_t size) {
    int32_t kind = ClientData[clientIndex].ProtocolKind;
    switch (CheckTxLayout(clientIndex, message, size)) {
        case TxLayoutStatus::Ok: return 0;
        case TxLayoutStatus::UnknownKind:
            return RETURN_ERROR(ERR_INVALID_CLIENT_ID, "Send Msg Unrecognized protocol ID");
        case TxLayoutStatus::NotAllowed: return RETURN_ERROR(ERR_TX_QUEUE_FULL, "CEC1 Send Message NOT allowed!");
        case TxLayoutStatus::BadCanType:
            return RETURN_ERROR(ERR_MESSAGE_TOO_LONG, "CAN Type incorrect - %d", static_cast<int8_t>(message[0]));
        case TxLayoutStatus::BadIso15765Type:
            return RETURN_ERROR(ERR_MESSAGE_TOO_LONG, "ISO15765 Type incorrect - %d", message[0]);
        case TxLayoutStatus::SizeOutOfRange: break;
    }
    return RETURN_ERROR(ERR_MESSAGE_TOO_LONG, "%s Message to long - %d", TxRangeOf(kind, message, size).TextName, size);
}

int32_t WriteOne(int clientIndex, PASSTHRU_MSG* msg) {
    uint32_t count = 1;
    int32_t channel = ConnectData[ClientData[clientIndex].ConnectIndex].ChannelID;
    const uint64_t startUs = PacingNowUs();
    int32_t status = PassThru.PassThruWriteMsgs(static_cast<uint32_t>(channel), msg, &count, 0);
    NoteClientWrite(clientIndex, startUs, PacingNowUs());
    return status;
}

// The notification is handled after this call has been answered.
int16_t QueueTxNotify(int clientIndex, uint32_t workerThreadId) {
    int16_t number = TakeTxMessageNumber(clientIndex);
    if (!plat::PostToThread(workerThreadId, MSG_TX_NOTIFY, static_cast<uintptr_t>(clientIndex),
                            static_cast<uintptr_t>(number))) {
        DebugLog(1, "   Could not post the transmit notification %d", number);
    }
    return number;
}

}  // namespace

int16_t TakeTxMessageNumber(int clientIndex) {
    int16_t& next = ClientData[clientIndex].Traffic.TxMessageNumber;
    int16_t number = next;
    next = static_cast<int16_t>(number >= kLastTxMessageNumber ? 1 : number + 1);
    return number;
}

int16_t TransmitMessage(SendRequest* req, uint32_t workerThreadId) {
    if (int16_t rc = CHECK_INVALIDCLIENTID(req->ClientID)) return rc;
    int clientIndex = req->ClientID - kFirstClientId;
    ClientRecord& client = ClientData[clientIndex];
    const auto* message = reinterpret_cast<const uint8_t*>(req->fpchClientMessage);
    int16_t size = req->MessageSize;
    LogTxMessage(message, size, client.ProtocolKind);
    if (client.Settings.BlockingAllowed == 0) req->Block = 0;
    if (req->Block != 0) client.Traffic.TxDone = 0;
    if (int16_t rc = CheckOptions(client, *req)) return rc;
    if (int16_t rc = CheckLayout(clientIndex, message, size)) return rc;
    RecordTxEcho(clientIndex, message, size);
    if (IsJ1939Kind(client.ProtocolKind) && size > kJ1939LongestSingleFrame) {
        return StartTransportSend(clientIndex, message, size, req->NotifyStatusOnTx, req->Block);
    }
    PASSTHRU_MSG msg;
    if (ConvertTxMessage(clientIndex, message, size, &msg) != 0) {
        return RETURN_ERROR(ERR_MESSAGE_TOO_LONG, "Send Msg could not convert message to PassThru structure");
    }
    int32_t status = WriteOne(clientIndex, &msg);
    if (status == STATUS_NOERROR) RecordOwnFrame(clientIndex, msg);
    if (req->NotifyStatusOnTx != 0 && status == STATUS_NOERROR) return QueueTxNotify(clientIndex, workerThreadId);
    return MapWriteResult(status);
}

int16_t HandleSend(SendRequest* req, uint32_t workerThreadId) { return TransmitMessage(req, workerThreadId); }
