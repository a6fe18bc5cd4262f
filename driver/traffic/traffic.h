// What the message-traffic subsystem offers the rest of the driver: the
// transmit conversion, the receive poll and delivery, the receive filters and
// the client receive queues. Everything here runs on the worker thread.
#pragma once

#include <cstdint>

#include "driver/requests/api_request.h"
#include "quarlex_j2534.h"

// ---- The worker's handlers (the records: driver/requests/api_request.h) ----

// transmit.cpp; workerThreadId is where MSG_TX_NOTIFY goes.
int16_t HandleSend(SendRequest* req, uint32_t workerThreadId);
// send_poll.cpp
int16_t HandleSendPoll(SendRequest* req);
// read_message.cpp
int16_t HandleRead(ReadRequest* req);
// send_queue.cpp
int16_t HandleSendQueue(SendQueueRequest* req);
int16_t HandleSendQueuePoll(SendQueueRequest* req);
// receive.cpp: the receive poll of every open connection, run by the tick.
void PollAllConnections();
// client_poll.cpp: the polls a blocking send's or send queue's cycle makes
// on its client's behalf: every open connection whose paced poll is due.
void PollAllForClient();
// notify.cpp: posts the client's error window message with code and value.
void NotifyClient(int clientIndex, int16_t code, uint32_t value);

// send_pacing.cpp: called by RP1210_SendMessage on the application's thread
// before the hand-off: returns once the client's last write to the adapter
// is as long past as it took (at once for a client that has not just sent).
void WaitForSendTurn(int clientIndex);

// ---- Transmit (transmit.cpp, tx_layout.cpp, tx_echo.cpp, tx_convert.cpp,
// tx_log.cpp, write_result.cpp; send_queue.cpp) ----

// Fills msg from a message in the client's RP1210 transmit layout: 0, or
// ERR_MESSAGE_NOT_SENT for a kind without a conversion. Sizes are the
// caller's to check (and refuse with its own text); a message that does not
// fit its layout is never converted. For J1939 it also normalises the
// client's LastTxMessage.
int16_t ConvertTxMessage(int clientIndex, const uint8_t* message, int16_t size, PASSTHRU_MSG* msg);
// The debug dump of a message the application sends (reads only size bytes).
void LogTxMessage(const uint8_t* message, int16_t size, int32_t kind);
// Logs a PassThruWriteMsgs result and maps it to an RP1210 code.
int16_t MapWriteResult(int32_t j2534Result);

// ---- Receive (receive.cpp, rx_layouts.cpp) ----

// Drains the channel of one connection into its clients' queues. Returns 0.
int16_t PollConnection(int connectIndex);
// True when the connection's last poll ended a tick period ago or more
// (client_poll.cpp). A reader polls its channel then, whatever its queue
// holds: busy readers may hold the tick off.
bool PollOverdue(int connectIndex);
// A poll of the connection on a client's behalf (client_poll.cpp): made
// only when the connection's last poll ended at least kPacedGapFactor times
// its duration ago; true when it was made.
bool PollForClient(int connectIndex);
// Notes a poll of the connection that ran from startUs to endUs (pacing clock).
void NoteConnectionPoll(int connectIndex, uint64_t startUs, uint64_t endUs);
// Forgets every connection's polls (tests: a fresh pacing clock).
void ForgetConnectionPolls();
// Builds one received message for one client and offers it to its queue:
// 1 when it was published.
int DeliverToClient(int clientIndex, const PASSTHRU_MSG& msg);
// The debug dump of a receive message.
void LogRxMessage(const uint8_t* message, int length, bool echoPresent);

// ---- Receive filters (filters.cpp): 0 pass, 1 reject ----

constexpr int kFilterPass = 0;
constexpr int kFilterReject = 1;
// J1850 and CAN records may reach past a short message: they are given its
// length, and bytes beyond it are never compared.
int FilterJ1708(int clientIndex, const uint8_t* m);
int FilterJ1850(int clientIndex, const uint8_t* m, int length);
int FilterJ1939(int clientIndex, const uint8_t* m);
int FilterCAN(int clientIndex, const uint8_t* m, int length);
int FilterISO15765(int clientIndex, const uint8_t* m, uint32_t protocolId);

// ---- Client receive queues (client_queue.cpp) ----

// The slot at a client's write index, where the next received message is
// built: its length word, its message bytes and how many bytes fit there.
// Message is nullptr when the client has no queue.
struct RxSlotView {
    uint32_t* Length;
    uint8_t* Message;
    uint32_t Room;
};
RxSlotView SlotAtWriteIndex(int clientIndex);
// Publishes the slot at the write index or leaves it to be overwritten:
// 1 when it was published. echo is the slot's echo byte, filter kFilterPass
// or kFilterReject.
int SlotAdmission(int clientIndex, uint8_t echo, int filter);
// Messages waiting in a client's queue.
uint32_t QueueCount(int clientIndex);
// Discards every waiting message of a client.
void FlushRxQueue(int clientIndex);
// Clears the adapter's transmit buffer of the client's channel; the mapped
// J2534 result.
int16_t ClearTxBuffer(int clientIndex);
