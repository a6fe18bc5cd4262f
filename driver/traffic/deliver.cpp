// Delivery of one received J2534 message to one client: built in the slot at
// the client's write index, echo byte and echo match, filter, admission.
#include "driver/diag/debug_log.h"
#include "driver/requests/dll_attached.h"
#include "driver/traffic/traffic_priv.h"

namespace {

constexpr int kIso15765IndicationByte = 5;

// A filter sees the built message m of len bytes and the J2534 message.
using RxFilter = int (*)(int clientIndex, const uint8_t* m, int len, const PASSTHRU_MSG& msg);

int PassAll(int, const uint8_t*, int, const PASSTHRU_MSG&) { return kFilterPass; }
int J1708(int j, const uint8_t* m, int, const PASSTHRU_MSG&) { return FilterJ1708(j, m); }
int J1850(int j, const uint8_t* m, int len, const PASSTHRU_MSG&) { return FilterJ1850(j, m, len); }
int J1939(int j, const uint8_t* m, int, const PASSTHRU_MSG&) { return FilterJ1939(j, m); }
int Can(int j, const uint8_t* m, int len, const PASSTHRU_MSG&) { return FilterCAN(j, m, len); }
// Indications always pass.
int Iso15765(int j, const uint8_t* m, int, const PASSTHRU_MSG& msg) {
    return m[kIso15765IndicationByte] != 0 ? kFilterPass : FilterISO15765(j, m, msg.ProtocolID);
}

// Indexed by KindFamily; ISO 9141, KWP2000, ALDL and CEC1 are not filtered.
constexpr RxFilter kFilters[] = {
    /* None     */ PassAll,
    /* J1850    */ J1850,
    /* J1708    */ J1708,
    /* J1939    */ J1939,
    /* Can      */ Can,
    /* Cec1     */ PassAll,
    /* Aldl     */ PassAll,
    /* Iso9141  */ PassAll,
    /* Iso15765 */ Iso15765,
};
static_assert(sizeof kFilters / sizeof kFilters[0] == static_cast<size_t>(KindFamily::Iso15765) + 1);

// An echo byte of 1 never counts as passed.
int FilterResult(int clientIndex, const PASSTHRU_MSG& msg, uint8_t echo, const uint8_t* m, int len) {
    if (echo != 0) return kFilterReject;
    KindFamily family = FamilyOf(ClientData[clientIndex].ProtocolKind);
    int result = kFilters[static_cast<size_t>(family)](clientIndex, m, len, msg);
    if (family == KindFamily::J1939) DebugLog(2, "J1939, FilterResult %d", result);
    return result;
}

int Admit(int clientIndex, uint8_t echo, int filter) {
    bool hadRoom = !QueueFull(clientIndex);
    int published = SlotAdmission(clientIndex, echo, filter);
    if (hadRoom && published == 0 && FamilyOf(ClientData[clientIndex].ProtocolKind) == KindFamily::J1708) {
        DebugLog(2, "   J1708 RX message blocked by filter");
    }
    return published;
}

// Two receive messages, each offered as a passed message that is no echo;
// the result is that of the second.
int DeliverCec1(int clientIndex, const PASSTHRU_MSG& msg) {
    if (!Cec1LengthAccepted(msg)) return 0;
    int published = 0;
    for (int part = 0; part < 2; ++part) {
        RxSlotView slot = SlotAtWriteIndex(clientIndex);
        if (slot.Message == nullptr) return 0;
        int len = BuildCec1Part(msg, part, slot.Message, slot.Room);
        if (len == 0) return 0;
        *slot.Length = static_cast<uint32_t>(len);
        published = SlotAdmission(clientIndex, 0, kFilterPass);
    }
    return published;
}

}  // namespace

int DeliverToClient(int clientIndex, const PASSTHRU_MSG& msg) {
    if (!IsDllAttached()) return 0;
    if (FamilyOf(ClientData[clientIndex].ProtocolKind) == KindFamily::Cec1) return DeliverCec1(clientIndex, msg);
    RxSlotView slot = SlotAtWriteIndex(clientIndex);
    if (slot.Message == nullptr) return 0;
    int len = BuildRxMessage(clientIndex, msg, slot.Message, slot.Room);
    if (len == 0) return 0;
    *slot.Length = static_cast<uint32_t>(len);
    uint8_t echo = EchoByteOf(clientIndex, msg);
    slot.Message[kRxEchoByte] = echo;
    MatchOwnEcho(clientIndex, msg, echo, slot.Message, len);
    return Admit(clientIndex, echo, FilterResult(clientIndex, msg, echo, slot.Message, len));
}
