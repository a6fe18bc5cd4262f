// The receive path: arbitrary J2534 messages (any ProtocolID, RxStatus,
// TxFlags, DataSize and ExtraDataIndex, J1939 transport and claim frames
// among them) read from channels that carry clients of every protocol kind,
// with the J1939 services running and every client reading its queue into
// buffers of arbitrary size. Any overrun is a finding of the sanitizers.
#include <cstdint>
#include <cstring>
#include <vector>

#include "driver/connections/client_setup.h"
#include "driver/connections/tables.h"
#include "driver/diag/debug_log.h"
#include "driver/j1939/j1939.h"
#include "driver/requests/api_request.h"
#include "driver/traffic/traffic.h"
#include "fuzz/driver_tables.h"
#include "fuzz/fuzz_input.h"
#include "platform/platform.h"
#include "support/fake_passthru.h"

namespace {

using fuzz::kProtocols;
using fuzz::SetUpOnce;
using fuzz::SetUpTables;

PASSTHRU_MSG NextMessage(fuzz::Input& in) {
    PASSTHRU_MSG m{};
    m.ProtocolID = kProtocols[in.Byte() % (sizeof kProtocols / sizeof kProtocols[0])];
    m.RxStatus = in.Word();
    m.TxFlags = in.Word();
    m.Timestamp = in.Word();
    size_t length = in.Byte();
    if (length == 255) length = in.Word() % (PASSTHRU_MSG_DATA_SIZE + 1);
    // The sizes a library reports may exceed what it delivered, or the data area.
    m.DataSize = in.Byte() == 0 ? in.Word() : uint32_t(length);
    m.ExtraDataIndex = in.Byte() == 0 ? in.Word() : uint32_t(length);
    in.Bytes(m.Data, length);
    return m;
}

void ReadEveryQueue(fuzz::Input& in) {
    static char buffer[PASSTHRU_MSG_DATA_SIZE + 64];
    for (int i = 0; i < kMaxClients; ++i) {
        if (ClientData[i].DeviceIndex == -1) continue;
        for (int n = 0; n < 8; ++n) {
            ReadRequest req;
            req.ClientID = int16_t(i + kFirstClientId);
            req.BufferSize = int16_t(in.Word() % sizeof buffer);
            req.fpchAPIMessage = buffer;
            req.Block = 0;
            if (HandleRead(&req) <= 0) break;
        }
        FlushRxQueue(i);
    }
}

void RunTicks(int ticks) {
    for (int t = 0; t < ticks; ++t) TickJ1939();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    SetUpOnce();
    fuzz::Input in(data, size);
    SetUpTables(in);
    fake::Fake().ClearCalls();
    while (!in.Empty()) {
        int burst = 1 + in.Byte() % 60;
        for (int k = 0; k < burst && !in.Empty(); ++k) fake::Fake().pendingRx.push_back(NextMessage(in));
        PollAllConnections();
        RunTicks(in.Byte() % 50);
        ReadEveryQueue(in);
        fake::Fake().pendingRx.clear();
        fake::Fake().ClearCalls();
    }
    return 0;
}
