// Fault injection: QuarlexSim makes one J2534 call fail with a chosen status
// in each path of the driver that uses it. Every row gives the RP1210 code
// and the recorded text the driver owes for it; after each row the tables
// must still serve a new connect and send, and the sanitizer build finds no
// leak.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "api/traffic/notify_window.h"
#include "driver/api/wait_limits.h"
#include "hostile/j1939_frames.h"
#include "support/sim_driver.h"

namespace {

using simdriver::J1939Id;
using simdriver::J1939TxMessage;

// The simulator's text for a failure it was asked to make.
std::string Injected(const char* function) { return std::string(function) + " failed as QSim_FailNext asked"; }

// Where the failing call is made.
enum class Path {
    Connect,
    Transmit,
    SendQueue,
    ReceivePoll,
    Disconnect,
    // RP1210_SendCommand
    PassAll,           // set all filter states to pass
    MessageFilter,     // the message filter command of the client's protocol
    Discard,           // set all filter states to discard, after a pass; count: cycles
    FlowControlSet,    // ISO 15765 flow-control filter
    FlowControlClear,  // clear the flow-control filters
    BaudChange,        // the baud-rate command of the client's protocol
    BaudRead,          // get protocol connection baud rate
    SetMode,           // raw mode (J1708, ISO 9141 / KWP2000)
    Echo,              // echo transmitted messages on
    Flush,             // flush the transmit and receive buffers
    Reset,             // reset device
    Protect,           // protect J1939 address: the Address Claimed frame
    // RP1210_Ioctl
    GetConfig,
    SetConfig,
    FiveBaudInit,
    FastInit,
    // The broadcast list
    BroadcastAdd,
    BroadcastRemove,
    BroadcastDestroy,  // of two entries
    // A client leaves a channel that another client keeps
    LeaveSharedChannel,
    // The J1939 transport of a 20-byte message (a numbered send, or blocking)
    BamAnnounce,  // the TP.CM_BAM write
    BamData,      // a TP.DT write, after the announce went out
    CmRts,        // the RTS write
    CmBurst,      // the TP.DT burst that answers the CTS
    BlockingBamAnnounce,
    BlockingBamData,
    BlockingCmRts,
    BlockingCmBurst,
};

struct Case {
    const char* function;
    uint32_t count;  // how many calls fail in a row
    int32_t status;
    Path path;
    const char* protocol;  // of the client the path runs for
    int expected;          // RP1210 result
    std::string text;      // the last error text afterwards; empty: not checked
};

const char* PathName(Path p) {
    switch (p) {
        case Path::Connect: return "connect";
        case Path::Transmit: return "transmit";
        case Path::SendQueue: return "send queue";
        case Path::ReceivePoll: return "receive poll";
        case Path::Disconnect: return "disconnect";
        case Path::PassAll: return "set all filters to pass";
        case Path::MessageFilter: return "set message filtering";
        case Path::Discard: return "set all filters to discard";
        case Path::FlowControlSet: return "set flow-control filter";
        case Path::FlowControlClear: return "clear flow-control filters";
        case Path::BaudChange: return "baud-rate change";
        case Path::BaudRead: return "baud-rate read";
        case Path::SetMode: return "set mode";
        case Path::Echo: return "echo";
        case Path::Flush: return "flush buffers";
        case Path::Reset: return "reset device";
        case Path::Protect: return "protect address";
        case Path::GetConfig: return "Ioctl GET_CONFIG";
        case Path::SetConfig: return "Ioctl SET_CONFIG";
        case Path::FiveBaudInit: return "Ioctl FIVE_BAUD_INIT";
        case Path::FastInit: return "Ioctl FAST_INIT";
        case Path::BroadcastAdd: return "broadcast add";
        case Path::BroadcastRemove: return "broadcast remove";
        case Path::BroadcastDestroy: return "broadcast destroy";
        case Path::LeaveSharedChannel: return "disconnect from a shared channel";
        case Path::BamAnnounce: return "numbered BAM announce";
        case Path::BamData: return "numbered BAM data";
        case Path::CmRts: return "numbered RTS";
        case Path::CmBurst: return "numbered TP.DT burst";
        case Path::BlockingBamAnnounce: return "blocking BAM announce";
        case Path::BlockingBamData: return "blocking BAM data";
        case Path::BlockingCmRts: return "blocking RTS";
        case Path::BlockingCmBurst: return "blocking TP.DT burst";
    }
    return "?";
}

const std::string kConnecting = "Error Connecting: ";
const std::string kEarlierError = "an earlier error";

// The PassThruIoctl statuses that the driver describes with the library's
// text; any other one yields the same code with nothing recorded.
const int32_t kDescribedIoctlStatuses[] = {ERR_NOT_SUPPORTED,       ERR_INVALID_CHANNEL_ID, ERR_NULL_PARAMETER,
                                           ERR_INVALID_IOCTL_VALUE, ERR_FAILED,             ERR_DEVICE_NOT_CONNECTED,
                                           ERR_INVALID_MSG,         ERR_INVALID_IOCTL_ID,   ERR_INVALID_DEVICE_ID};

// Pass, discard cycles whose filter stop fails: more than the pass and block
// filters a J2534 channel usually holds (10).
constexpr uint32_t kLeakCycles = 12;

// J1939 parties of the transport rows.
constexpr uint8_t kOwnAddress = 0x80;
constexpr uint8_t kPeer = 0x21;
constexpr uint32_t kTransportPgn = 0xFEE5;
constexpr size_t kTransportSize = 20;  // 3 packets
constexpr size_t kLongBamSize = 100;   // 15 packets, about a second of BAM

// The first open names the adapter, the second asks for any: both fail.
std::vector<Case> ConnectCases() {
    std::vector<Case> cases = {
        {"PassThruOpen", 2, ERR_DEVICE_NOT_CONNECTED, Path::Connect, "J1939", ERR_HARDWARE_NOT_RESPONDING,
         "Could not open device RTN=8: " + Injected("PassThruOpen")},
        {"PassThruOpen", 2, ERR_FAILED, Path::Connect, "J1939", ERR_HARDWARE_NOT_RESPONDING,
         "Could not open device RTN=7: " + Injected("PassThruOpen")},
        {"PassThruReadVersion", 1, ERR_FAILED, Path::Connect, "J1939", ERR_HARDWARE_NOT_RESPONDING,
         "Could not read Revision, RTN=7"},
        {"PassThruReadVersion", 1, ERR_DEVICE_NOT_CONNECTED, Path::Connect, "J1708", ERR_HARDWARE_NOT_RESPONDING,
         "Could not read Revision, RTN=8"},
        {"PassThruConnect", 1, ERR_INVALID_PROTOCOL_ID, Path::Connect, "J1939", ERR_INVALID_PROTOCOL,
         kConnecting + Injected("PassThruConnect")},
        {"PassThruConnect", 1, ERR_CHANNEL_IN_USE, Path::Connect, "J1708", ERR_CLIENT_ALREADY_CONNECTED,
         kConnecting + Injected("PassThruConnect")},
        {"PassThruConnect", 1, ERR_INVALID_DEVICE_ID, Path::Connect, "CAN", ERR_INVALID_DEVICE,
         kConnecting + Injected("PassThruConnect")},
        {"PassThruConnect", 1, ERR_FAILED, Path::Connect, "ISO15765", ERR_HARDWARE_NOT_RESPONDING,
         kConnecting + Injected("PassThruConnect")},
        {"PassThruConnect", 1, ERR_DEVICE_NOT_CONNECTED, Path::Connect, "J1939", ERR_HARDWARE_NOT_RESPONDING,
         kConnecting + Injected("PassThruConnect")},
    };
    // The channel's configuration: every status the wrapper describes with
    // the library's text, and one it does not.
    const char* protocols[] = {"J1939", "J1708", "CAN", "ISO15765", "J1939:Channel=2"};
    int i = 0;
    for (int32_t status : kDescribedIoctlStatuses) {
        cases.push_back({"PassThruIoctl", 1, status, Path::Connect, protocols[i++ % 5], ERR_HARDWARE_NOT_RESPONDING,
                         kConnecting + Injected("PassThruIoctl")});
    }
    cases.push_back({"PassThruIoctl", 1, ERR_BUFFER_EMPTY, Path::Connect, "J1708", ERR_HARDWARE_NOT_RESPONDING,
                     kConnecting + Injected("PassThruIoctl")});
    // The J1939 protocol filters are best effort: a connect goes on, when
    // both fail and when only the first (the block filter) does, on either
    // CAN channel.
    cases.push_back({"PassThruStartMsgFilter", 2, ERR_EXCEEDED_LIMIT, Path::Connect, "J1939", kFirstClientId, ""});
    cases.push_back({"PassThruStartMsgFilter", 1, ERR_FAILED, Path::Connect, "J1939", kFirstClientId, ""});
    cases.push_back(
        {"PassThruStartMsgFilter", 2, ERR_DEVICE_NOT_CONNECTED, Path::Connect, "J1939:Channel=2", kFirstClientId, ""});
    return cases;
}

std::vector<Case> TransmitCases(Path path, const char* protocol) {
    struct Row {
        int32_t status;
        int expected;
    };
    const Row rows[] = {
        {ERR_NOT_SUPPORTED, ERR_MESSAGE_NOT_SENT},       {ERR_INVALID_CHANNEL_ID, ERR_MESSAGE_NOT_SENT},
        {ERR_NULL_PARAMETER, ERR_MESSAGE_NOT_SENT},      {ERR_FAILED, ERR_MESSAGE_NOT_SENT},
        {ERR_TIMEOUT, ERR_MESSAGE_NOT_SENT},             {ERR_INVALID_MSG, ERR_MESSAGE_NOT_SENT},
        {ERR_MSG_PROTOCOL_ID, ERR_MESSAGE_NOT_SENT},     {ERR_NO_FLOW_CONTROL, ERR_MESSAGE_NOT_SENT},
        {ERR_DEVICE_NOT_CONNECTED, ERR_HARDWARE_NOT_RESPONDING},
        {ERR_INVALID_DEVICE_ID, ERR_HARDWARE_NOT_RESPONDING},
        {ERR_BUFFER_FULL, ERR_TX_QUEUE_FULL},
    };
    std::vector<Case> cases;
    for (const Row& r : rows) {
        int expected = r.expected;
        // A send queue whose first write found the buffer full goes on
        // polling: the next poll writes the messages the library did not
        // take, and the loopback of the last one ends the call.
        if (path == Path::SendQueue && expected == ERR_TX_QUEUE_FULL) expected = 0;
        cases.push_back({"PassThruWriteMsgs", 1, r.status, path, protocol, expected,
                         path == Path::SendQueue && r.status == ERR_BUFFER_FULL ? ""
                                                                                : Injected("PassThruWriteMsgs")});
    }
    // A status without a mapping: hardware not responding, and the last
    // error is left as it was.
    cases.push_back({"PassThruWriteMsgs", 1, ERR_BUFFER_EMPTY, path, protocol, ERR_HARDWARE_NOT_RESPONDING,
                     "an earlier error"});
    return cases;
}

// The receive poll says nothing to anyone about a failed read: the
// following polls read on, and a blocking send still sees its loopback.
std::vector<Case> ReceiveCases() {
    std::vector<Case> cases;
    for (int32_t status : {ERR_FAILED, ERR_DEVICE_NOT_CONNECTED, ERR_INVALID_CHANNEL_ID, ERR_BUFFER_OVERFLOW,
                           ERR_TIMEOUT, ERR_BUFFER_EMPTY, ERR_NULL_PARAMETER}) {
        cases.push_back({"PassThruReadMsgs", 5, status, Path::ReceivePoll, "J1939", 0, ""});
    }
    return cases;
}

// Closing fails: logged only, the records are freed all the same.
std::vector<Case> DisconnectCases() {
    return {
        {"PassThruDisconnect", 1, ERR_INVALID_CHANNEL_ID, Path::Disconnect, "J1939", 0, ""},
        {"PassThruDisconnect", 1, ERR_FAILED, Path::Disconnect, "J1708", 0, ""},
        {"PassThruClose", 1, ERR_INVALID_DEVICE_ID, Path::Disconnect, "J1939", 0, ""},
        {"PassThruClose", 1, ERR_DEVICE_NOT_CONNECTED, Path::Disconnect, "CAN", 0, ""},
    };
}

std::string PassAllRefused(int32_t status) {
    return "Error setting J2534 Pass All filter " + std::to_string(status) + ", " + Injected("PassThruStartMsgFilter");
}

// The receive filter commands. A pass-all filter the library refuses leaves
// the client receiving nothing: the command fails with the library's text
// and changes nothing. A pass-all filter whose stop fails stays the
// channel's, so that cycles of pass and discard do not fill the adapter.
std::vector<Case> FilterCommandCases() {
    std::vector<Case> cases;
    const std::pair<int32_t, const char*> passAll[] = {{ERR_EXCEEDED_LIMIT, "J1939"},
                                                       {ERR_FAILED, "CAN"},
                                                       {ERR_DEVICE_NOT_CONNECTED, "J1708"},
                                                       {ERR_INVALID_CHANNEL_ID, "ISO15765"},
                                                       {ERR_INVALID_MSG, "J1939:Channel=2"}};
    for (const auto& [status, protocol] : passAll) {
        cases.push_back({"PassThruStartMsgFilter", 1, status, Path::PassAll, protocol, ERR_HARDWARE_NOT_RESPONDING,
                         PassAllRefused(status)});
    }
    const std::pair<int32_t, const char*> messageFilter[] = {
        {ERR_EXCEEDED_LIMIT, "J1939"}, {ERR_FAILED, "CAN"}, {ERR_NOT_SUPPORTED, "J1708"}, {ERR_TIMEOUT, "J1939"}};
    for (const auto& [status, protocol] : messageFilter) {
        cases.push_back({"PassThruStartMsgFilter", 1, status, Path::MessageFilter, protocol,
                         ERR_HARDWARE_NOT_RESPONDING, PassAllRefused(status)});
    }
    // Discarding works without the adapter: the command succeeds and records
    // nothing. A library that no longer knows the filter id lets it go.
    cases.push_back({"PassThruStopMsgFilter", kLeakCycles, ERR_FAILED, Path::Discard, "J1939", 0, kEarlierError});
    cases.push_back({"PassThruStopMsgFilter", kLeakCycles, ERR_DEVICE_NOT_CONNECTED, Path::Discard, "CAN", 0,
                     kEarlierError});
    cases.push_back({"PassThruStopMsgFilter", kLeakCycles, ERR_TIMEOUT, Path::Discard, "J1708", 0, kEarlierError});
    cases.push_back({"PassThruStopMsgFilter", 1, ERR_INVALID_FILTER_ID, Path::Discard, "J1939", 0, kEarlierError});
    return cases;
}

// ISO 15765 flow-control filters: a start refused for any reason but "the
// same filter exists" fails the command; block size and STmin that cannot
// be set, and a filter that cannot be stopped, are only logged.
std::vector<Case> FlowControlCases() {
    std::vector<Case> cases;
    for (int32_t status : {ERR_FAILED, ERR_EXCEEDED_LIMIT, ERR_INVALID_MSG, ERR_DEVICE_NOT_CONNECTED}) {
        cases.push_back({"PassThruStartMsgFilter", 1, status, Path::FlowControlSet, "ISO15765", ERR_INVALID_COMMAND,
                         "Error Setting Flow filter"});
    }
    cases.push_back({"PassThruStartMsgFilter", 1, ERR_NOT_UNIQUE, Path::FlowControlSet, "ISO15765", 0, kEarlierError});
    cases.push_back({"PassThruIoctl", 1, ERR_FAILED, Path::FlowControlSet, "ISO15765", 0, kEarlierError});
    cases.push_back({"PassThruIoctl", 1, ERR_BUFFER_EMPTY, Path::FlowControlSet, "ISO15765", 0, kEarlierError});
    for (int32_t status : {ERR_FAILED, ERR_INVALID_FILTER_ID, ERR_DEVICE_NOT_CONNECTED}) {
        cases.push_back({"PassThruStopMsgFilter", 1, status, Path::FlowControlClear, "ISO15765", 0, kEarlierError});
    }
    return cases;
}

// The baud-rate commands: the code of the protocol's command with the
// library's text, whether or not the status is one the wrapper describes;
// the read of the rate: 129 with the library's text.
std::vector<Case> BaudCases() {
    const std::pair<const char*, int> commands[] = {{"J1939", ERR_J1939_BAUD_SET_NONSTANDARD},
                                                    {"ISO15765", ERR_CAN_BAUD_SET_NONSTANDARD},
                                                    {"CAN", ERR_CAN_BAUD_SET_NONSTANDARD},
                                                    {"J1708", ERR_J1708_BAUD_SET_NONSTANDARD}};
    std::vector<Case> cases;
    for (const auto& [protocol, code] : commands) {
        for (int32_t status : {ERR_FAILED, ERR_INVALID_IOCTL_VALUE, ERR_EXCEEDED_LIMIT}) {
            cases.push_back(
                {"PassThruIoctl", 1, status, Path::BaudChange, protocol, code, "Error " + Injected("PassThruIoctl")});
        }
    }
    const std::pair<int32_t, const char*> reads[] = {
        {ERR_FAILED, "J1939"}, {ERR_INVALID_IOCTL_ID, "CAN"}, {ERR_BUFFER_EMPTY, "J1708"}};
    for (const auto& [status, protocol] : reads) {
        cases.push_back({"PassThruIoctl", 1, status, Path::BaudRead, protocol, ERR_INVALID_CLIENT_ID,
                         Injected("PassThruIoctl")});
    }
    return cases;
}

// The commands that clear the adapter's transmit buffer, reset the device
// or claim an address.
std::vector<Case> OtherCommandCases() {
    std::vector<Case> cases;
    // The setting changes; a failed clear is recorded (with the library's
    // text where the wrapper describes the status) but not returned.
    const std::pair<Path, const char*> clears[] = {{Path::SetMode, "J1708"},   {Path::SetMode, "ISO9141"},
                                                   {Path::SetMode, "KWP2000"}, {Path::Echo, "J1939"},
                                                   {Path::Echo, "CAN"},        {Path::Flush, "J1939"},
                                                   {Path::Flush, "J1708"}};
    for (const auto& [path, protocol] : clears) {
        cases.push_back({"PassThruIoctl", 1, ERR_FAILED, path, protocol, 0, Injected("PassThruIoctl")});
        cases.push_back({"PassThruIoctl", 1, ERR_EXCEEDED_LIMIT, path, protocol, 0, kEarlierError});
    }
    // Reset device disconnects as RP1210_ClientDisconnect does: closing
    // failures are logged, the record is freed.
    cases.push_back({"PassThruDisconnect", 1, ERR_FAILED, Path::Reset, "J1939", 0, ""});
    cases.push_back({"PassThruClose", 1, ERR_DEVICE_NOT_CONNECTED, Path::Reset, "CAN", 0, ""});
    // The Address Claimed frame refused: the address is not taken.
    const std::string claimRefused = "Sending Address Claim failed: " + Injected("PassThruWriteMsgs");
    cases.push_back({"PassThruWriteMsgs", 1, ERR_FAILED, Path::Protect, "J1939", ERR_COULD_NOT_TX_ADDRESS_CLAIMED,
                     claimRefused});
    cases.push_back({"PassThruWriteMsgs", 1, ERR_BUFFER_FULL, Path::Protect, "J1939:Channel=2",
                     ERR_COULD_NOT_TX_ADDRESS_CLAIMED, claimRefused});
    cases.push_back({"PassThruWriteMsgs", 1, ERR_DEVICE_NOT_CONNECTED, Path::Protect, "J1939",
                     ERR_COULD_NOT_TX_ADDRESS_CLAIMED, claimRefused});
    return cases;
}

// RP1210_Ioctl: hardware not responding, with the library's text where the
// wrapper describes the status; the application's structures untouched.
std::vector<Case> IoctlCases() {
    std::vector<Case> cases;
    const char* protocols[] = {"J1939", "CAN", "J1708", "ISO15765"};
    int i = 0;
    for (int32_t status : kDescribedIoctlStatuses) {
        cases.push_back({"PassThruIoctl", 1, status, Path::GetConfig, protocols[i++ % 4], ERR_HARDWARE_NOT_RESPONDING,
                         Injected("PassThruIoctl")});
    }
    cases.push_back({"PassThruIoctl", 1, ERR_BUFFER_EMPTY, Path::GetConfig, "J1939", ERR_HARDWARE_NOT_RESPONDING,
                     kEarlierError});
    cases.push_back({"PassThruIoctl", 1, ERR_FAILED, Path::SetConfig, "J1939", ERR_HARDWARE_NOT_RESPONDING,
                     Injected("PassThruIoctl")});
    cases.push_back({"PassThruIoctl", 1, ERR_INVALID_IOCTL_VALUE, Path::SetConfig, "CAN", ERR_HARDWARE_NOT_RESPONDING,
                     Injected("PassThruIoctl")});
    cases.push_back({"PassThruIoctl", 1, ERR_EXCEEDED_LIMIT, Path::SetConfig, "J1708", ERR_HARDWARE_NOT_RESPONDING,
                     kEarlierError});
    cases.push_back({"PassThruIoctl", 1, ERR_FAILED, Path::FiveBaudInit, "ISO9141", ERR_HARDWARE_NOT_RESPONDING,
                     Injected("PassThruIoctl")});
    cases.push_back({"PassThruIoctl", 1, ERR_TIMEOUT, Path::FiveBaudInit, "ISO9141", ERR_HARDWARE_NOT_RESPONDING,
                     kEarlierError});
    cases.push_back({"PassThruIoctl", 1, ERR_DEVICE_NOT_CONNECTED, Path::FastInit, "KWP2000",
                     ERR_HARDWARE_NOT_RESPONDING, Injected("PassThruIoctl")});
    cases.push_back({"PassThruIoctl", 1, ERR_BUFFER_EMPTY, Path::FastInit, "KWP2000", ERR_HARDWARE_NOT_RESPONDING,
                     kEarlierError});
    return cases;
}

// The broadcast list: the command succeeds and its result byte tells; the
// list stays true to what runs.
std::vector<Case> BroadcastCases() {
    std::vector<Case> cases;
    const std::pair<int32_t, const char*> adds[] = {{ERR_EXCEEDED_LIMIT, "J1939"},
                                                    {ERR_FAILED, "CAN"},
                                                    {ERR_INVALID_MSG, "J1708"},
                                                    {ERR_INVALID_TIME_INTERVAL, "J1939"}};
    for (const auto& [status, protocol] : adds)
        cases.push_back({"PassThruStartPeriodicMsg", 1, status, Path::BroadcastAdd, protocol, 0, kEarlierError});
    cases.push_back({"PassThruStopPeriodicMsg", 1, ERR_INVALID_MSG_ID, Path::BroadcastRemove, "J1939", 0, kEarlierError});
    cases.push_back({"PassThruStopPeriodicMsg", 1, ERR_FAILED, Path::BroadcastRemove, "CAN", 0, kEarlierError});
    cases.push_back({"PassThruStopPeriodicMsg", 1, ERR_FAILED, Path::BroadcastDestroy, "J1939", 0, kEarlierError});
    cases.push_back(
        {"PassThruStopPeriodicMsg", 2, ERR_DEVICE_NOT_CONNECTED, Path::BroadcastDestroy, "J1708", 0, kEarlierError});
    return cases;
}

// A client leaves a channel that another keeps: its flow-control filters and
// periodic messages stop; a stop that fails is logged, and the disconnect
// succeeds.
std::vector<Case> LeaveSharedChannelCases() {
    return {
        {"PassThruStopMsgFilter", 1, ERR_FAILED, Path::LeaveSharedChannel, "ISO15765", 0, ""},
        {"PassThruStopMsgFilter", 1, ERR_DEVICE_NOT_CONNECTED, Path::LeaveSharedChannel, "ISO15765", 0, ""},
        {"PassThruStopPeriodicMsg", 1, ERR_FAILED, Path::LeaveSharedChannel, "J1939", 0, ""},
        {"PassThruStopPeriodicMsg", 1, ERR_INVALID_MSG_ID, Path::LeaveSharedChannel, "CAN", 0, ""},
    };
}

// J1939 transport frames refused by the library. A numbered send returns its
// number at once and is told number + 128 when the transfer ends; a blocking
// send returns 159. An RTS refused is refused at once. Every other status is
// a refusal the same way: there is no mapping.
std::vector<Case> TransportCases() {
    constexpr int kFirstNumber = 1;  // a new client's first transmit message number
    std::vector<Case> cases;
    for (int32_t status : {ERR_BUFFER_FULL, ERR_DEVICE_NOT_CONNECTED}) {
        const std::string rtsRefused = "Sending CM RTS msg failed " + std::to_string(status);
        cases.push_back({"PassThruWriteMsgs", 1, status, Path::BamAnnounce, "J1939", kFirstNumber, kEarlierError});
        cases.push_back({"PassThruWriteMsgs", 1, status, Path::BamData, "J1939", kFirstNumber, kEarlierError});
        cases.push_back({"PassThruWriteMsgs", 1, status, Path::CmRts, "J1939", ERR_MESSAGE_NOT_SENT, rtsRefused});
        cases.push_back({"PassThruWriteMsgs", 1, status, Path::CmBurst, "J1939", kFirstNumber, kEarlierError});
        cases.push_back({"PassThruWriteMsgs", 1, status, Path::BlockingBamAnnounce, "J1939", ERR_MESSAGE_NOT_SENT, ""});
        cases.push_back({"PassThruWriteMsgs", 1, status, Path::BlockingBamData, "J1939", ERR_MESSAGE_NOT_SENT, ""});
        cases.push_back(
            {"PassThruWriteMsgs", 1, status, Path::BlockingCmRts, "J1939", ERR_MESSAGE_NOT_SENT, rtsRefused});
        cases.push_back({"PassThruWriteMsgs", 1, status, Path::BlockingCmBurst, "J1939", ERR_MESSAGE_NOT_SENT, ""});
    }
    return cases;
}

// Bytes of a command buffer, written as numbers.
std::vector<char> Bytes(std::initializer_list<int> values) {
    std::vector<char> bytes;
    for (int v : values) bytes.push_back(static_cast<char>(v));
    return bytes;
}

// A frame the driver's channel put on the first CAN bus.
struct BusFrame {
    uint32_t id = 0;
    std::vector<uint8_t> data;
    uint8_t Pf() const { return static_cast<uint8_t>(id >> 16); }
    uint8_t Ps() const { return static_cast<uint8_t>(id >> 8); }
    uint8_t Sa() const { return static_cast<uint8_t>(id); }
    bool IsTpCm(uint8_t control, uint8_t destination) const {
        return Sa() == kOwnAddress && Pf() == hostile::kPfTransportCm && Ps() == destination && !data.empty() &&
               data[0] == control;
    }
    bool IsTpDt(uint8_t destination) const {
        return Sa() == kOwnAddress && Pf() == hostile::kPfTransportData && Ps() == destination;
    }
};

enum class Stage { Announce, Data, Rts, Burst };

class FaultTest : public simdriver::SimDriverTest {
protected:
    // A message that the client's protocol accepts, in its transmit layout.
    static std::vector<char> MessageFor(const std::string& protocol) {
        if (protocol.rfind("J1708", 0) == 0) return {8, static_cast<char>(0x80), 1, 2};
        // A CAN channel takes 29-bit identifiers by default: type 1, then the
        // identifier, most significant byte first.
        if (protocol.rfind("CAN", 0) == 0) return {1, 0x18, static_cast<char>(0xFE), static_cast<char>(0xF1), 0x21, 1, 2, 3};
        return J1939TxMessage(0xFEF1, 0x80, 0xFF, {1, 2, 3, 4, 5, 6, 7, 8});
    }

