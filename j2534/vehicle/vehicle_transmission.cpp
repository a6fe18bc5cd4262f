// The virtual vehicle's transmission controller (J1939 address 3, not arbitrary
// address capable): ETC1 every 10 ms, ETC2 every 100 ms, an empty DM1 once a
// second, its component and software identification on request.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "j2534/vehicle/virtual_vehicle.h"

namespace qsim {

namespace {

// A twelve-speed gearbox: 14.9:1 in first, each gear 1.27 times longer.
double GearRatio(int gear) { return gear == 0 ? 0.0 : 14.9 / std::pow(1.27, gear - 1); }

void Put16(uint8_t* d, double value) {
    uint32_t v = uint32_t(std::clamp(value, 0.0, 64255.0));
    d[0] = uint8_t(v);
    d[1] = uint8_t(v >> 8);
}

// ETC1: driveline engaged, shaft speeds (0.125 rpm/bit), clutch slip 0 %.
void FillEtc1(uint64_t t, uint8_t* d) {
    DriveState s = DriveAt(t);
    std::memset(d, 0xFF, 8);
    d[0] = s.gear == 0 ? 0xFC : 0xFD;
    Put16(d + 1, s.gear == 0 ? 0.0 : s.engineRpm / GearRatio(s.gear) / 0.125);
    d[3] = 0;
    Put16(d + 5, s.gear == 0 ? 0.0 : s.engineRpm / 0.125);
}

// ETC2: selected and current gear (-125 offset), actual ratio (0.001/bit),
// requested and current range as two ASCII characters.
void FillEtc2(uint64_t t, uint8_t* d) {
    DriveState s = DriveAt(t);
    d[0] = uint8_t(125 + s.gear);
    Put16(d + 1, GearRatio(s.gear) / 0.001);
    d[3] = uint8_t(125 + s.gear);
    d[4] = d[6] = s.gear == 0 ? 'N' : 'D';
    d[5] = d[7] = ' ';
}

std::vector<uint8_t> Text(const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); }

// DM1 without active trouble codes: lamps off, SPN 0, FMI 0, no occurrences.
std::vector<uint8_t> TransmissionDm1(uint64_t) { return {0x00, 0xFF, 0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF}; }

std::vector<uint8_t> TransmissionComponentId(uint64_t) { return Text("QUARLEX*QX12-AMT*QX12T0417*QXP-0001*"); }

std::vector<uint8_t> TransmissionSoftwareId(uint64_t) {
    std::vector<uint8_t> d{1};
    std::vector<uint8_t> text = Text("QXT 1.8.0*");
    d.insert(d.end(), text.begin(), text.end());
    return d;
}

const J1939Periodic kTransmissionPeriodic[] = {
    {0xF002, 3, 10, FillEtc1},   // ETC1
    {0xF005, 6, 100, FillEtc2},  // ETC2
};

const J1939Content kTransmissionContent[] = {
    {0xFECA, 1000, TransmissionDm1},       // DM1
    {0xFEEB, 0, TransmissionComponentId},  // CI
    {0xFEDA, 0, TransmissionSoftwareId},   // SOFT
};

// NAME: not arbitrary address capable, industry group 1, function 3
// (transmission), manufacturer code 0x7FF, identity 0x418.
constexpr uint64_t kTransmissionName = (1ull << 60) | (3ull << 40) | (0x7FFull << 21) | 0x418;

const J1939Profile kTransmission{"transmission", 0x03, kTransmissionName, kTransmissionPeriodic, kTransmissionContent};

}  // namespace

const J1939Profile& TransmissionProfile() { return kTransmission; }

}  // namespace qsim
