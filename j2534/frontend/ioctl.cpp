// PassThruIoctl: configuration parameters, voltages, buffers and initialisations.
#include "j2534/frontend/protocols.h"
#include "j2534/backend.h"
#include "j2534/bridges/replay.h"
#include "j2534/sim_core.h"

namespace qsim {

namespace {

constexpr uint32_t Bit(Family f) { return 1u << int(f); }
constexpr uint32_t kAll = 0x7F;
constexpr uint32_t kCanLike = Bit(Family::Can) | Bit(Family::IsoTp);
constexpr uint32_t kKLine = Bit(Family::KLine);
constexpr uint32_t kIsoTp = Bit(Family::IsoTp);
constexpr uint32_t kPwm = Bit(Family::J1850);

struct Parameter {
    uint32_t id;
    uint32_t families;
    uint32_t defaultValue;
    uint32_t min, max;
    const char* name;
};

// Every parameter but DATA_RATE and J1962_PINS, which have rules of their own.
const Parameter kParameters[] = {
    {LOOPBACK, kAll, 0, 0, 1, "LOOPBACK"},
    {NODE_ADDRESS, kPwm, 0, 0, 0xFF, "NODE_ADDRESS"},
    {NETWORK_LINE, kPwm, 0, 0, 2, "NETWORK_LINE"},
    {P1_MIN, kKLine, 0, 0, 0xFFFF, "P1_MIN"},
    {P1_MAX, kKLine, 40, 0, 0xFFFF, "P1_MAX"},
    {P2_MIN, kKLine, 0, 0, 0xFFFF, "P2_MIN"},
    {P2_MAX, kKLine, 0, 0, 0xFFFF, "P2_MAX"},
    {P3_MIN, kKLine, 110, 0, 0xFFFF, "P3_MIN"},
    {P3_MAX, kKLine, 0, 0, 0xFFFF, "P3_MAX"},
    {P4_MIN, kKLine, 10, 0, 0xFFFF, "P4_MIN"},
    {P4_MAX, kKLine, 0, 0, 0xFFFF, "P4_MAX"},
    {W0, kKLine, 300, 0, 0xFFFF, "W0"},
    {W1, kKLine, 300, 0, 0xFFFF, "W1"},
    {W2, kKLine, 20, 0, 0xFFFF, "W2"},
    {W3, kKLine, 20, 0, 0xFFFF, "W3"},
    {W4, kKLine, 50, 0, 0xFFFF, "W4"},
    {W5, kKLine, 300, 0, 0xFFFF, "W5"},
    {TIDLE, kKLine, 300, 0, 0xFFFF, "TIDLE"},
    {TINIL, kKLine, 25, 0, 0xFFFF, "TINIL"},
    {TWUP, kKLine, 50, 0, 0xFFFF, "TWUP"},
    {PARITY, kKLine, 0, 0, 2, "PARITY"},
    {DATA_BITS, kKLine, 0, 0, 1, "DATA_BITS"},
    {FIVE_BAUD_MOD, kKLine, 0, 0, 3, "FIVE_BAUD_MOD"},
    {BIT_SAMPLE_POINT, kCanLike, 80, 0, 100, "BIT_SAMPLE_POINT"},
    {SYNC_JUMP_WIDTH, kCanLike, 15, 0, 100, "SYNC_JUMP_WIDTH"},
    {ISO15765_BS, kIsoTp, 0, 0, 0xFF, "ISO15765_BS"},
    {ISO15765_STMIN, kIsoTp, 0, 0, 0xFF, "ISO15765_STMIN"},
    {BS_TX, kIsoTp, 0xFFFF, 0, 0xFFFF, "BS_TX"},
    {STMIN_TX, kIsoTp, 0xFFFF, 0, 0xFFFF, "STMIN_TX"},
    {ISO15765_WFT_MAX, kIsoTp, 0, 0, 0xFF, "ISO15765_WFT_MAX"},
    {CAN_MIXED_FORMAT, kIsoTp, 0, 0, 2, "CAN_MIXED_FORMAT"},
};

const Parameter* FindParameter(uint32_t id, Family family) {
    for (const Parameter& p : kParameters)
        if (p.id == id && (p.families & Bit(family))) return &p;
    return nullptr;
}

bool UsesPins(const ProtocolInfo& p) { return p.pinSelected || p.family == Family::Cec; }

int32_t SetPins(Channel& ch, const ProtocolInfo& p, uint32_t pins) {
    uint32_t bus = kNoBus;
    if (!BusOfPins(p, pins, &bus)) return Fail(ERR_PIN_INVALID, "J1962_PINS value not valid for the protocol");
    for (auto& [id, other] : V().channels) {
        if (id == ch.id || other.deviceId != ch.deviceId || pins == 0 || other.Get(J1962_PINS) != pins) continue;
        const ProtocolInfo* q = FindProtocol(other.protocolId);
        bool bothCan = (Bit(p.family) & kCanLike) && (Bit(q->family) & kCanLike);
        if (!bothCan) return Fail(ERR_PIN_INVALID, "Another channel of the device uses these pins");
    }
    if (p.pinSelected && bus != kNoBus && ch.bus != bus)
        if (int32_t status = Backend().PrepareBus(bus, ch.protocolId, ch.Get(DATA_RATE))) return status;
    ch.config[J1962_PINS] = pins;
    if (p.pinSelected && ch.bus != bus) {
        ResetIsoTp(ch);
        ch.bus = bus;
        if (bus != kNoBus) {
            PumpTx(ch);
            ReplayNoticesChannel(ch);
        }
    }
    return STATUS_NOERROR;
}

int32_t SetParameter(Channel& ch, const SCONFIG& c) {
    const ProtocolInfo* p = FindProtocol(ch.protocolId);
    if (c.Parameter == DATA_RATE) {
        if (!BaudSupported(p->family, c.Value))
            return Fail(ERR_INVALID_BAUDRATE, "DATA_RATE not supported by the protocol");
        if (ch.bus != kNoBus)
            if (int32_t status = Backend().PrepareBus(ch.bus, ch.protocolId, c.Value)) return status;
        ch.config[DATA_RATE] = c.Value;
        return STATUS_NOERROR;
    }
    if (c.Parameter == J1962_PINS) {
        if (!UsesPins(*p)) return Fail(ERR_NOT_SUPPORTED, "J1962_PINS is for the _PS protocols");
        return SetPins(ch, *p, c.Value);
    }
    const Parameter* param = FindParameter(c.Parameter, p->family);
    if (!param) return Fail(ERR_NOT_SUPPORTED, "Parameter not supported by the channel's protocol");
    if (c.Value < param->min || c.Value > param->max)
        return Fail(ERR_INVALID_IOCTL_VALUE, "Parameter value out of range");
    ch.config[c.Parameter] = c.Value;
    return STATUS_NOERROR;
}

int32_t GetParameter(const Channel& ch, SCONFIG& c) {
    const ProtocolInfo* p = FindProtocol(ch.protocolId);
    bool known = c.Parameter == DATA_RATE || (c.Parameter == J1962_PINS && UsesPins(*p)) ||
                 FindParameter(c.Parameter, p->family);
    if (!known) return Fail(ERR_NOT_SUPPORTED, "Parameter not supported by the channel's protocol");
    c.Value = ch.Get(c.Parameter);
    // A bus with a bit rate of its own runs at that rate, whatever was asked.
    if (c.Parameter == DATA_RATE && ch.bus != kNoBus)
        if (uint32_t own = Backend().BusBitRate(ch.bus)) c.Value = own;
    return STATUS_NOERROR;
}

int32_t Config(Channel& ch, uint32_t ioctlId, const SCONFIG_LIST* list) {
    if (!list || (list->NumOfParams != 0 && !list->ConfigPtr))
        return Fail(ERR_NULL_PARAMETER, "GET_CONFIG and SET_CONFIG need a parameter list");
    for (uint32_t i = 0; i < list->NumOfParams; ++i) {
        SCONFIG& c = list->ConfigPtr[i];
        if (int32_t status = ioctlId == SET_CONFIG ? SetParameter(ch, c) : GetParameter(ch, c)) return status;
    }
    return STATUS_NOERROR;
}

int32_t ReadVoltage(uint32_t handle, uint32_t ioctlId, void* output) {
    const Device* d = FindDevice(handle);
    if (const Channel* ch = d ? nullptr : FindChannel(handle)) d = FindDevice(ch->deviceId);
    if (!d) return Fail(ERR_INVALID_DEVICE_ID, "No open device or channel has this id");
    if (!output) return Fail(ERR_NULL_PARAMETER, "The voltage needs an output");
    *static_cast<uint32_t*>(output) = ioctlId == READ_VBATT ? V().batteryMv : d->programmingMv;
    return STATUS_NOERROR;
}

void ClearTx(Channel& ch) {
    ch.tx.clear();
    ch.isoTx.active = false;
    ++ch.isoTx.generation;
    ch.txDoneSeq = ch.nextTxSeq - 1;
    V().changed.notify_all();
}

int32_t FunctionalLookup(const Channel& ch, void* input) {
    if (ch.protocolId != J1850PWM)
        return Fail(ERR_INVALID_IOCTL_ID, "The functional lookup table is for J1850PWM channels");
    return STATUS_NOERROR;
}

}  // namespace

void DefaultConfig(Channel& ch) {
    const ProtocolInfo* p = FindProtocol(ch.protocolId);
    for (const Parameter& param : kParameters)
        if (param.families & Bit(p->family)) ch.config[param.id] = param.defaultValue;
    if (UsesPins(*p)) ch.config[J1962_PINS] = 0;
}

int32_t Ioctl(uint32_t handle, uint32_t ioctlId, void* input, void* output) {
    if (ioctlId == READ_VBATT || ioctlId == READ_PROG_VOLTAGE) {
        if (!Backend().MeasuresVoltages) return Fail(ERR_NOT_SUPPORTED, "A CAN interface has no voltage to read");
        return ReadVoltage(handle, ioctlId, output);
    }
    Channel* ch = FindChannel(handle);
    if (!ch) return Fail(ERR_INVALID_CHANNEL_ID, "No open channel has this ChannelID");
    switch (ioctlId) {
        case GET_CONFIG:
        case SET_CONFIG: return Config(*ch, ioctlId, static_cast<const SCONFIG_LIST*>(input));
        case FIVE_BAUD_INIT:
            return FiveBaudInit(*ch, static_cast<const SBYTE_ARRAY*>(input), static_cast<SBYTE_ARRAY*>(output));
        case FAST_INIT:
            return FastInit(*ch, static_cast<const PASSTHRU_MSG*>(input), static_cast<PASSTHRU_MSG*>(output));
        case CLEAR_TX_BUFFER: ClearTx(*ch); return STATUS_NOERROR;
        case CLEAR_RX_BUFFER:
            ch->rx.clear();
            ch->rxOverflow = false;
            return STATUS_NOERROR;
        case CLEAR_PERIODIC_MSGS: ch->periodic.clear(); return STATUS_NOERROR;
        case CLEAR_MSG_FILTERS:
            ch->filters.clear();
            ch->isoRx.clear();
            return STATUS_NOERROR;
        case CLEAR_FUNCT_MSG_LOOKUP_TABLE:
        case ADD_TO_FUNCT_MSG_LOOKUP_TABLE:
        case DELETE_FROM_FUNCT_MSG_LOOKUP_TABLE: return FunctionalLookup(*ch, input);
        default: return Fail(ERR_INVALID_IOCTL_ID, "Unknown I/O control id");
    }
}

}  // namespace qsim