    int Run(const Case& c) {
        switch (c.path) {
            case Path::PassAll: return RunPassAll(c);
            case Path::MessageFilter: return RunMessageFilter(c);
            case Path::Discard: return RunDiscard(c);
            case Path::FlowControlSet: return RunFlowControlSet(c);
            case Path::FlowControlClear: return RunFlowControlClear(c);
            case Path::BaudChange: return RunBaudChange(c);
            case Path::BaudRead: return RunBaudRead(c);
            case Path::SetMode:
            case Path::Echo:
            case Path::Flush: return RunClearingCommand(c);
            case Path::Reset: return RunReset(c);
            case Path::Protect: return RunProtect(c);
            case Path::GetConfig:
            case Path::SetConfig: return RunConfigIoctl(c);
            case Path::FiveBaudInit: return RunFiveBaudInit(c);
            case Path::FastInit: return RunFastInit(c);
            case Path::BroadcastAdd: return RunBroadcastAdd(c);
            case Path::BroadcastRemove: return RunBroadcastRemove(c);
            case Path::BroadcastDestroy: return RunBroadcastDestroy(c);
            case Path::LeaveSharedChannel: return RunLeaveSharedChannel(c);
            case Path::BamAnnounce: return RunTransport(c, Stage::Announce, false);
            case Path::BamData: return RunTransport(c, Stage::Data, false);
            case Path::CmRts: return RunTransport(c, Stage::Rts, false);
            case Path::CmBurst: return RunTransport(c, Stage::Burst, false);
            case Path::BlockingBamAnnounce: return RunTransport(c, Stage::Announce, true);
            case Path::BlockingBamData: return RunTransport(c, Stage::Data, true);
            case Path::BlockingCmRts: return RunTransport(c, Stage::Rts, true);
            case Path::BlockingCmBurst: return RunTransport(c, Stage::Burst, true);
            case Path::Connect: {
                sim.FailNext(c.function, c.count, c.status);
                int16_t id = Connect(c.protocol);
                sim.FailNext(c.function, 0, 0);
                if (id >= kFirstClientId) RP1210_ClientDisconnect(id);
                return id;
            }
            case Path::Transmit:
            case Path::SendQueue: return RunTransmit(c);
            case Path::ReceivePoll: return RunReceive(c);
            case Path::Disconnect: {
                int16_t id = Connect(c.protocol);
                EXPECT_GE(id, kFirstClientId) << LastText();
                sim.FailNext(c.function, c.count, c.status);
                int16_t rc = RP1210_ClientDisconnect(id);
                sim.FailNext(c.function, 0, 0);
                EXPECT_EQ(RP1210_ClientDisconnect(id), ERR_CLIENT_DISCONNECTED) << "the record is free";
                return rc;
            }
        }
        return -1;
    }

