// How a write meets an interface's full transmit queue. The kernel's queue
// is short (txqueuelen 10 by default) and a controller such as the SJA1000
// takes one frame at a time, so one burst of frames (a J1939 TP.DT block,
// ISO 15765 consecutive frames at STmin 0) fills it although the bus is
// fine. As an adapter keeps such frames in its own transmit buffer, the
// write tries again in small steps until the kernel takes the frame, refuses
// it for another reason, or the bound passes.
//
// A port whose wait ran out (nothing leaves: a lone controller that nobody
// acknowledges, a stopped queue) is stalled: its writes are refused at once,
// without waiting, until the kernel takes a frame again, so that a burst on
// such a bus costs the bound once rather than once a frame.
#pragma once

#include <cstdint>

namespace qsim {

// The longest wait for room of one frame, in microseconds: what the default
// queue of 10 frames plus the one in the controller takes with frames of
// 160 bits (29-bit identifier, 8 bytes, worst-case stuffing) at 10 kbit/s,
// the slowest CAN rate in use, with margin. A working bus frees a place
// within one frame's time (at most 16 ms).
constexpr uint32_t kQueueWaitBoundUs = 250000;
// Between two tries: about one short frame at 500 kbit/s, so that the wait
// keeps up with the bus without spinning.
constexpr uint32_t kQueueWaitStepUs = 200;

struct QueueWaitLimits {
    uint32_t boundUs = kQueueWaitBoundUs;
    uint32_t stepUs = kQueueWaitStepUs;
};

// What the wait needs from the world: one try of the send, the controller's
// state, and the time, so that a test can run it without a kernel or sleeps.
class QueueWaitIo {
  public:
    // One non-blocking send of the frame: 0 when the kernel took it, or the errno of its refusal.
    virtual int TrySend() = 0;
    // Whether the controller is bus-off (asked once, when a wait would begin):
    // its queue does not drain until it is restarted, so there is no wait.
    virtual bool BusOff() = 0;
    virtual uint64_t NowUs() = 0;
    virtual void SleepUs(uint32_t us) = 0;

  protected:
    ~QueueWaitIo() = default;
};

// Whether errno `error` of a send means that the interface's queue is full.
bool IsQueueFull(int error);

// Sends the frame through `io`, waiting for room while the queue is full and
// the port is not stalled; `stalled` is the port's, updated. Returns 0 when
// the kernel took the frame (exactly once), or the errno of the last refusal.
int SendAwaitingRoom(QueueWaitIo& io, bool& stalled, const QueueWaitLimits& limits = QueueWaitLimits{});

}  // namespace qsim
