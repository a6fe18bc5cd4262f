// What each request carries between the application's memory and its
// hand-off slot. CopyIn (caller, slot reserved, before posting) places the
// record in the slot with its pointer fields aimed at slot storage holding
// copies of the application's bytes; false when the slot's storage cannot
// grow. CopyOut (caller, after an answer in time) gives the results and the
// output bytes back to the application's record and buffers, whose pointers
// are those of call.
#pragma once

#include "driver/api/handoff.h"
#include "driver/requests/api_request.h"

bool CopyIn(HandOff* handOff, const ConnectRequest& call);
bool CopyIn(HandOff* handOff, const DisconnectRequest& call);
bool CopyIn(HandOff* handOff, const SendRequest& call);
bool CopyIn(HandOff* handOff, const ReadRequest& call);
bool CopyIn(HandOff* handOff, const CommandRequest& call);
bool CopyIn(HandOff* handOff, const HwStatusRequest& call);
bool CopyIn(HandOff* handOff, const IoctlRequest& call);
bool CopyIn(HandOff* handOff, const SendQueueRequest& call);

void CopyOut(const HandOff* handOff, ConnectRequest& call);
void CopyOut(const HandOff* handOff, DisconnectRequest& call);
void CopyOut(const HandOff* handOff, SendRequest& call);
void CopyOut(const HandOff* handOff, ReadRequest& call);
void CopyOut(const HandOff* handOff, CommandRequest& call);
void CopyOut(const HandOff* handOff, HwStatusRequest& call);
void CopyOut(const HandOff* handOff, IoctlRequest& call);
void CopyOut(const HandOff* handOff, SendQueueRequest& call);

// The commands that write results into their buffer.
bool CommandWritesBuffer(int16_t command);
