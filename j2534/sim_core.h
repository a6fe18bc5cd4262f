// QuarlexSim internals: the simulated vehicle, its devices and channels.
//
// All state lives in one Vehicle, guarded by one mutex (Vehicle::lock). Every
// function declared here expects that lock to be held unless it says otherwise.
// The scheduler thread runs timed work (periodic messages, delayed injections,
// replays, ISO 15765 pacing and time-outs) under the same lock.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "quarlex_j2534.h"
#include "quarlex_sim.h"

namespace qsim {

constexpr uint32_t kNoBus = 0xFFFFFFFFu;
constexpr int kMaxDevices = 4;
constexpr size_t kRxQueueLimit = 1024;  // messages per channel receive buffer
constexpr size_t kTxQueueLimit = 64;    // messages per channel transmit buffer
constexpr size_t kMaxPassBlockFilters = 10;
constexpr size_t kMaxFlowControlFilters = 64;
constexpr size_t kMaxPeriodic = 32;
constexpr size_t kBusLogLimit = 8192;
constexpr uint32_t kIsoTpTimeoutMs = 1000;  // N_Bs and N_Cr

// A frame on a bus: CAN frames hold 4 identifier bytes then the data, other
// buses the bytes on the line.
struct BusFrame {
    uint32_t bus = 0;
    uint32_t sender = 0;
    uint64_t timeUs = 0;
    uint32_t flags = 0;    // CAN_29BIT_ID, QSIM_FRAME_RTR
    uint32_t dlc = 0;      // CAN: data length code
    uint32_t exclude = 0;  // channel id or bridge client tag that does not receive it
    std::vector<uint8_t> bytes;
};

// A message waiting in a channel's receive buffer.
struct RxMessage {
    uint32_t protocolId = 0;
    uint32_t rxStatus = 0;
    uint32_t txFlags = 0;
    uint32_t timestamp = 0;
    uint32_t extraDataIndex = 0;
    std::vector<uint8_t> data;
};

struct Filter {
    uint32_t id = 0;
    uint32_t type = 0;
    uint32_t protocolId = 0;  // protocol of the mask and pattern messages
    uint32_t txFlags = 0;     // of the pattern (flow control filters: of the flow message)
    std::vector<uint8_t> mask, pattern, flow;
};

// A message written by the application, waiting to be transmitted.
struct TxMessage {
    uint32_t protocolId = 0;
    uint32_t txFlags = 0;
    std::vector<uint8_t> data;
    uint64_t seq = 0;
};

// ISO 15765 transmission in progress (the head of the transmit buffer).
struct IsoTpTx {
    bool active = false;
    uint32_t generation = 0;
    TxMessage msg;
    uint32_t fcFilterId = 0;
    size_t offset = 0;  // payload bytes sent so far
    uint8_t nextSn = 1;
    uint32_t blockSize = 0;  // 0 = no further flow control
    uint32_t sentInBlock = 0;
    uint32_t stminUs = 0;
    bool waitingFc = false;
    uint32_t waits = 0;
};

// ISO 15765 reception in progress, one per flow control filter.
struct IsoTpRx {
    uint32_t fcFilterId = 0;
    uint32_t generation = 0;
    std::vector<uint8_t> header;  // identifier (and extended address)
    uint32_t rxStatus = 0;
    std::vector<uint8_t> payload;
    size_t total = 0;
    uint8_t nextSn = 1;
    uint32_t inBlock = 0;
};

struct Periodic {
    uint32_t id = 0;
    uint32_t intervalMs = 0;
    TxMessage msg;
};

struct Channel {
    uint32_t id = 0;
    uint32_t deviceId = 0;
    uint32_t protocolId = 0;
    uint32_t flags = 0;
    uint32_t bus = kNoBus;  // kNoBus: a _PS channel whose pins are not set
    std::map<uint32_t, uint32_t> config;
    std::vector<Filter> filters;
    uint32_t nextFilterId = 1;
    std::deque<RxMessage> rx;
    bool rxOverflow = false;
    std::deque<TxMessage> tx;
    uint64_t nextTxSeq = 1;
    uint64_t txDoneSeq = 0;                   // highest sequence number that left the transmit buffer
    uint64_t txFailedSeq = 0;                 // highest one that was given up (no flow control, or refused by the bus)
    int32_t txFailedStatus = STATUS_NOERROR;  // why it was given up, for PassThruWriteMsgs
    std::string txFailedText;
    IsoTpTx isoTx;
    std::vector<IsoTpRx> isoRx;
    std::vector<Periodic> periodic;
    uint32_t nextPeriodicId = 1;

