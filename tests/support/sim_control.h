// The control calls of QuarlexSim, looked up in the same library that the
// driver loads, so that the test and the driver see one simulated vehicle.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/platform.h"
#include "quarlex_j2534.h"
#include "quarlex_sim.h"

namespace simdriver {

struct SimControl {
    plat::Library library = nullptr;
    int32_t(PTAPI* Reset)() = nullptr;
    int32_t(PTAPI* InjectFrame)(uint32_t, uint32_t, const unsigned char*, uint32_t, uint32_t) = nullptr;
    int32_t(PTAPI* TakeBusFrame)(uint32_t, QSIM_FRAME*, uint32_t) = nullptr;
    int32_t(PTAPI* ClearBusFrames)(uint32_t) = nullptr;
    int32_t(PTAPI* FailNext)(const char*, uint32_t, int32_t) = nullptr;
    int32_t(PTAPI* HoldBus)(uint32_t, uint32_t) = nullptr;
    int32_t(PTAPI* SetVersions)(const char*, const char*, const char*) = nullptr;
    int32_t(PTAPI* SetBatteryVoltage)(uint32_t) = nullptr;
    int32_t(PTAPI* SetNoAdapter)(uint32_t) = nullptr;
    int32_t(PTAPI* AddIsoTpResponder)(uint32_t, uint32_t, uint32_t, uint32_t) = nullptr;

    template <typename F>
    void Find(F& entry, const char* name) {
        entry = reinterpret_cast<F>(plat::FindLibrarySymbol(library, name));
        ASSERT_NE(entry, nullptr) << name;
    }
    void Load(const char* path) {
        library = plat::LoadSharedLibrary(path);
        ASSERT_NE(library, nullptr) << path;
        Find(Reset, "QSim_Reset");
        Find(InjectFrame, "QSim_InjectFrame");
        Find(TakeBusFrame, "QSim_TakeBusFrame");
        Find(ClearBusFrames, "QSim_ClearBusFrames");
        Find(FailNext, "QSim_FailNext");
        Find(HoldBus, "QSim_HoldBus");
        Find(SetVersions, "QSim_SetVersions");
        Find(SetBatteryVoltage, "QSim_SetBatteryVoltage");
        Find(SetNoAdapter, "QSim_SetNoAdapter");
        Find(AddIsoTpResponder, "QSim_AddIsoTpResponder");
        Reset();
    }
    void Unload() {
        if (library == nullptr) return;
        Reset();
        plat::FreeSharedLibrary(library);
        library = nullptr;
    }
    // An extended CAN frame of another node: the identifier, most significant
    // byte first, then the data bytes.
    int32_t InjectExtended(uint32_t id, const std::vector<uint8_t>& data, uint32_t delayMs = 0,
                           uint32_t bus = QSIM_BUS_CAN1) const {
        std::vector<uint8_t> bytes = {static_cast<uint8_t>(id >> 24), static_cast<uint8_t>(id >> 16),
                                      static_cast<uint8_t>(id >> 8), static_cast<uint8_t>(id)};
        bytes.insert(bytes.end(), data.begin(), data.end());
        return InjectFrame(bus, CAN_29BIT_ID, bytes.data(), static_cast<uint32_t>(bytes.size()), delayMs);
    }
};

}  // namespace simdriver
