// What the worker calls for each message (the records and what their
// pointer fields point to: api_request.h). Each handler lives with the
// subsystem that owns the operation and runs on the worker thread.
#pragma once

#include <cstdint>

#include "driver/connections/tables.h"
#include "driver/requests/api_request.h"

// driver/connections/connect.cpp
int16_t HandleConnect(ConnectRequest* req);
// driver/connections/disconnect.cpp
int16_t HandleDisconnect(DisconnectRequest* req);
// driver/traffic/transmit.cpp; workerThreadId is where MSG_TX_NOTIFY goes.
int16_t HandleSend(SendRequest* req, uint32_t workerThreadId);
// driver/traffic/send_poll.cpp
int16_t HandleSendPoll(SendRequest* req);
// driver/traffic/read_message.cpp
int16_t HandleRead(ReadRequest* req);
// driver/traffic/notify.cpp
void NotifyClient(int clientIndex, int16_t code, uint32_t value);
// driver/traffic/receive.cpp: the receive poll of every open connection.
void PollAllConnections();
// driver/traffic/send_queue.cpp
int16_t HandleSendQueue(SendQueueRequest* req);
int16_t HandleSendQueuePoll(SendQueueRequest* req);
// driver/commands/dispatch.cpp
int16_t HandleCommand(CommandRequest* req);
// driver/j1939/address_claim.cpp: the poll of a blocking Protect J1939 Address.
int16_t HandleCommandPoll(CommandRequest* req);
// Gives up the J1939 addresses of a client: one address, or 0xFF for all of
// them. 0, ERR_INVALID_CLIENT_ID or ERR_ADDRESS_RELEASE_FAILED
// (driver/j1939/address_claim.cpp).
int16_t ReleaseAddress(int clientIndex, uint8_t which);
// driver/commands/ioctl.cpp
int16_t HandleIoctl(IoctlRequest* req);
// driver/diag/hardware_status.cpp
int16_t HandleHardwareStatus(HwStatusRequest* req);
// Closes an open adapter device at shutdown (driver/connections/disconnect.cpp).
void CloseDeviceAtShutdown(int deviceIndex);
