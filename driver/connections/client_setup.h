// The client record's state at connect and its receive queue. Worker thread
// only.
#pragma once

#include <cstdint>

// Sets the client record's fields to the values every connect starts with.
// The record must be free.
void ResetClientForConnect(int clientIndex);

// Slot size in bytes of the receive queue of a protocol kind; 0 for a kind
// that has no queue layout.
uint32_t RxQueueSlotSize(int32_t kind);
// Size in bytes of the queue block for the kind and requested receive buffer
// size, and its capacity in slots. False when the request is negative or the
// block would not fit in 32 bits.
bool RxQueueBlockSize(int32_t kind, int32_t requestedBytes, uint32_t* blockBytes, uint32_t* capacity);
// Allocates the client's receive queue for its ProtocolKind. 0,
// ERR_INVALID_PROTOCOL for a kind without a queue layout, ERR_NOT_ENOUGH_MEMORY when the size is refused or memory is
// short.
int16_t AllocateRxQueue(int clientIndex, int32_t requestedBytes);