    int RunTransmit(const Case& c) {
        int16_t id = Connect(c.protocol);
        EXPECT_GE(id, kFirstClientId) << LastText();
        // An earlier error, so that a failure that records nothing shows.
        SET_ERROR(ERR_INVALID_COMMAND, "an earlier error");
        sim.FailNext(c.function, c.count, c.status);
        int16_t rc;
        if (c.path == Path::Transmit) {
            std::vector<char> msg = MessageFor(c.protocol);
            rc = RP1210_SendMessage(id, msg.data(), static_cast<int16_t>(msg.size()), 0, 0);
        } else {
            PASSTHRU_MSG queue[2] = {};
            for (PASSTHRU_MSG& m : queue) {
                const unsigned char bytes[6] = {0x18, 0xFE, 0xF1, 0x80, 1, 2};
                std::memcpy(m.Data, bytes, sizeof bytes);
                m.DataSize = sizeof bytes;
                m.TxFlags = CAN_29BIT_ID;
            }
            rc = RP1210_SendQueue(id, 2, queue);
        }
        sim.FailNext(c.function, 0, 0);
        text = LastText();
        textTaken = true;
        EXPECT_EQ(RP1210_ClientDisconnect(id), 0);
        return rc;
    }

    int RunReceive(const Case& c) {
        int16_t id = Connect(c.protocol);
        EXPECT_GE(id, kFirstClientId) << LastText();
        sim.FailNext(c.function, c.count, c.status);
        std::vector<char> msg = MessageFor(c.protocol);
        // Blocking: ends when the receive poll has read the loopback.
        int16_t rc = RP1210_SendMessage(id, msg.data(), static_cast<int16_t>(msg.size()), 0, 1);
        sim.FailNext(c.function, 0, 0);
        char status[16];
        EXPECT_EQ(RP1210_GetHardwareStatus(id, status, sizeof status, 0), 0);
        EXPECT_EQ(RP1210_ClientDisconnect(id), 0);
        return rc;
    }