    uint32_t Get(uint32_t parameter) const;
};

struct Device {
    bool open = false;
    uint32_t id = 0;
    uint32_t programmingMv = 0;  // voltage applied by PassThruSetProgrammingVoltage
    uint32_t programmingPin = 0;
};

struct Recorder {
    std::FILE* file = nullptr;
    std::string iface;
};

struct ReplayState {
    uint32_t generation = 0;
    bool active = false;
};

class SlcanBridge;

struct BusState {
    std::deque<BusFrame> log;  // frames not yet taken by QSim_TakeBusFrame
    bool held = false;
    Recorder recorder;
    ReplayState replay;
    SlcanBridge* bridge = nullptr;
};

// The answer of a responder node to a whole request; empty: no answer.
using IsoTpService = std::vector<uint8_t> (*)(const std::vector<uint8_t>& request);

struct IsoTpResponder {
    uint32_t bus = 0, rxId = 0, txId = 0, flags = 0;
    uint32_t functionalId = 0;       // non-zero: single-frame requests to this identifier too
    IsoTpService service = nullptr;  // nullptr: the request echoed, the first byte plus 0x40
    std::vector<uint8_t> buffer;
    size_t total = 0;
    uint8_t nextSn = 1;
    // Pending answer: payload and how far it was sent.
    std::vector<uint8_t> answer;
    size_t answerOffset = 0;
    uint8_t answerSn = 1;
    bool answerWaitingFc = false;
    uint32_t answerBlockSize = 0;  // of the flow control that the answer's peer sent
};

struct FailRule {
    uint32_t count = 0;
    int32_t status = 0;
};

struct Task {
    std::function<void()> run;
};

struct Vehicle {
    std::mutex lock;
    std::condition_variable changed;  // receive buffers, bus logs and transmit progress
    std::condition_variable schedulerWake;

    uint64_t clockBaseUs = 0;   // monotonic time of the last reset
    bool virtualTime = false;   // the clock stands still until QSim_AdvanceTime moves it
    uint64_t virtualNowUs = 0;  // the clock in virtual time
    uint64_t wallBaseUs = 0;    // wall-clock time (µs since 1970) at that moment
    uint32_t batteryMv = 12000;
    std::string firmwareVersion, dllVersion, apiVersion, ipText1, ipText2;
    bool noAdapter = false;
    uint32_t klineAddress = 0x33, klineKey1 = 0x08, klineKey2 = 0x08;

