// Transmissions of a client that sends in a tight loop. Each
// RP1210_SendMessage is one PassThruWriteMsgs on the worker, and behind USB
// that takes 0.1 to 2 ms: a client that posts its next send the moment the
// last one returns keeps a write ahead of every other client's request, and
// readers of a busy channel overflow. The sender's own thread therefore
// waits, before it hands its next message over, until its last write is as
// long past as it took (kSendGapFactor): the sender keeps at most half of
// the worker, and a client that sends now and then never waits. A client
// that is alone in the driver has nobody to starve and never waits either.
#include <algorithm>
#include <atomic>

#include "driver/connections/limits.h"
#include "driver/connections/tables.h"
#include "driver/passthru/call_pacing.h"
#include "driver/traffic/traffic.h"
#include "driver/traffic/traffic_priv.h"
#include "platform/platform.h"

namespace {

// A transmission asks for a gap as long as itself after it: the
// application asked for every one of them, so it gets half of the worker.
constexpr uint64_t kSendGapFactor = 1;
constexpr uint64_t kSleepStepUs = 1000;

// Worker side: each client's writes.
CallPacer ClientWrites[kMaxClients] = {};
// When each client's next send may be handed over (pacing clock), written by
// the worker and read by the client's threads.
std::atomic<uint64_t> NextSendUs[kMaxClients] = {};

bool ValidClient(int clientIndex) { return clientIndex >= 0 && clientIndex < kMaxClients; }

bool AnotherClientConnected(int clientIndex) {
    for (int c = 0; c < kMaxClients; ++c)
        if (c != clientIndex && ClientData[c].DeviceIndex != -1) return true;
    return false;
}

}  // namespace

void NoteClientWrite(int clientIndex, uint64_t startUs, uint64_t endUs) {
    if (!ValidClient(clientIndex)) return;
    CallPacer& pacer = ClientWrites[clientIndex];
    pacer.GapFactor = kSendGapFactor;
    RecordPacedCall(pacer, startUs, endUs);
    const uint64_t next = AnotherClientConnected(clientIndex) ? endUs + PacedGapUs(pacer) : 0;
    NextSendUs[clientIndex].store(next, std::memory_order_release);
}

uint64_t NextSendTurnUs(int clientIndex) {
    return ValidClient(clientIndex) ? NextSendUs[clientIndex].load(std::memory_order_acquire) : 0;
}

void WaitForSendTurn(int clientIndex) {
    if (!ValidClient(clientIndex)) return;
    const uint64_t due = NextSendTurnUs(clientIndex);
    const uint64_t now = PacingNowUs();
    if (now >= due) return;
    // Counted on the platform's clock, and never longer than a gap can be.
    const uint64_t end = plat::MonotonicMicroseconds() + std::min(due - now, kLongestPacedGapUs);
    for (uint64_t t = plat::MonotonicMicroseconds(); t < end; t = plat::MonotonicMicroseconds()) {
        // Whole milliseconds asleep; the rest, shorter than any sleep, yielding.
        if (end - t >= kSleepStepUs) {
            plat::SleepMs(static_cast<uint32_t>((end - t) / kSleepStepUs));
        } else {
            plat::YieldThread();
        }
    }
}
