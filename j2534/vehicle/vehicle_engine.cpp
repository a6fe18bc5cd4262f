// The virtual vehicle's engine controller (J1939 address 0, arbitrary address
// capable): engine speed, vehicle speed, fuel economy and temperatures at their
// usual rates, its two active trouble codes (DM1) by BAM once a second, and the
// vehicle, component and software identification and engine hours on request.
#include <algorithm>
#include <cstring>
#include <string>

#include "j2534/vehicle/virtual_vehicle.h"

namespace qsim {

namespace {

void Put16(uint8_t* d, double value) {
    uint32_t v = uint32_t(std::clamp(value, 0.0, 64255.0));
    d[0] = uint8_t(v);
    d[1] = uint8_t(v >> 8);
}

uint8_t Byte(double value) { return uint8_t(std::clamp(value, 0.0, 250.0)); }

// EEC1: torque mode, driver's demand and actual torque (-125 % offset), engine
// speed (0.125 rpm/bit), controlling device, starter mode, engine demand torque.
void FillEec1(uint64_t t, uint8_t* d) {
    DriveState s = DriveAt(t);
    uint8_t torque = Byte(125.0 + s.loadPercent);
    d[0] = s.gear == 0 ? 0xF0 : 0xF1;  // low idle governor or accelerator pedal
    d[1] = torque;
    d[2] = torque;
    Put16(d + 3, s.engineRpm / 0.125);
    d[5] = 0x00;
    d[6] = 0xF0;
    d[7] = torque;
}

// CCVS: wheel-based vehicle speed (1/256 km/h per bit); the switches not available.
void FillCcvs(uint64_t t, uint8_t* d) {
    std::memset(d, 0xFF, 8);
    Put16(d + 1, DriveAt(t).vehicleKmh * 256.0);
}

// LFE: fuel rate (0.05 L/h per bit), instantaneous fuel economy (1/512 km/L per
// bit), average economy not available, throttle position (0.4 %/bit).
void FillLfe(uint64_t t, uint8_t* d) {
    DriveState s = DriveAt(t);
    std::memset(d, 0xFF, 8);
    Put16(d, s.fuelRateLph / 0.05);
    Put16(d + 2, s.vehicleKmh / s.fuelRateLph * 512.0);
    d[6] = Byte(s.loadPercent / 0.4);
}

// ET1: coolant and fuel temperature (1 °C/bit, -40 °C offset), oil temperature
// (0.03125 °C/bit, -273 °C offset).
void FillEt1(uint64_t t, uint8_t* d) {
    DriveState s = DriveAt(t);
    std::memset(d, 0xFF, 8);
    d[0] = Byte(s.coolantC + 40.0);
    d[1] = Byte(s.coolantC - 25.0 + 40.0);
    Put16(d + 2, (s.coolantC + 6.0 + 273.0) / 0.03125);
}

// Engine hours (0.05 h/bit); revolutions not available.
void FillHours(uint64_t t, uint8_t* d) {
    uint32_t hours = uint32_t(246912 + t / 180000000u);
    for (int i = 0; i < 4; ++i) d[i] = uint8_t(hours >> (8 * i));
    std::memset(d + 4, 0xFF, 4);
}

std::vector<uint8_t> Text(const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); }

// DM1: amber warning lamp on, flash codes not available; coolant temperature
// (SPN 110) above normal, moderately severe (FMI 16), 3 occurrences; oil pressure
// (SPN 100) below normal, moderately severe (FMI 18), once.
std::vector<uint8_t> EngineDm1(uint64_t) { return {0x04, 0xFF, 0x6E, 0x00, 0x10, 0x03, 0x64, 0x00, 0x12, 0x01}; }

std::vector<uint8_t> VehicleIdentification(uint64_t) { return Text(std::string(kVehicleVin) + "*"); }

std::vector<uint8_t> EngineComponentId(uint64_t) { return Text("QUARLEX*QX15-ENGINE*QX15E0417*QXP-0001*"); }

std::vector<uint8_t> EngineSoftwareId(uint64_t) {
    std::vector<uint8_t> d{2};  // number of identification fields
    std::vector<uint8_t> text = Text("QXE 4.2.1*CAL 2026.11*");
    d.insert(d.end(), text.begin(), text.end());
    return d;
}

std::vector<uint8_t> EngineHours(uint64_t t) {
    std::vector<uint8_t> d(8);
    FillHours(t, d.data());
    return d;
}

const J1939Periodic kEnginePeriodic[] = {
    {0xF004, 3, 20, FillEec1},   // EEC1
    {0xFEF1, 6, 100, FillCcvs},  // CCVS
    {0xFEF2, 6, 100, FillLfe},   // LFE
    {0xFEEE, 6, 1000, FillEt1},  // ET1
};

const J1939Content kEngineContent[] = {
    {0xFECA, 1000, EngineDm1},           // DM1
    {0xFEEC, 0, VehicleIdentification},  // VI
    {0xFEEB, 0, EngineComponentId},      // CI
    {0xFEDA, 0, EngineSoftwareId},       // SOFT
    {0xFEE5, 0, EngineHours},            // HOURS
};

// NAME: arbitrary address capable, industry group 1 (on-highway), vehicle system
// 0, function 0 (engine), ECU instance 0, manufacturer code 0x7FF, identity 0x417.
constexpr uint64_t kEngineName = (1ull << 63) | (1ull << 60) | (0x7FFull << 21) | 0x417;

const J1939Profile kEngine{"engine", 0x00, kEngineName, kEnginePeriodic, kEngineContent};

}  // namespace

const J1939Profile& EngineProfile() { return kEngine; }

}  // namespace qsim
