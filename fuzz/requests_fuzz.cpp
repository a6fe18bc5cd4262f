// The application's side of the worker: SendMessage in every protocol's
// transmit layout, every command number with its buffer, the I/O controls
// with their structures, send queues and reads, with arbitrary sizes, from
// clients of every protocol kind. Nothing may read or write outside the
// buffers the requests describe.
#include <cstdint>
#include <cstring>
#include <vector>

#include "driver/commands/commands.h"
#include "driver/diag/hardware_status.h"
#include "driver/j1939/j1939.h"
#include "driver/requests/api_request.h"
#include "driver/traffic/traffic.h"
#include "fuzz/driver_tables.h"
#include "quarlex_rp1210.h"

namespace {

using fuzz::Input;

constexpr int16_t kCommands[] = {0,  3,  4,  5,  7,  8,  9,  14, 15,  16,  17, 18, 19, 20, 21,
                                 22, 23, 24, 25, 26, 27, 28, 29, 30,  31,  32, 33, 34, 35, 37,
                                 38, 39, 41, 42, 45, 46, 47, 48, 215, 305, 1,  2,  6,  -1, 300};

int16_t ClientId(Input& in) {
    uint8_t pick = in.Byte();
    if (pick == 0xFF) return int16_t(in.Word());  // ids outside 10..25 too
    return int16_t(kFirstClientId + pick % fuzz::kClientCount);
}

// An exact-size heap copy, so that the sanitizers see any access past it.
std::vector<char> Buffer(Input& in, size_t maxSize) {
    size_t size = in.Word() % (maxSize + 1);
    std::vector<char> bytes(size);
    in.Bytes(bytes.data(), size);
    return bytes;
}

void Send(Input& in) {
    std::vector<char> message = Buffer(in, 4200);
    SendRequest req;
    req.ClientID = ClientId(in);
    req.fpchClientMessage = message.empty() ? nullptr : message.data();
    req.MessageSize = in.Byte() == 0 ? int16_t(in.Word()) : int16_t(message.size());
    if (req.MessageSize > int16_t(message.size())) req.MessageSize = int16_t(message.size());
    req.NotifyStatusOnTx = int16_t(in.Byte() & 1);
    req.Block = int16_t(in.Byte() & 1);
    if (req.fpchClientMessage == nullptr) return;
    HandleSend(&req, plat::CurrentThreadId());
    if (req.Block != 0) HandleSendPoll(&req);
}

void Command(Input& in) {
    std::vector<char> buffer = Buffer(in, 600);
    CommandRequest req;
    req.CommandNumber = kCommands[in.Byte() % (sizeof kCommands / sizeof kCommands[0])];
    req.ClientID = ClientId(in);
    req.fpchClientCommand = buffer.empty() ? nullptr : buffer.data();
    req.MessageSize = int16_t(buffer.size());
    if (HandleCommand(&req) == BLOCK_PENDING) HandleCommandPoll(&req);
}

void Ioctl(Input& in) {
    IoctlRequest req;
    req.ClientID = ClientId(in);
    req.IoctlID = int32_t(in.Byte() % 8);
    std::vector<SCONFIG> params(in.Byte() % 20);
    for (SCONFIG& p : params) p = SCONFIG{in.Word() % 0x40, in.Word()};
    SCONFIG_LIST list{uint32_t(params.size()), params.data()};
    std::vector<unsigned char> inBytes(in.Byte());
    in.Bytes(inBytes.data(), inBytes.size());
    std::vector<unsigned char> outBytes(in.Byte());
    SBYTE_ARRAY input{uint32_t(inBytes.size()), inBytes.data()};
    SBYTE_ARRAY output{uint32_t(outBytes.size()), outBytes.data()};
    bool configs = req.IoctlID == RP1210_IOCTL_GET_CONFIG || req.IoctlID == RP1210_IOCTL_SET_CONFIG;
    req.pInput = configs ? static_cast<void*>(&list) : static_cast<void*>(&input);
    req.pOutput = &output;
    fake::Fake().pendingRx.clear();
    HandleIoctl(&req);
}

void SendQueue(Input& in) {
    std::vector<PASSTHRU_MSG> msgs(1 + in.Byte() % 6);
    for (PASSTHRU_MSG& m : msgs) {
        m.TxFlags = in.Word();
        m.DataSize = in.Byte() == 0 ? in.Word() : in.Byte() % 20;
        in.Bytes(m.Data, 16);
    }
    SendQueueRequest req;
    req.ClientID = ClientId(in);
    req.MessageCount = in.Byte() == 0 ? int16_t(in.Word()) : int16_t(msgs.size());
    if (req.MessageCount > int16_t(msgs.size())) req.MessageCount = int16_t(msgs.size());
    req.fpMsgs = msgs.data();
    int16_t rc = HandleSendQueue(&req);
    if (rc == 0 || rc == ERR_TX_QUEUE_FULL) HandleSendQueuePoll(&req);
}

void Read(Input& in) {
    std::vector<char> buffer(in.Word() % 4200 + 1);
    ReadRequest req;
    req.ClientID = ClientId(in);
    req.fpchAPIMessage = buffer.data();
    req.BufferSize = int16_t(buffer.size());
    req.Block = 0;
    HandleRead(&req);
}

void HardwareStatus(Input& in) {
    std::vector<char> block(in.Byte() % 70 + 1);
    HwStatusRequest req;
    req.ClientID = ClientId(in);
    req.fpchClientInfo = block.data();
    req.InfoSize = in.Byte() == 0 ? int16_t(in.Word()) : int16_t(block.size());
    if (req.InfoSize > int16_t(block.size())) req.InfoSize = int16_t(block.size());
    HandleHardwareStatus(&req);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::SetUpOnce();
    Input in(data, size);
    fuzz::SetUpTables(in);
    for (int step = 0; step < 32 && !in.Empty(); ++step) {
        switch (in.Byte() % 6) {
            case 0: Send(in); break;
            case 1: Command(in); break;
            case 2: Ioctl(in); break;
            case 3: SendQueue(in); break;
            case 4: Read(in); break;
            default: HardwareStatus(in); break;
        }
        fake::Fake().ClearCalls();
    }
    return 0;
}
