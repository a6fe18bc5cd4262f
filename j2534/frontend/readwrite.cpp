// PassThruReadMsgs and PassThruWriteMsgs, with their time-outs.
#include <chrono>
#include <cstring>

#include "j2534/backend.h"
#include "j2534/frontend/readwrite.h"
#include "j2534/sim_core.h"

namespace qsim {

namespace {

void CopyOut(const RxMessage& m, PASSTHRU_MSG& out) {
    out.ProtocolID = m.protocolId;
    out.RxStatus = m.rxStatus;
    out.TxFlags = m.txFlags;
    out.Timestamp = m.timestamp;
    out.DataSize = uint32_t(m.data.size());
    out.ExtraDataIndex = m.extraDataIndex;
    std::memcpy(out.Data, m.data.data(), m.data.size());
}

std::chrono::steady_clock::time_point Deadline(uint32_t timeoutMs) {
    return std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
}

}  // namespace

int32_t ReadMsgs(std::unique_lock<std::mutex>& hold, uint32_t channelId, PASSTHRU_MSG* msgs, uint32_t* count,
                 uint32_t timeoutMs) {
    if (!msgs || !count) return Fail(ERR_NULL_PARAMETER, "pMsg or pNumMsgs is NULL");
    if (!FindChannel(channelId)) return Fail(ERR_INVALID_CHANNEL_ID, "No open channel has this ChannelID");
    uint32_t wanted = *count, read = 0;
    auto deadline = Deadline(timeoutMs);
    bool overflow = false, last = false;
    int32_t fault = STATUS_NOERROR;
    for (;;) {
        Channel* ch = FindChannel(channelId);
        if (!ch) break;
        overflow = overflow || ch->rxOverflow;
        ch->rxOverflow = false;
        while (read < wanted && !ch->rx.empty()) {
            CopyOut(ch->rx.front(), msgs[read++]);
            ch->rx.pop_front();
        }
        if (read == 0 && Backend().BusFault && ch->bus != kNoBus)
            if ((fault = Backend().BusFault(ch->bus)) != STATUS_NOERROR) break;
        if (read == wanted || timeoutMs == 0 || last) break;
        last = V().changed.wait_until(hold, deadline) == std::cv_status::timeout;
    }
    *count = read;
    if (fault != STATUS_NOERROR) return fault;  // the adapter is gone: its text is set
    if (overflow) return Fail(ERR_BUFFER_OVERFLOW, "The receive buffer overflowed: messages were lost");
    if (read == wanted) return STATUS_NOERROR;
    if (timeoutMs == 0) return read ? STATUS_NOERROR : Fail(ERR_BUFFER_EMPTY, "No message was received");
    return Fail(ERR_TIMEOUT, "Fewer messages than requested arrived within the time-out");
}

int32_t WriteMsgs(std::unique_lock<std::mutex>& hold, uint32_t channelId, const PASSTHRU_MSG* msgs, uint32_t* count,
                  uint32_t timeoutMs) {
    if (!msgs || !count) return Fail(ERR_NULL_PARAMETER, "pMsg or pNumMsgs is NULL");
    Channel* ch = FindChannel(channelId);
    if (!ch) return Fail(ERR_INVALID_CHANNEL_ID, "No open channel has this ChannelID");
    uint32_t wanted = *count, queued = 0;
    int32_t status = STATUS_NOERROR;
    uint64_t firstSeq = ch->nextTxSeq;
    for (; queued < wanted; ++queued) {
        const PASSTHRU_MSG& m = msgs[queued];
        if ((status = ValidateTxMessage(*ch, m)) != STATUS_NOERROR) break;
        if (ch->tx.size() >= kTxQueueLimit) {
            status = Fail(ERR_BUFFER_FULL, "The transmit buffer is full");
            break;
        }
        TxMessage t;
        t.protocolId = m.ProtocolID;
        t.txFlags = m.TxFlags;
        t.data.assign(m.Data, m.Data + m.DataSize);
        uint64_t seq = ch->nextTxSeq;
        QueueTx(*ch, std::move(t));
        PumpTx(*ch);
        if (!(ch = FindChannel(channelId))) break;
        // The bus refused it: the messages before it are written, it is not.
        if (ch->txFailedSeq == seq) {
            status = Fail(ch->txFailedStatus, ch->txFailedText.c_str());
            break;
        }
    }
    *count = queued;
    if (status != STATUS_NOERROR || timeoutMs == 0 || queued == 0) return status;
    // With a time-out the call returns when the messages are on the bus.
    uint64_t lastSeq = firstSeq + queued - 1;
    auto deadline = Deadline(timeoutMs);
    for (;;) {
        ch = FindChannel(channelId);
        if (ch && ch->txFailedSeq >= firstSeq && ch->txFailedSeq <= lastSeq) {
            *count = uint32_t(ch->txFailedSeq - firstSeq);
            return Fail(ch->txFailedStatus, ch->txFailedText.c_str());
        }
        if (!ch || ch->txDoneSeq >= lastSeq) return STATUS_NOERROR;
        if (V().changed.wait_until(hold, deadline) == std::cv_status::timeout) break;
    }
    ch = FindChannel(channelId);
    uint64_t done = ch && ch->txDoneSeq >= firstSeq ? ch->txDoneSeq - firstSeq + 1 : 0;
    *count = uint32_t(done);
    return Fail(ERR_TIMEOUT, "Not every message was transmitted within the time-out");
}

}  // namespace qsim