    // Each attach may start a log file of its own (its name carries the
    // time in seconds): the rows' log checks read only the current one.
    void ForgetLogs() {
        for (const auto& file : testenv::FilesStartingWith(registry.WindowsDirectory(), "DebugRP1210"))
            std::filesystem::remove(file);
    }

    // After every row: the next connect and send work and leave nothing.
    void ExpectTablesWhole() {
        int16_t id = Connect("J1939:Baud=250");
        ASSERT_EQ(id, kFirstClientId) << LastText();
        std::vector<char> msg = MessageFor("J1939");
        EXPECT_EQ(RP1210_SendMessage(id, msg.data(), static_cast<int16_t>(msg.size()), 0, 0), 0) << LastText();
        EXPECT_EQ(RP1210_ClientDisconnect(id), 0);
        EXPECT_EQ(RP1210_ClientDisconnect(id), ERR_CLIENT_DISCONNECTED);
    }

    void RunTable(const std::vector<Case>& cases) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.function) + " status " + std::to_string(c.status) + " in " +
                         PathName(c.path) + " of " + c.protocol);
            ForgetLogs();
            Attach(2);
            text.clear();
            textTaken = false;
            int rc = Run(c);
            if (!textTaken) text = LastText();
            EXPECT_EQ(rc, c.expected);
            if (!c.text.empty()) {
                EXPECT_EQ(text, c.text);
            }
            ExpectTablesWhole();
            Detach();
            sim.Reset();
        }
    }

    std::string text;
    bool textTaken = false;  // the path took the text right after the failing call

    // ---- What the command, I/O control and transport paths share ----

    static int16_t Command(int16_t id, int16_t number) {
        char none = 0;
        return RP1210_SendCommand(number, id, &none, 0);
    }
    static int16_t Command(int16_t id, int16_t number, std::vector<char>& bytes) {
        return RP1210_SendCommand(number, id, bytes.data(), static_cast<int16_t>(bytes.size()));
    }

    static int16_t Connected(const char* protocol) {
        int16_t id = Connect(protocol);
        EXPECT_GE(id, kFirstClientId) << protocol << ": " << LastText();
        return id;
    }

    // Makes the row's call fail while `call` runs, after an earlier error,
    // so that a failure that records nothing shows; takes the text then.
    template <typename F>
    int Failing(const Case& c, F call) {
        SET_ERROR(ERR_INVALID_COMMAND, "an earlier error");
        sim.FailNext(c.function, c.count, c.status);
        int rc = call();
        sim.FailNext(c.function, 0, 0);
        text = LastText();
        textTaken = true;
        return rc;
    }

    // The protocols whose clients read the frames injected below.
    static bool ReadsPeerFrames(const std::string& protocol) { return protocol == "J1939" || protocol == "CAN"; }

    // A frame of another node on the first CAN bus (PGN 0xFEF1 from kPeer)
    // reaches the client; its last data byte is 2 in every receive layout.
    bool ReceivesFromPeer(int16_t id) {
        EXPECT_EQ(Inject(J1939Id(6, 0xFE, 0xF1, kPeer), {9, 8, 7, 6, 5, 4, 3, 2}), STATUS_NOERROR);
        char buffer[64];
        for (int i = 0; i < 400; ++i) {
            int16_t n = RP1210_ReadMessage(id, buffer, sizeof buffer, 0);
            if (n > 0 && buffer[n - 1] == 2) return true;
            plat::SleepMs(5);
        }
        return false;
    }

    // The oldest frame of the driver's channels on a bus that satisfies
    // `wanted`, waiting up to timeoutMs; frames before it are dropped.
    template <typename F>
    std::optional<BusFrame> WaitForFrame(F wanted, uint32_t timeoutMs, uint32_t bus = QSIM_BUS_CAN1) {
        const uint32_t start = plat::TickCount();
        auto frame = std::make_unique<QSIM_FRAME>();
        for (;;) {
            const uint32_t spent = plat::TickCount() - start;
            if (spent > timeoutMs) return std::nullopt;
            if (sim.TakeBusFrame(bus, frame.get(), timeoutMs - spent) != STATUS_NOERROR) return std::nullopt;
            if (frame->Sender >= QSIM_SENDER_INJECT || frame->DataSize < 4) continue;
            BusFrame f;
            const unsigned char* d = frame->Data;
            f.id = ((uint32_t{d[0]} << 24) | (uint32_t{d[1]} << 16) | (uint32_t{d[2]} << 8) | d[3]) & 0x1FFFFFFF;
            f.data.assign(d + 4, d + frame->DataSize);
            if (wanted(f)) return f;
        }
    }

    // ---- Receive filter commands ----

    int RunPassAll(const Case& c) {
        int16_t id = Connected(c.protocol);
        int rc = Failing(c, [&] { return Command(id, RP1210_Set_All_Filters_States_to_Pass); });
        // Nothing was left half set: the command works now, and frames arrive.
        EXPECT_EQ(Command(id, RP1210_Set_All_Filters_States_to_Pass), 0) << LastText();
        if (ReadsPeerFrames(c.protocol)) {
            EXPECT_TRUE(ReceivesFromPeer(id));
        }
        EXPECT_EQ(RP1210_ClientDisconnect(id), 0);
        return rc;
    }

    // A filter record of the client's protocol that admits the peer's frame.
    static std::pair<int16_t, std::vector<char>> MessageFilterFor(const std::string& protocol) {
        if (protocol.rfind("J1708", 0) == 0) return {RP1210_Set_Message_Filtering_For_J1708, Bytes({0x80})};  // MID
        if (protocol.rfind("CAN", 0) == 0)
            return {RP1210_Set_Message_Filtering_For_CAN, Bytes({1,             // 29-bit identifier
                                                                 0, 0, 0, 0,    // mask: no bit compared
                                                                 0, 0, 0, 0})}; // header
        return {RP1210_Set_Message_Filtering_For_J1939, Bytes({1,                 // compare the PGN
                                                               0xF1, 0xFE, 0x00,  // PGN 0xFEF1
                                                               0, 0, 0})};        // priority, source, destination
    }

    int RunMessageFilter(const Case& c) {
        int16_t id = Connected(c.protocol);
        auto [number, record] = MessageFilterFor(c.protocol);
        std::vector<char> first = record;
        int rc = Failing(c, [&] { return Command(id, number, first); });
        EXPECT_EQ(Command(id, number, record), 0) << LastText();
        if (ReadsPeerFrames(c.protocol)) {
            EXPECT_TRUE(ReceivesFromPeer(id));
        }
        EXPECT_EQ(RP1210_ClientDisconnect(id), 0);
        return rc;
    }

    // count cycles of pass, then discard with the filter stop failing. A
    // filter whose stop failed still runs; were it forgotten, each pass
    // would start one more, and the channel's filter table would fill up.
    int RunDiscard(const Case& c) {
        int16_t id = Connected(c.protocol);
        int rc = 0;
        Case once = c;
        once.count = 1;
        for (uint32_t i = 0; i < c.count; ++i) {
            EXPECT_EQ(Command(id, RP1210_Set_All_Filters_States_to_Pass), 0) << "cycle " << i << ": " << LastText();
            int r = Failing(once, [&] { return Command(id, RP1210_Set_All_Filters_States_to_Discard); });
            if (rc == 0) rc = r;
        }
        EXPECT_TRUE(Logged("   Error stopping J2534 Pass All filter " + std::to_string(c.status)));
        if (c.status == ERR_INVALID_FILTER_ID) {
            // The driver let the filter go and starts a new one; the
            // simulator, which was only told to fail the stop, still runs
            // the old one and refuses its twin.
            EXPECT_EQ(Command(id, RP1210_Set_All_Filters_States_to_Pass), ERR_HARDWARE_NOT_RESPONDING);
            EXPECT_TRUE(Logged("   Error setting J2534 Pass All filter " + std::to_string(ERR_NOT_UNIQUE)));
            EXPECT_EQ(RP1210_ClientDisconnect(id), 0);
            return rc;
        }
        EXPECT_EQ(Command(id, RP1210_Set_All_Filters_States_to_Pass), 0) << LastText();
        if (ReadsPeerFrames(c.protocol)) {
            EXPECT_TRUE(ReceivesFromPeer(id));
        }
        EXPECT_EQ(RP1210_ClientDisconnect(id), 0);
        return rc;
    }

    // ---- ISO 15765 flow-control filters ----

    static constexpr uint32_t kEcuId = 0x18DAF110;     // the ECU's responses
    static constexpr uint32_t kTesterId = 0x18DA10F1;  // where flow control goes
    static constexpr uint8_t kBlockSize = 8;
    static constexpr uint8_t kStMin = 5;

    static std::vector<char> FlowRecord() {
        return Bytes({1,                       // 29-bit identifiers, normal addressing
                      0x18, 0xDA, 0xF1, 0x10,  // incoming identifier: kEcuId
                      0,                       // incoming extension byte
                      0x18, 0xDA, 0x10, 0xF1,  // outgoing identifier: kTesterId
                      0,                       // outgoing extension byte
                      kBlockSize, kStMin,      // block size, STmin
                      0, 0});
    }

    // The client sets the filter, and the adapter answers the ECU's first
    // frame with flow control carrying the record's block size and STmin.
    void ExpectFlowControlAnswered(int16_t id) {
        std::vector<char> record = FlowRecord();
        EXPECT_EQ(Command(id, RP1210_Set_ISO15765_Flow_Control, record), 0) << LastText();
        sim.ClearBusFrames(QSIM_BUS_CAN1);
        EXPECT_EQ(Inject(kEcuId, {0x10, 0x14, 1, 2, 3, 4, 5, 6}), STATUS_NOERROR);  // first frame of 20 bytes
        auto fc = WaitForFrame([](const BusFrame& f) { return f.id == kTesterId && f.data.size() >= 3; }, 2000);
        ASSERT_TRUE(fc.has_value()) << "no flow control";
        EXPECT_EQ(fc->data[0], 0x30);  // flow control: continue to send
        EXPECT_EQ(fc->data[1], kBlockSize);
        EXPECT_EQ(fc->data[2], kStMin);
    }

    int RunFlowControlSet(const Case& c) {
        int16_t id = Connected(c.protocol);
        std::vector<char> record = FlowRecord();
        int rc = Failing(c, [&] { return Command(id, RP1210_Set_ISO15765_Flow_Control, record); });
        const std::string what = std::string(c.function) == "PassThruIoctl" ? "   Error setting J2534 BS and STmin "
                                                                           : "   Error setting J2534 Flow Control filter ";
        EXPECT_TRUE(Logged(what + std::to_string(c.status) + ", " + Injected(c.function)));
        ExpectFlowControlAnswered(id);
        EXPECT_EQ(Command(id, RP1210_Clear_ISO15765_Flow_Control), 0) << LastText();
        EXPECT_EQ(RP1210_ClientDisconnect(id), 0);
        return rc;
    }

    int RunFlowControlClear(const Case& c) {
        int16_t id = Connected(c.protocol);
        std::vector<char> record = FlowRecord();
        EXPECT_EQ(Command(id, RP1210_Set_ISO15765_Flow_Control, record), 0) << LastText();
        int rc = Failing(c, [&] { return Command(id, RP1210_Clear_ISO15765_Flow_Control); });
        EXPECT_TRUE(Logged("   Error stopping J2534 Flow filter " + std::to_string(c.status)));
        ExpectFlowControlAnswered(id);
        EXPECT_EQ(RP1210_ClientDisconnect(id), 0);
        return rc;
    }

    // ---- Baud rate ----

    struct BaudCommand {
        int16_t number;
        int code;        // byte 1 of the command
        uint32_t before;  // the rate of the connect, bit/s
        uint32_t after;   // the rate the code asks for
    };
    static BaudCommand BaudFor(const std::string& protocol) {
        if (protocol == "J1708") return {RP1210_Set_J1708_Baud, 1, 9600, 19200};
        if (protocol == "ISO15765") return {RP1210_Set_ISO15765_Baud, 6, 250000, 500000};
        if (protocol == "CAN") return {RP1210_Set_CAN_Baud, 6, 250000, 500000};
        return {RP1210_Set_J1939_Baud, 6, 250000, 500000};
    }

    static uint32_t ReadBaud(int16_t id) {
        std::vector<char> rate(17, 0x55);
        EXPECT_EQ(Command(id, RP1210_Get_Protocol_Connection_Speed, rate), 0) << LastText();
        return static_cast<uint32_t>(std::strtoul(rate.data(), nullptr, 10));
    }

    int RunBaudChange(const Case& c) {
        int16_t id = Connected(c.protocol);
        const BaudCommand b = BaudFor(c.protocol);
        std::vector<char> change = Bytes({0, b.code});
        int rc = Failing(c, [&] { return Command(id, b.number, change); });
        // The connection kept its old rate: the same command goes to the
        // adapter again (instead of finding the rate set) and takes effect.
        EXPECT_EQ(Command(id, b.number, change), 0) << LastText();
        EXPECT_EQ(ReadBaud(id), b.after);
        EXPECT_EQ(RP1210_ClientDisconnect(id), 0);
        return rc;
    }

    int RunBaudRead(const Case& c) {
        int16_t id = Connected(c.protocol);
        std::vector<char> rate(17, 0x55);
        int rc = Failing(c, [&] { return Command(id, RP1210_Get_Protocol_Connection_Speed, rate); });
        EXPECT_EQ(rate[0], 0) << "an empty text";
        EXPECT_EQ(ReadBaud(id), BaudFor(c.protocol).before);
        EXPECT_EQ(RP1210_ClientDisconnect(id), 0);
        return rc;
    }

    // ---- Commands that clear the transmit buffer, reset, protect ----

    static int16_t ClearingCommandOf(Path path, const std::string& protocol) {
        if (path == Path::Echo) return RP1210_Echo_Transmitted_Messages;
        if (path == Path::Flush) return RP1210_Flush_Tx_Rx_Buffers;
        return protocol == "J1708" ? RP1210_Set_J1708_Mode : RP1210_Set_ISO9141KWP2000_Mode;
    }

    int RunClearingCommand(const Case& c) {
        int16_t id = Connected(c.protocol);
        // Echo on; raw mode; the flush reads no byte.
        std::vector<char> setting = Bytes({c.path == Path::Echo ? 1 : 0});
        int rc = Failing(c, [&] { return Command(id, ClearingCommandOf(c.path, c.protocol), setting); });
        if (c.path == Path::Echo) {
            // Echo is on all the same: the client reads its own message back.
            std::vector<char> msg = MessageFor(c.protocol);
            EXPECT_EQ(RP1210_SendMessage(id, msg.data(), static_cast<int16_t>(msg.size()), 0, 0), 0) << LastText();
            char buffer[64];
            int16_t n = 0;
            for (int i = 0; i < 400 && n <= 0; ++i, plat::SleepMs(5))
                n = RP1210_ReadMessage(id, buffer, sizeof buffer, 0);
            EXPECT_GT(n, 0) << "no echo";
            if (n > 0) {
                EXPECT_EQ(buffer[n - 1], msg.back());
            }
        }
        EXPECT_EQ(RP1210_ClientDisconnect(id), 0);
        return rc;
    }

    int RunReset(const Case& c) {
        int16_t id = Connected(c.protocol);
        int rc = Failing(c, [&] { return Command(id, RP1210_Reset_Device); });
        EXPECT_EQ(RP1210_ClientDisconnect(id), ERR_CLIENT_DISCONNECTED) << "the record is free";
        return rc;
    }

    // Protect J1939 Address: the address, a NAME, block till the claim is settled.
    static int16_t Protect(int16_t id, uint8_t address) {
        std::vector<char> request = Bytes({address, 0x01, 0x00, 0xA0, 0x00, 0x00, 0x00, 0x00, 0x80, 0});
        return Command(id, RP1210_Protect_J1939_Address, request);
    }

    static std::vector<char> LongMessage(uint8_t destination, size_t size = kTransportSize) {
        return J1939TxMessage(kTransportPgn, kOwnAddress, destination, std::vector<unsigned char>(size, 0x5A));
    }

    int RunProtect(const Case& c) {
        int16_t id = Connected(c.protocol);
        int rc = Failing(c, [&] { return Protect(id, kOwnAddress); });
        // The address was not taken: a new protect claims it, and a long
        // message goes out from it.
        EXPECT_EQ(Protect(id, kOwnAddress), 0) << LastText();
        std::vector<char> msg = LongMessage(hostile::kGlobal);
        EXPECT_EQ(RP1210_SendMessage(id, msg.data(), static_cast<int16_t>(msg.size()), 0, 1), 0) << LastText();
        EXPECT_EQ(RP1210_ClientDisconnect(id), 0);
        return rc;
    }

    // ---- RP1210_Ioctl ----

    int RunConfigIoctl(const Case& c) {
        int16_t id = Connected(c.protocol);
        const bool get = c.path == Path::GetConfig;
        const uint32_t untouched = 0xDEADBEEF;
        SCONFIG param = get ? SCONFIG{DATA_RATE, untouched} : SCONFIG{LOOPBACK, 1};
        SCONFIG_LIST list = {1, &param};
        const int32_t ioctl = get ? RP1210_IOCTL_GET_CONFIG : RP1210_IOCTL_SET_CONFIG;
        int rc = Failing(c, [&] { return RP1210_Ioctl(id, ioctl, &list, nullptr); });
        if (get) {
            EXPECT_EQ(param.Value, untouched) << "nothing read";
        }
        EXPECT_EQ(RP1210_Ioctl(id, ioctl, &list, nullptr), 0) << LastText();
        if (get) {
            EXPECT_EQ(param.Value, BaudFor(c.protocol).before);
        }
        EXPECT_EQ(RP1210_ClientDisconnect(id), 0);
        return rc;
    }

    int RunFiveBaudInit(const Case& c) {
        int16_t id = Connected(c.protocol);
        unsigned char address = 0x33;  // the simulated K-line node
        unsigned char keys[2] = {0xAA, 0xAA};
        SBYTE_ARRAY in = {1, &address};
        SBYTE_ARRAY out = {sizeof keys, keys};
        int rc = Failing(c, [&] { return RP1210_Ioctl(id, RP1210_IOCTL_FIVE_BAUD_INIT, &in, &out); });
        EXPECT_EQ(out.NumOfBytes, sizeof keys) << "the output array untouched";
        EXPECT_EQ(keys[0], 0xAA);
        EXPECT_EQ(RP1210_Ioctl(id, RP1210_IOCTL_FIVE_BAUD_INIT, &in, &out), 0) << LastText();
        EXPECT_EQ(keys[0], 0x08);  // the node's key bytes
        EXPECT_EQ(keys[1], 0x08);
        EXPECT_EQ(RP1210_ClientDisconnect(id), 0);
        return rc;
    }

    int RunFastInit(const Case& c) {
        int16_t id = Connected(c.protocol);
        // Number of header bytes, then the StartCommunication request.
        unsigned char request[5] = {3, 0xC1, 0x33, 0xF1, 0x81};
        unsigned char response[64];
        std::memset(response, 0xAA, sizeof response);
        SBYTE_ARRAY in = {sizeof request, request};
        SBYTE_ARRAY out = {sizeof response, response};
        int rc = Failing(c, [&] { return RP1210_Ioctl(id, RP1210_IOCTL_FAST_INIT, &in, &out); });
        EXPECT_EQ(out.NumOfBytes, sizeof response) << "the output array untouched";
        EXPECT_EQ(response[0], 0xAA);
        EXPECT_EQ(RP1210_ClientDisconnect(id), 0);
        return rc;
    }

    // ---- The broadcast list ----

    static constexpr int kBroadcastIntervalMs = 100;

    static int16_t BroadcastCommandOf(const std::string& protocol) {
        if (protocol == "J1708") return RP1210_Set_Broadcast_For_J1708;
        if (protocol == "CAN") return RP1210_Set_Broadcast_For_CAN;
        return RP1210_Set_Broadcast_For_J1939;
    }

    // Add: sub-command, result, interval (ms, least significant byte first),
    // message length, the message.
    static std::vector<char> AddRequest(const std::string& protocol) {
        std::vector<char> msg = MessageFor(protocol);
        std::vector<char> request = Bytes({1, 0, kBroadcastIntervalMs, 0, static_cast<int>(msg.size()), 0});
        request.insert(request.end(), msg.begin(), msg.end());
        return request;
    }

    // Runs a broadcast sub-command: its result byte.
    static uint8_t Broadcast(int16_t id, const std::string& protocol, std::vector<char> request) {
        EXPECT_EQ(Command(id, BroadcastCommandOf(protocol), request), 0) << LastText();
        return static_cast<uint8_t>(request[1]);
    }
    static uint8_t ListLength(int16_t id, const std::string& protocol) {
        return Broadcast(id, protocol, Bytes({5, 0}));
    }

    int RunBroadcastAdd(const Case& c) {
        int16_t id = Connected(c.protocol);
        std::vector<char> add = AddRequest(c.protocol);
        int rc = Failing(c, [&] { return Command(id, BroadcastCommandOf(c.protocol), add); });
        EXPECT_EQ(static_cast<uint8_t>(add[1]), 0xFF) << "the add failed";
        EXPECT_TRUE(Logged("  PTStartPeriod failed " + std::to_string(c.status) + ", " + Injected(c.function)));
        EXPECT_EQ(ListLength(id, c.protocol), 0) << "the entry stayed free";
        EXPECT_EQ(Broadcast(id, c.protocol, AddRequest(c.protocol)), 0) << "entry 0 serves the next add";
        EXPECT_EQ(Broadcast(id, c.protocol, Bytes({3, 0})), 1) << "destroy stops that one entry";
        EXPECT_EQ(RP1210_ClientDisconnect(id), 0);
        return rc;
    }

    int RunBroadcastRemove(const Case& c) {
        int16_t id = Connected(c.protocol);
        EXPECT_EQ(Broadcast(id, c.protocol, AddRequest(c.protocol)), 0);
        std::vector<char> remove = Bytes({4, 0, 0});  // remove entry 0
        int rc = Failing(c, [&] { return Command(id, BroadcastCommandOf(c.protocol), remove); });
        EXPECT_EQ(static_cast<uint8_t>(remove[1]), 1) << "the stop failed";
        EXPECT_EQ(ListLength(id, c.protocol), 0) << "the entry is freed all the same";
        EXPECT_EQ(Broadcast(id, c.protocol, AddRequest(c.protocol)), 0);
        EXPECT_EQ(RP1210_ClientDisconnect(id), 0);
        return rc;
    }

    // Two entries, of which `count` fail to stop: the result counts the others.
    int RunBroadcastDestroy(const Case& c) {
        int16_t id = Connected(c.protocol);
        EXPECT_EQ(Broadcast(id, c.protocol, AddRequest(c.protocol)), 0);
        EXPECT_EQ(Broadcast(id, c.protocol, AddRequest(c.protocol)), 1);
        std::vector<char> destroy = Bytes({3, 0});
        int rc = Failing(c, [&] { return Command(id, BroadcastCommandOf(c.protocol), destroy); });
        EXPECT_EQ(static_cast<uint8_t>(destroy[1]), 2 - c.count) << "entries stopped";
        EXPECT_EQ(ListLength(id, c.protocol), 0) << "every entry is freed";
        EXPECT_EQ(RP1210_ClientDisconnect(id), 0);
        return rc;
    }

    // ---- A client leaves a shared channel ----

    int RunLeaveSharedChannel(const Case& c) {
        const bool flowFilter = std::string(c.protocol) == "ISO15765";
        int16_t leaving = Connected(c.protocol);
        int16_t staying = Connected(c.protocol);
        if (flowFilter) {
            std::vector<char> record = FlowRecord();
            EXPECT_EQ(Command(leaving, RP1210_Set_ISO15765_Flow_Control, record), 0) << LastText();
        } else {
            EXPECT_EQ(Broadcast(leaving, c.protocol, AddRequest(c.protocol)), 0);
        }
        int rc = Failing(c, [&] { return RP1210_ClientDisconnect(leaving); });
        EXPECT_EQ(RP1210_ClientDisconnect(leaving), ERR_CLIENT_DISCONNECTED) << "the record is free";
        if (flowFilter) {
            EXPECT_TRUE(Logged("   Error stopping J2534 Flow filter " + std::to_string(c.status)));
            ExpectFlowControlAnswered(staying);
        } else {
            std::vector<char> msg = MessageFor(c.protocol);
            EXPECT_EQ(RP1210_SendMessage(staying, msg.data(), static_cast<int16_t>(msg.size()), 0, 1), 0)
                << LastText();
        }
        EXPECT_EQ(RP1210_ClientDisconnect(staying), 0);
        return rc;
    }

    // ---- J1939 transport ----

    // A transfer ends within this: a BAM of 15 packets, or the 1250 ms a
    // connection-mode sender waits for a CTS.
    static constexpr uint32_t kTransferEndMs = 5000;

    // The lParam of the next transmit notification (145), or -1.
    static long TxNotification(traffictest::NotifyWindow& window) {
        const uint32_t start = plat::TickCount();
        for (;;) {
            const uint32_t spent = plat::TickCount() - start;
            if (spent > kTransferEndMs) return -1;
            std::optional<traffictest::Notification> n = window.Take(kTransferEndMs - spent);
            if (!n) return -1;
            if (n->wParam == ERR_TXMESSAGE_STATUS) return static_cast<long>(n->lParam);
        }
    }

    void Inject(const hostile::Frame& f) { EXPECT_EQ(SimDriverTest::Inject(f.id, f.data), STATUS_NOERROR); }
    using SimDriverTest::Inject;

    // The peer's side of a connection-mode transfer of kTransportSize bytes:
    // a CTS for every packet after the RTS, the end of message after them.
    void AnswerAsPeer() {
        ASSERT_TRUE(WaitForFrame([](const BusFrame& f) { return f.IsTpCm(hostile::kRts, kPeer); }, kTransferEndMs));
        const uint32_t packets = (kTransportSize + 6) / 7;
        Inject(hostile::Cts(kPeer, kOwnAddress, static_cast<uint8_t>(packets), 1, kTransportPgn));
        for (uint32_t p = 0; p < packets; ++p)
            ASSERT_TRUE(WaitForFrame([](const BusFrame& f) { return f.IsTpDt(kPeer); }, kTransferEndMs));
        Inject(hostile::EndOfMsgAck(kPeer, kOwnAddress, kTransportSize, packets, kTransportPgn));
    }

    // The transfer of the failure is over: the next one completes.
    void ExpectNextTransferCompletes(int16_t id, traffictest::NotifyWindow& window, bool broadcast) {
        std::vector<char> msg = LongMessage(broadcast ? hostile::kGlobal : kPeer);
        int16_t number = RP1210_SendMessage(id, msg.data(), static_cast<int16_t>(msg.size()), 1, 0);
        ASSERT_GE(number, 1) << LastText();
        ASSERT_LE(number, 127);
        if (!broadcast) AnswerAsPeer();
        EXPECT_EQ(TxNotification(window), number) << "the next transfer completed";
    }

    // The frame after which the stage's write comes, seen by the peer thread.
    static bool PrecedesFailure(Stage stage, const BusFrame& f) {
        return stage == Stage::Data ? f.IsTpCm(hostile::kBam, hostile::kGlobal) : f.IsTpCm(hostile::kRts, kPeer);
    }

    int RunTransport(const Case& c, Stage stage, bool blocking) {
        traffictest::NotifyWindow window;
        EXPECT_TRUE(window.Valid());
        int16_t id = RP1210_ClientConnect((RP1210_HWND)window.Handle(), 1, "J1939:Baud=250", 0, 0, 0);
        EXPECT_EQ(id, kFirstClientId) << LastText();
        EXPECT_EQ(Protect(id, kOwnAddress), 0) << LastText();
        sim.ClearBusFrames(QSIM_BUS_CAN1);
        const bool broadcast = stage == Stage::Announce || stage == Stage::Data;
        std::vector<char> msg = LongMessage(broadcast ? hostile::kGlobal : kPeer,
                                            stage == Stage::Data ? kLongBamSize : kTransportSize);
        // The first frame of a transfer fails at once; a later one once the
        // peer (a thread: a blocking send holds this one) has seen the frame
        // before it. A late peer only makes a later TP.DT of the BAM fail.
        // The peer thread asserts nothing: it reports through these.
        bool armed = false;
        int32_t ctsStatus = STATUS_NOERROR;
        std::thread peer;
        if (stage == Stage::Announce || stage == Stage::Rts) {
            sim.FailNext(c.function, c.count, c.status);
            armed = true;
        } else {
            peer = std::thread([&] {
                if (!WaitForFrame([&](const BusFrame& f) { return PrecedesFailure(stage, f); }, kTransferEndMs)) return;
                sim.FailNext(c.function, c.count, c.status);
                armed = true;
                if (stage != Stage::Burst) return;
                const hostile::Frame cts = hostile::Cts(kPeer, kOwnAddress, 3, 1, kTransportPgn);
                ctsStatus = SimDriverTest::Inject(cts.id, cts.data);
            });
        }
        SET_ERROR(ERR_INVALID_COMMAND, "an earlier error");
        int rc = RP1210_SendMessage(id, msg.data(), static_cast<int16_t>(msg.size()), blocking ? 0 : 1,
                                    blocking ? 1 : 0);
        text = LastText();
        textTaken = true;
        if (!blocking && rc >= 1 && rc <= 127) {
            EXPECT_EQ(TxNotification(window), rc + 128) << "failure notified";
        }
        if (peer.joinable()) peer.join();
        sim.FailNext(c.function, 0, 0);
        EXPECT_TRUE(armed) << "the frame before the failing one never came";
        EXPECT_EQ(ctsStatus, STATUS_NOERROR);
        if (stage == Stage::Burst) {
            // The sender waited for a CTS that never came, and gave up.
            auto abort = WaitForFrame([](const BusFrame& f) { return f.IsTpCm(hostile::kAbort, kPeer); }, kTransferEndMs);
            EXPECT_TRUE(abort.has_value()) << "no abort";
            if (abort) {
                EXPECT_EQ(abort->data[1], 3) << "time-out";
            }
        }
        if (stage == Stage::Data) {
            int sent = 0;
            while (WaitForFrame([](const BusFrame& f) { return f.IsTpDt(hostile::kGlobal); }, 0)) ++sent;
            EXPECT_LT(sent, static_cast<int>((kLongBamSize + 6) / 7)) << "the broadcast stopped at the failure";
        }
        ExpectNextTransferCompletes(id, window, broadcast);
        EXPECT_EQ(RP1210_ClientDisconnect(id), 0);
        return rc;
    }
};

