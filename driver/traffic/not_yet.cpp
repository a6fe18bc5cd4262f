// Entry points of the traffic subsystem that this build does not offer yet.
#include "driver/api/handlers.h"
#include "driver/traffic/traffic.h"
#include "quarlex_rp1210.h"

int16_t PollConnection(int) { return 0; }
int DeliverToClient(int, const PASSTHRU_MSG&) { return 0; }
void LogRxMessage(const uint8_t*, int, bool) {}
int FilterJ1708(int, const uint8_t*) { return kFilterReject; }
int FilterJ1850(int, const uint8_t*) { return kFilterReject; }
int FilterJ1939(int, const uint8_t*) { return kFilterReject; }
int FilterCAN(int, const uint8_t*) { return kFilterReject; }
int FilterISO15765(int, const uint8_t*, uint32_t) { return kFilterReject; }
RxSlotView SlotAtWriteIndex(int) { return RxSlotView{nullptr, nullptr, 0}; }
int SlotAdmission(int, uint8_t, int) { return 0; }
uint32_t QueueCount(int) { return 0; }
void FlushRxQueue(int) {}
int16_t ClearTxBuffer(int) { return 0; }