    Device devices[kMaxDevices];
    std::map<uint32_t, Channel> channels;
    uint32_t nextChannelId = 1;
    BusState buses[QSIM_BUS_COUNT];
    std::vector<IsoTpResponder> responders;
    std::map<std::string, FailRule> failRules;
    std::multimap<uint64_t, Task> tasks;  // due time (µs since reset) -> work
    uint32_t generation = 0;              // advanced by every reset
    bool vehicleOnOpen = false;           // the virtual vehicle starts with the first device (QuarlexSim only)
};

// The one vehicle of the process. It is never destroyed: threads of the library
// may still run while the process exits.
Vehicle& V();
// Starts the scheduler and applies the environment settings, once per process.
void EnsureStarted();
// Restores the state at load (texts, voltage, empty vehicle); returns the bridges
// that were running, to be joined without the lock.
std::vector<SlcanBridge*> ResetVehicle();
void JoinBridge(SlcanBridge* bridge);
SlcanBridge* DetachBridge(uint32_t bus);

// --- clock (frontend/clock.cpp) ---
uint64_t NowUs();                      // µs since the last reset
uint32_t Timestamp(uint64_t timeUs);   // the 32-bit J2534 time stamp
uint64_t WallTimeUs(uint64_t timeUs);  // wall-clock µs since 1970 of a bus time
void ResetClock();
// Virtual time: the clock stands still and the scheduler waits until AdvanceTime.
void SetVirtualTime(bool on);
// Runs the work due within the next advanceUs, each task at its own time.
void AdvanceTime(uint64_t advanceUs);

// --- last error texts (frontend/errors.cpp) ---
int32_t Fail(int32_t status, const char* text);
void SetLastErrorText(const char* text);
const char* LastErrorText();
const char* StatusName(int32_t status);

// --- scheduler (frontend/scheduler.cpp) ---
void Schedule(uint64_t dueUs, std::function<void()> run);
void StartScheduler();

// --- buses (vehicle/bus.cpp) ---
bool IsCanBus(uint32_t bus);
// Puts a frame on its bus: logs it, records it, hands it to the bridge and to the
// simulated nodes, and delivers it to every channel on the bus but the sender.
uint64_t Transmit(BusFrame frame);
// Puts a frame that a channel sends on its bus: the backend carries it outside
// first, and a frame it refuses reaches nobody. 0 with *when set to the time
// on the bus, or the refusal's status with the last-error text set.
int32_t TransmitFromChannel(BusFrame frame, uint64_t* when);
// Builds a CAN frame from J2534 form data (4 identifier bytes then data).
BusFrame CanFrame(uint32_t bus, uint32_t sender, const uint8_t* data, size_t size, uint32_t flags);
uint32_t CanId(const BusFrame& frame);

// --- channels (frontend/channel.cpp) ---
Channel* FindChannel(uint32_t channelId);
Device* FindDevice(uint32_t deviceId);
uint32_t BusOfProtocol(uint32_t protocolId);
bool IsPinSelected(uint32_t protocolId);
bool IsCanProtocol(uint32_t protocolId);
bool IsIsoTpProtocol(uint32_t protocolId);
// The CAN protocol that raw frames carry on a channel of this protocol.
uint32_t RawCanProtocolOf(uint32_t protocolId);
void PushRx(Channel& ch, RxMessage msg);
void CloseChannel(uint32_t channelId);
void ConnectChannel(Channel& ch);

// --- receive (frontend/receive.cpp) ---
void DeliverToChannel(Channel& ch, const BusFrame& frame);

// --- filters (frontend/filters.cpp) ---
bool FilterMatches(const Filter& f, const std::vector<uint8_t>& data);
// Pass and block filters: true when the data is admitted.
bool Admitted(const Channel& ch, const std::vector<uint8_t>& data);
int32_t AddFilter(Channel& ch, uint32_t type, const PASSTHRU_MSG* mask, const PASSTHRU_MSG* pattern,
                  const PASSTHRU_MSG* flow, uint32_t* filterId);
int32_t RemoveFilter(Channel& ch, uint32_t filterId);

// --- transmit (frontend/transmit.cpp) ---
int32_t ValidateTxMessage(const Channel& ch, const PASSTHRU_MSG& msg);
void QueueTx(Channel& ch, TxMessage msg);
// Transmits what the channel's transmit buffer holds, as far as the bus allows.
void PumpTx(Channel& ch);
void PumpBus(uint32_t bus);
// Sends one message at once (periodic messages), bypassing the transmit buffer:
// 0, or the status of the bus's refusal (last-error text set).
int32_t SendNow(Channel& ch, const TxMessage& msg);
void Loopback(Channel& ch, const TxMessage& msg, uint64_t timeUs);
// Ends the transmission of the transmit buffer's head message and goes on.
void FinishHeadTx(Channel& ch);
// Gives the head message up (status and text tell PassThruWriteMsgs why) and goes on.
void FailHeadTx(Channel& ch, int32_t status, const char* text);
std::vector<uint8_t> SerialWireBytes(const Channel& ch, const std::vector<uint8_t>& data);

// --- ISO 15765 (frontend/isotp.cpp) ---
bool IsoTpExtended(uint32_t txFlags);
size_t IsoTpHeaderSize(uint32_t txFlags);
// Starts the transmission of the transmit buffer's head message: 0 with
// *finished telling whether it is done already, or the status of the bus's
// refusal of its first frame (last-error text set; the message is not sent).
int32_t IsoTpStart(Channel& ch, TxMessage& msg, bool* finished);
// A frame that matched a flow control filter; returns true when consumed.
void IsoTpReceive(Channel& ch, const Filter& f, const BusFrame& frame);
const Filter* FindFlowFilterForTx(const Channel& ch, const std::vector<uint8_t>& data, uint32_t txFlags);
const Filter* FindFlowFilterForRx(const Channel& ch, const BusFrame& frame);
void ResetIsoTp(Channel& ch);

// --- simulated nodes (vehicle/nodes.cpp) ---
void NodesSee(const BusFrame& frame);
int32_t FiveBaudInit(Channel& ch, const SBYTE_ARRAY* in, SBYTE_ARRAY* out);
int32_t FastInit(Channel& ch, const PASSTHRU_MSG* in, PASSTHRU_MSG* out);

// --- the virtual vehicle's nodes (vehicle/virtual_vehicle.cpp) ---
// Starts the engine, transmission, J1708 and OBD nodes once per reset.
void StartVirtualVehicle();
void StopVirtualVehicle();
void VirtualVehicleSees(const BusFrame& frame);

// --- I/O controls (frontend/ioctl.cpp) ---
int32_t Ioctl(uint32_t handle, uint32_t ioctlId, void* input, void* output);
void DefaultConfig(Channel& ch);

// --- periodic messages (frontend/periodic.cpp) ---
int32_t StartPeriodic(Channel& ch, const PASSTHRU_MSG& msg, uint32_t intervalMs, uint32_t* msgId);
int32_t StopPeriodic(Channel& ch, uint32_t msgId);

// --- bridge, logs (bridges/slcan.cpp, bridges/candump.cpp) ---
void BridgeSee(SlcanBridge* bridge, const BusFrame& frame);
void RecordFrame(Recorder& rec, const BusFrame& frame);
void StopRecorder(Recorder& rec);
std::string FormatCandumpLine(const BusFrame& frame, uint64_t wallUs, const std::string& iface);
bool ParseCandumpLine(const std::string& line, uint64_t* wallUs, BusFrame* frame);

// --- the time a PassThru call takes (frontend/call_latency.cpp) ---
void SetCallLatencyUs(uint32_t microseconds);
uint32_t CallLatencyUs();
// Sleeps for the call latency; called by every PassThru call before it takes the lock.
void WaitCallLatency();

// --- environment settings (frontend/settings.cpp) ---
void ApplyEnvironment();
void OnFirstOpen();

}  // namespace qsim
