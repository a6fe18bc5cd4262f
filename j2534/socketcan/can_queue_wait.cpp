#include "j2534/socketcan/can_queue_wait.h"

#include <cerrno>

namespace qsim {

bool IsQueueFull(int error) { return error == ENOBUFS || error == EAGAIN; }

int SendAwaitingRoom(QueueWaitIo& io, bool& stalled, const QueueWaitLimits& limits) {
    int error = io.TrySend();
    if (!IsQueueFull(error)) {
        if (error == 0) stalled = false;
        return error;
    }
    if (stalled || io.BusOff()) return error;
    uint64_t deadline = io.NowUs() + limits.boundUs;
    while (IsQueueFull(error) && io.NowUs() < deadline) {
        io.SleepUs(limits.stepUs);
        error = io.TrySend();
    }
    stalled = IsQueueFull(error);
    return error;
}

}  // namespace qsim
