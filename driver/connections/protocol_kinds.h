// The driver's protocol kinds and the constant traits of each. Every
// subsystem reads what differs between kinds from this one table instead of
// switching on the kind itself; a new difference becomes a new column here.
#pragma once

#include <cstdint>

// The driver's protocol kind of a client, from its protocol string.
enum ProtocolKind : int32_t {
    KIND_J1850_104K = 0,
    KIND_J1850_416K = 1,
    KIND_J1708 = 2,
    KIND_J1939 = 3,
    KIND_CAN = 4,
    KIND_UNUSED = 5,
    KIND_J1939_2 = 6,
    KIND_CAN_2 = 7,
    KIND_CEC1 = 8,
    KIND_ALDL = 9,
    KIND_ISO9141 = 10,
    KIND_KWP2000 = 11,
    KIND_ISO15765 = 12,
    KIND_ISO15765_2 = 13,
};
constexpr int kProtocolKindCount = 14;

// Kinds that share message layouts, filters and sizes.
enum class KindFamily : uint8_t { None, J1850, J1708, J1939, Can, Cec1, Aldl, Iso9141, Iso15765 };

// Sizes that RP1210_SendMessage accepts for one transmit layout, and the name
// its refusal carries ("%s Message to long - %d"). Min 0 and Max 0: the kind
// has no such layout.
struct TxSizeRange {
    int16_t Min;
    int16_t Max;
    const char* TextName;
};

struct ProtocolTraits {
    KindFamily Family;
    // Name used in the driver's texts and log lines for this family
    // ("J1939 Message to long - %d", "CAN Data Received larger than buffer").
    const char* TextName;
    // Bytes per receive-queue slot: a 32-bit length and the longest receive
    // message of the kind; 0 for kinds without a queue layout.
    uint32_t RxSlotSize;
    // Runs on a pin-selected J2534 protocol (the "_2" kinds).
    bool PinSelected;

    // ---- Transmit path (driver/traffic: transmit, send queue) ----
    // RP1210_SendMessage sizes. For CAN, TxSize is the 11-bit layout and
    // TxSizeExtended the 29-bit one; the other kinds have one layout.
    TxSizeRange TxSize;
    TxSizeRange TxSizeExtended;
    // ExpectedEchoLength of a sent message: its size plus this (the bytes the
    // receive layout adds to, or takes from, the transmit layout).
    int16_t TxEchoExtra;
    // RP1210_SendQueue: ExpectedEchoLength of the last record is its DataSize
    // plus this (for CAN: 11-bit here, 29-bit in QueueEchoExtraExtended;
    // J1708 counts its checksum, which converted mode drops). 0: the kind
    // takes no send queue.
    int16_t QueueEchoExtra;
    int16_t QueueEchoExtraExtended;
};

// Indexed by ProtocolKind; kinds outside 0..13 have no traits.
inline constexpr ProtocolTraits kProtocolTraits[kProtocolKindCount] = {
    /* 0 J1850_104K */ {KindFamily::J1850, "J1850", 4112, false, {1, 4099, "J1850"}, {}, 7, 7, 0},
    /* 1 J1850_416K */ {KindFamily::J1850, "J1850", 4112, false, {1, 4099, "J1850"}, {}, 7, 7, 0},
    /* 2 J1708      */ {KindFamily::J1708, "J1708", 516, false, {2, 507, "J1708"}, {}, 4, 5, 0},
    /* 3 J1939      */ {KindFamily::J1939, "J1939", 1800, false, {6, 1791, "J1939"}, {}, 5, 7, 0},
    /* 4 CAN        */ {KindFamily::Can, "CAN", 24, false, {3, 11, "CAN 11"}, {5, 13, "CAN 29"}, 5, 4, 6},
    /* 5 unused     */ {KindFamily::None, "", 0, false, {}, {}, 0, 0, 0},
    /* 6 J1939_2    */ {KindFamily::J1939, "J1939", 1800, true, {6, 1791, "J1939"}, {}, 5, 7, 0},
    /* 7 CAN_2      */ {KindFamily::Can, "CAN", 24, true, {3, 11, "CAN 11"}, {5, 13, "CAN 29"}, 5, 4, 6},
    /* 8 CEC1       */ {KindFamily::Cec1, "J1708", 516, false, {}, {}, 0, 0, 0},
    /* 9 ALDL       */ {KindFamily::Aldl, "ALDL", 184, false, {1, 173, "ALDL"}, {}, 5, 0, 0},
    /* 10 ISO9141   */ {KindFamily::Iso9141, "ISO9141", 4144, false, {2, 4135, "ISO9141"}, {}, 5, 0, 0},
    /* 11 KWP2000   */ {KindFamily::Iso9141, "ISO9141", 4144, false, {2, 4135, "ISO9141"}, {}, 5, 0, 0},
    /* 12 ISO15765  */ {KindFamily::Iso15765, "ISO15765", 4112, false, {6, 4102, "ISO15765"}, {}, 6, 0, 0},
    /* 13 ISO15765_2*/ {KindFamily::Iso15765, "ISO15765", 4112, true, {6, 4102, "ISO15765"}, {}, 6, 0, 0},
};

