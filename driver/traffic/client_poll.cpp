// Polls of a channel made on a client's behalf: a read of an empty queue, a
// blocking send's and a send queue's cycles. Each connection's polls are
// paced (driver/passthru/call_pacing.h): a client that repeats its request in
// a tight loop gets "nothing yet" between polls instead of one adapter read
// per request, so the worker stays free for the other clients. Every poll of
// the connection counts, the tick's too.
#include "driver/connections/limits.h"
#include "driver/passthru/call_pacing.h"
#include "driver/requests/tick_period.h"
#include "driver/requests/worker_assert.h"
#include "driver/traffic/traffic.h"
#include "driver/traffic/traffic_priv.h"

namespace {

constexpr uint64_t kTickPeriodUs = uint64_t{kTickPeriodMs} * 1000u;

CallPacer ConnectionPolls[kMaxConnections] = {};

bool ValidConnection(int connectIndex) { return connectIndex >= 0 && connectIndex < kMaxConnections; }

}  // namespace

void NoteConnectionPoll(int connectIndex, uint64_t startUs, uint64_t endUs) {
    if (ValidConnection(connectIndex)) RecordPacedCall(ConnectionPolls[connectIndex], startUs, endUs);
}

bool PollOverdue(int connectIndex) {
    if (!ValidConnection(connectIndex)) return false;
    uint64_t now = PacingNowUs(), lastEnd = ConnectionPolls[connectIndex].LastEndUs;
    return now < lastEnd || now - lastEnd >= kTickPeriodUs;
}

bool PollForClient(int connectIndex) {
    AssertOnWorker();
    if (!ValidConnection(connectIndex) || !ConnectData[connectIndex].InUse) return false;
    if (!PacedCallDue(ConnectionPolls[connectIndex])) return false;
    PollConnection(connectIndex);
    return true;
}

void PollAllForClient() {
    for (int c = 0; c < kMaxConnections; ++c) PollForClient(c);
}

void ForgetConnectionPolls() {
    for (CallPacer& pacer : ConnectionPolls) pacer = CallPacer{};
}