TEST_F(FaultTest, Connect) { RunTable(ConnectCases()); }

TEST_F(FaultTest, Transmit) {
    for (const char* protocol : {"J1939", "J1708", "CAN"}) RunTable(TransmitCases(Path::Transmit, protocol));
}

TEST_F(FaultTest, SendQueue) {
    SetWaitLimitMs(WaitLimit::SendQueueBlock, 50);
    RunTable(TransmitCases(Path::SendQueue, "J1939"));
    SetWaitLimitMs(WaitLimit::SendQueueBlock, 0);
}

TEST_F(FaultTest, ReceivePoll) { RunTable(ReceiveCases()); }

TEST_F(FaultTest, Disconnect) { RunTable(DisconnectCases()); }

TEST_F(FaultTest, FilterCommands) { RunTable(FilterCommandCases()); }

TEST_F(FaultTest, FlowControlFilters) { RunTable(FlowControlCases()); }

TEST_F(FaultTest, BaudRate) { RunTable(BaudCases()); }

TEST_F(FaultTest, OtherCommands) { RunTable(OtherCommandCases()); }

TEST_F(FaultTest, Ioctl) { RunTable(IoctlCases()); }

TEST_F(FaultTest, BroadcastList) { RunTable(BroadcastCases()); }

TEST_F(FaultTest, LeaveSharedChannel) { RunTable(LeaveSharedChannelCases()); }