inline constexpr ProtocolTraits kNoProtocolTraits = {KindFamily::None, "", 0, false, {}, {}, 0, 0, 0};

constexpr const ProtocolTraits& TraitsOf(int32_t kind) {
    return kind >= 0 && kind < kProtocolKindCount ? kProtocolTraits[kind] : kNoProtocolTraits;
}
constexpr KindFamily FamilyOf(int32_t kind) { return TraitsOf(kind).Family; }

constexpr bool IsJ1939Kind(int32_t kind) { return FamilyOf(kind) == KindFamily::J1939; }
constexpr bool IsCanKind(int32_t kind) { return FamilyOf(kind) == KindFamily::Can; }
constexpr bool IsIso15765Kind(int32_t kind) { return FamilyOf(kind) == KindFamily::Iso15765; }
// One serial channel per device serves these kinds.
constexpr bool IsSerialKind(int32_t kind) { return kind >= KIND_CEC1 && kind <= KIND_KWP2000; }

// ---------------------------------------------------------------------------
// Receive side: layouts, echo rules, texts and filter records per kind.
// (driver/traffic reads these; kept apart from the columns above.)
// ---------------------------------------------------------------------------

// Which J2534 protocols a client of the kind takes.
enum class RxProtocolGate : uint8_t {
    Any,           // every message of the channel
    NotIso15765,   // all but ISO15765 and ISO15765_PS
    OnlyIso15765,  // ISO15765 and ISO15765_PS only
};

// When a received message carries echo byte 1.
enum class RxEchoRule : uint8_t {
    Never,
    Own,                 // loopback of this client's own transmission
    AnyLoopback,         // any loopback, whichever client sent it
    OwnNotTxIndication,  // own, and not a transmit-done indication
};

// When an own echo completes the client's last transmission.
enum class RxEchoCompletion : uint8_t {
    Never,
    LengthEqual,  // ExpectedEchoLength equals the built length
    SingleFrame,  // ExpectedEchoLength below 20: the last send was one frame
    Always,
};

struct RxTraits {
    // Longest receive message accepted, echo byte included; the slot holds
    // a 32-bit length and this many bytes.
    uint32_t LargestLength;
    // The size gate tests the J2534 length L plus this against LargestLength.
    uint8_t GateExtra;
    RxProtocolGate Gate;
    RxEchoRule Echo;
    RxEchoCompletion Completion;
    // The echo match compares the receive message from EchoMessageFrom on
    // with LastTxMessage from EchoLastTxFrom on.
    uint8_t EchoMessageFrom;
    uint8_t EchoLastTxFrom;
    // Recorded when a read buffer is too small for the waiting message.
    const char* TooLargeText;
    // Bytes of one RP1210 filter record of the kind (0: no filter records).
    uint8_t FilterRecordSize;
};

