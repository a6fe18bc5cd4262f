// Protocol table: bus, connect flags, bit rates and pins of each protocol id.
#include "j2534/frontend/protocols.h"

#include "j2534/sim_core.h"

namespace qsim {

namespace {

constexpr uint32_t kCanFlags = CAN_29BIT_ID | CAN_ID_BOTH;
constexpr uint32_t kKLineFlags = ISO9141_NO_CHECKSUM | ISO9141_K_LINE_ONLY;

const ProtocolInfo kProtocols[] = {
    {CAN, Family::Can, QSIM_BUS_CAN1, false, kCanFlags, "CAN"},
    {ISO15765, Family::IsoTp, QSIM_BUS_CAN1, false, kCanFlags, "ISO15765"},
    {CAN_PS, Family::Can, kNoBus, true, kCanFlags, "CAN_PS"},
    {ISO15765_PS, Family::IsoTp, kNoBus, true, kCanFlags, "ISO15765_PS"},
    {J1708_PS, Family::J1708, QSIM_BUS_J1708, true, ISO9141_NO_CHECKSUM, "J1708_PS"},
    {ISO9141, Family::KLine, QSIM_BUS_KLINE, false, kKLineFlags, "ISO9141"},
    {ISO14230, Family::KLine, QSIM_BUS_KLINE, false, kKLineFlags, "ISO14230"},
    {ISO9141_PS, Family::KLine, QSIM_BUS_KLINE, true, kKLineFlags, "ISO9141_PS"},
    {ISO14230_PS, Family::KLine, QSIM_BUS_KLINE, true, kKLineFlags, "ISO14230_PS"},
    {J1850VPW, Family::J1850, QSIM_BUS_J1850VPW, false, 0, "J1850VPW"},
    {J1850PWM, Family::J1850, QSIM_BUS_J1850PWM, false, 0, "J1850PWM"},
    {GM_UART_PS, Family::Uart, QSIM_BUS_UART, true, 0, "GM_UART_PS"},
    {CEC1_PROTOCOL_ID, Family::Cec, QSIM_BUS_CEC1, false, 0, "CEC1"},
};

const uint32_t kCanRates[] = {10000,  20000,  33333,  50000,  83333,  95238,
                              100000, 125000, 250000, 500000, 800000, 1000000};
const uint32_t kJ1708Rates[] = {9600, 19200, 38400, 57600};

bool InList(const uint32_t* list, size_t n, uint32_t value) {
    for (size_t i = 0; i < n; ++i)
        if (list[i] == value) return true;
    return false;
}

}  // namespace

const ProtocolInfo* FindProtocol(uint32_t protocolId) {
    for (const ProtocolInfo& p : kProtocols)
        if (p.protocolId == protocolId) return &p;
    return nullptr;
}

bool BaudSupported(Family family, uint32_t baud) {
    switch (family) {
        case Family::Can:
        case Family::IsoTp: return InList(kCanRates, sizeof kCanRates / sizeof kCanRates[0], baud);
        case Family::J1708: return InList(kJ1708Rates, sizeof kJ1708Rates / sizeof kJ1708Rates[0], baud);
        case Family::J1850: return baud == 10400 || baud == 41600 || baud == 41666 || baud == 83333;
        case Family::KLine:
        case Family::Uart: return baud >= 300 && baud <= 115200;
        case Family::Cec: return baud >= 1 && baud <= 10000;
    }
    return false;
}

bool BusOfPins(const ProtocolInfo& p, uint32_t pins, uint32_t* bus) {
    *bus = kNoBus;
    if (pins == 0) return true;
    uint32_t high = pins >> 8, low = pins & 0xFF;
    if (pins > 0xFFFF) return false;
    switch (p.family) {
        case Family::Can:
        case Family::IsoTp:
            if (pins == 0x060E)
                *bus = QSIM_BUS_CAN1;
            else if (pins == 0x030B)
                *bus = QSIM_BUS_CAN2;
            return *bus != kNoBus;
        case Family::J1708: *bus = QSIM_BUS_J1708; return pins == 0x0C07;
        case Family::KLine: {
            static const uint32_t kLinePins[] = {1, 3, 7, 8, 9, 11, 12, 13, 14};
            *bus = QSIM_BUS_KLINE;
            return InList(kLinePins, sizeof kLinePins / sizeof kLinePins[0], high) && (low == 0 || low == 15);
        }
        case Family::Uart: *bus = QSIM_BUS_UART; return low == 0 && (high == 1 || high == 3 || high == 9 || high == 12);
        case Family::Cec: *bus = QSIM_BUS_CEC1; return pins == 0x1D03;
        case Family::J1850: return false;
    }
    return false;
}

}  // namespace qsim
