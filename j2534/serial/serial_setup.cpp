// Setting an adapter up: the probe that learns its dialect, and the bit
// rate, time stamps, listen-only and opening of its CAN channel as each
// dialect knows them (dialects.md).
#include "j2534/os.h"
#include "j2534/serial/serial_session.h"

namespace qsim::serial {

std::string FirmwareText(const std::string& answer) {
    if (answer.empty()) return "SLCAN adapter (no version)";
    return "SLCAN " + answer;
}

int32_t Probe(SerialSession& s) {
    {
        Hold hold(s.lock);
        s.probing = true;
        s.dialect = SerialDialect::Silent;
    }
    WriteLoose(s, std::string(slcan::kFlushLine) + std::string(slcan::kClose));
    Pause(s, kSettleMs);
    {
        Hold hold(s.lock);
        s.expected.clear();
        s.answers.clear();
        s.unansweredFrames = 0;
        s.inbox.clear();
        s.probing = false;
    }
    slcan::Kind version = slcan::Kind::Malformed, status = slcan::Kind::Malformed;
    int v = Exchange(s, slcan::kReadVersion, Ask::Version, kProbeMs, &version);
    int f = Exchange(s, slcan::kReadStatus, Ask::Status, kProbeMs, &status);
    Hold hold(s.lock);
    if (v != 1 && f != 1) {
        return Fail(ERR_DEVICE_NOT_CONNECTED,
                    Named(s, ": no answer to V or F in " + std::to_string(kProbeMs) + " ms").c_str());
    }
    s.dialect = f == 1 ? SerialDialect::Acknowledging : SerialDialect::Silent;
    s.statusPolls = f == 1;
    s.firmware = FirmwareText(v == 1 && version != slcan::Kind::Refused ? s.versionText : "");
    return STATUS_NOERROR;
}

// One command of the set-up in an acknowledging dialect: 0, or the status.
int32_t Command(SerialSession& s, std::string_view line, int32_t refusedStatus, const std::string& refusedText) {
    slcan::Kind kind = slcan::Kind::Malformed;
    std::string name(line.substr(0, line.size() - 1));
    int result = Exchange(s, line, Ask::Command, kCommandMs, &kind);
    if (result == 1) return kind == slcan::Kind::Refused ? Refused(s, refusedStatus, refusedText) : STATUS_NOERROR;
    {
        Hold hold(s.lock);
        if (s.state == LinkState::Lost) return Fail(ERR_DEVICE_NOT_CONNECTED, s.lostText.c_str());
    }
    if (result < 0) return Refused(s, ERR_BUFFER_FULL, ": the link is full");
    return Refused(s, ERR_DEVICE_NOT_CONNECTED, ": no answer to " + name);
}

int32_t StartAcknowledging(SerialSession& s, uint32_t rate) {
    slcan::Kind ignored;
    Exchange(s, slcan::kClose, Ask::Command, kCommandMs, &ignored);  // BEL when it is closed already
    std::string speed = slcan::BitRateCommand(rate);
    if (int32_t status = Command(s, speed, ERR_INVALID_BAUDRATE, " refused " + speed.substr(0, 2))) return status;
    bool stamps = Command(s, slcan::kTimestampsOn, ERR_NOT_SUPPORTED, "") == STATUS_NOERROR;
    {
        Hold hold(s.lock);
        s.timestamps = stamps;
        s.clock.Reset();
    }
    if (s.listenOnly) return Command(s, slcan::kListenOnly, ERR_NOT_SUPPORTED, " refused listen-only (L)");
    return Command(s, slcan::kOpen, ERR_FAILED, " refused to open its CAN channel (O)");
}

// CANable's firmware: nothing is answered; listen-only is its silent mode M1.
constexpr std::string_view kSilentModeOn = "M1\r";
constexpr std::string_view kSilentModeOff = "M0\r";
constexpr uint32_t kSilentS7Rate = slcan::kBitRates[7];  // which it runs at 750 kbit/s

int32_t StartSilent(SerialSession& s, uint32_t rate) {
    if (rate == kSilentS7Rate) return Refused(s, ERR_INVALID_BAUDRATE, ": this firmware runs S7 at 750 kbit/s");
    std::string lines = std::string(slcan::kClose) + slcan::BitRateCommand(rate) +
                        std::string(s.listenOnly ? kSilentModeOn : kSilentModeOff) + std::string(slcan::kOpen);
    uint64_t seq = 0;
    if (WriteLine(s, lines, Ask::Command, false, &seq) != Written::Whole)
        return Refused(s, ERR_DEVICE_NOT_CONNECTED, ": the set-up could not be written");
    return STATUS_NOERROR;
}

int32_t StartBus(SerialSession& s, uint32_t rate) {
    if (slcan::BitRateCode(rate) < 0)
        return Refused(s, ERR_INVALID_BAUDRATE, ": no SLCAN rate is " + std::to_string(rate) + " bit/s");
    {
        Hold hold(s.lock);
        s.busOpen = false;
    }
    int32_t status = s.dialect == SerialDialect::Acknowledging ? StartAcknowledging(s, rate) : StartSilent(s, rate);
    if (status != STATUS_NOERROR) return status;
    Hold hold(s.lock);
    s.rate = rate;
    s.busOpen = true;
    s.nextPollUs = os::MonotonicUs() + kStatusPollMs * kUsPerMs;
    return STATUS_NOERROR;
}

}  // namespace qsim::serial