// Indexed by ProtocolKind. The ISO 9141 gate counts the header-form byte
// too, so that raw mode, which keeps the checksum, still fits the slot.
inline constexpr RxTraits kRxTraits[kProtocolKindCount] = {
    /* 0 J1850_104K */ {4106, 7, RxProtocolGate::Any, RxEchoRule::AnyLoopback, RxEchoCompletion::LengthEqual, 7, 0,
                        "J1850 Data Received larger than buffer", 6},
    /* 1 J1850_416K */
    {4106, 7, RxProtocolGate::Any, RxEchoRule::AnyLoopback, RxEchoCompletion::LengthEqual, 7, 0,
     "J1850 Data Received larger than buffer", 6},
    /* 2 J1708      */
    {511, 5, RxProtocolGate::Any, RxEchoRule::Own, RxEchoCompletion::LengthEqual, 5, 1,
     "J1708 Data Received larger than buffer", 1},
    /* 3 J1939      */
    {1796, 7, RxProtocolGate::NotIso15765, RxEchoRule::Own, RxEchoCompletion::SingleFrame, 5, 0,
     "J1939 Data Received larger than buffer", 7},
    /* 4 CAN        */
    {18, 6, RxProtocolGate::NotIso15765, RxEchoRule::Own, RxEchoCompletion::LengthEqual, 5, 0,
     "CAN Data Received larger than buffer", 9},
    /* 5 unused     */ {0, 0, RxProtocolGate::Any, RxEchoRule::Never, RxEchoCompletion::Never, 0, 0, "", 0},
    /* 6 J1939_2    */
    {1796, 7, RxProtocolGate::NotIso15765, RxEchoRule::Own, RxEchoCompletion::SingleFrame, 5, 0,
     "J1939 Data Received larger than buffer", 7},
    /* 7 CAN_2      */
    {18, 6, RxProtocolGate::NotIso15765, RxEchoRule::Own, RxEchoCompletion::LengthEqual, 5, 0,
     "CAN Data Received larger than buffer", 9},
    /* 8 CEC1       */
    {21, 0, RxProtocolGate::Any, RxEchoRule::Never, RxEchoCompletion::Never, 0, 0,
     "J1708 Data Received larger than buffer", 1},
    /* 9 ALDL       */
    {178, 5, RxProtocolGate::Any, RxEchoRule::Own, RxEchoCompletion::LengthEqual, 5, 0,
     "ALDL Data Received larger than buffer", 0},
    /* 10 ISO9141   */
    {4140, 6, RxProtocolGate::Any, RxEchoRule::Own, RxEchoCompletion::LengthEqual, 6, 1,
     "ISO9141 Data Received larger than buffer", 0},
    /* 11 KWP2000   */
    {4140, 6, RxProtocolGate::Any, RxEchoRule::Own, RxEchoCompletion::LengthEqual, 6, 1,
     "ISO9141 Data Received larger than buffer", 0},
    /* 12 ISO15765  */
    {4108, 8, RxProtocolGate::OnlyIso15765, RxEchoRule::OwnNotTxIndication, RxEchoCompletion::Always, 6, 0,
     "ISO15765 Data Received larger than buffer", 11},
    /* 13 ISO15765_2*/
    {4108, 8, RxProtocolGate::OnlyIso15765, RxEchoRule::OwnNotTxIndication, RxEchoCompletion::Always, 6, 0,
     "ISO15765 Data Received larger than buffer", 11},
};

inline constexpr RxTraits kNoRxTraits = {0,  0, RxProtocolGate::Any, RxEchoRule::Never, RxEchoCompletion::Never, 0, 0,
                                         "", 0};

constexpr const RxTraits& RxTraitsOf(int32_t kind) {
    return kind >= 0 && kind < kProtocolKindCount ? kRxTraits[kind] : kNoRxTraits;
}

// Every accepted receive message fits its kind's queue slot.
constexpr bool RxMessagesFitTheirSlots() {
    for (int kind = 0; kind < kProtocolKindCount; ++kind) {
        uint32_t largest = kRxTraits[kind].LargestLength;
        if (largest != 0 && largest + 4 > kProtocolTraits[kind].RxSlotSize) return false;
    }
    return true;
}
static_assert(RxMessagesFitTheirSlots());