TEST_F(FaultTest, J1939Transport) { RunTable(TransportCases()); }

// The battery voltage of the hardware status: a failed read leaves its two
// bytes 0 and is logged; the rest of the block and the result stand.
TEST_F(FaultTest, HardwareStatusWithoutTheBatteryVoltage) {
    for (int32_t status : {ERR_FAILED, ERR_DEVICE_NOT_CONNECTED, ERR_NOT_SUPPORTED}) {
        SCOPED_TRACE(status);
        ForgetLogs();
        Attach(1);
        int16_t id = Connect("J1939");
        ASSERT_EQ(id, kFirstClientId) << LastText();
        sim.FailNext("PassThruIoctl", 1, status);
        unsigned char block[16];
        std::memset(block, 0xAA, sizeof block);
        EXPECT_EQ(RP1210_GetHardwareStatus(id, reinterpret_cast<char*>(block), sizeof block, 0), 0);
        sim.FailNext("PassThruIoctl", 0, 0);
        EXPECT_EQ(block[2], 0x01) << "one J1939 client";
        EXPECT_EQ(block[10], 0);
        EXPECT_EQ(block[11], 0);
        EXPECT_TRUE(Logged("   Read Battery Voltage failed: " + std::to_string(status)));
        EXPECT_EQ(RP1210_ClientDisconnect(id), 0);
        ExpectTablesWhole();
        Detach();
        sim.Reset();
    }
}

// A connect that fails after it opened the first device leaves no library
// bound: the log says so, and the next connect binds it again.
TEST_F(FaultTest, AFailedFirstConnectReleasesTheLibrary) {
    Attach(2);
    sim.FailNext("PassThruConnect", 1, ERR_FAILED);
    EXPECT_EQ(Connect("J1939"), ERR_HARDWARE_NOT_RESPONDING);
    std::vector<char> msg = J1939TxMessage(0xFEF1, 0x80, 0xFF, {1, 2, 3, 4, 5, 6, 7, 8});
    EXPECT_EQ(RP1210_SendMessage(10, msg.data(), static_cast<int16_t>(msg.size()), 0, 0), ERR_CLIENT_DISCONNECTED);
    ExpectTablesWhole();
    EXPECT_EQ(testenv::CountContaining(LogLines(), "   loaded Device DLL"), 2);
}

}  // namespace
