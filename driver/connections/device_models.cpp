#include "driver/connections/device_models.h"

#include <cstring>

#include "driver/connections/device_info.h"

namespace {

constexpr char kVelmora[] = "Velmora Systems Inc.";
constexpr char kQuarlex[] = "QUARLEX";

// Types 3 and 4, and types 1 and 9, are the same registered product. Types 10
// and 11 are our own libraries under identities of their own, so that neither
// can be registered as, and mistaken for, a vendor's adapter; their texts come
// last in the match order, so that no description that named a vendor's model
// changes its model.
constexpr DeviceModel kDeviceModels[kDeviceModelCount] = {
    {1, "KELT", "KELT", 5, {"KELT", kVelmora}, true},
    {2, "MARN26k-xx", "MARN 2.6 K", 4, {"MARN", kVelmora}, false},
    {3, "Voxtra-MARN-xx", "MARN,", 1, {"Voxtra PLUS", kVelmora}, false},
    {4, "Voxtra-Plus-xx", "VOXTRA-PLUS", 3, {"Voxtra PLUS", kVelmora}, false},
    {5, "Quilloxx", "QUILLO", 6, {"Quillo", "Orlin"}, false},
    {6, "LinkMatexx", "LINK MATE", 7, {"LinkMate", "Tessary Inc."}, false},
    {7, "VOXTRA-Mxx", "VOXTRA-M", 8, {"Voxtra-M", kVelmora}, true},
    {8, "Voxtra-Plus 2 #xx", "VOXTRA-PLUS 2", 2, {"Voxtra-Plus 2", kVelmora}, false},
    {9, "GU_KELT", nullptr, 0, {"KELT", kVelmora}, true},
    {10, "QuarlexSim", "QUARLEXSIM", 9, {"QuarlexSim", kQuarlex}, true},
    {11, "QuarlexSerial", "QUARLEXSERIAL", 10, {"QuarlexSerial", kQuarlex}, false},
};

constexpr bool TypesAreIndexes() {
    for (int i = 0; i < kDeviceModelCount; ++i)
        if (kDeviceModels[i].DeviceType != i + 1) return false;
    return true;
}
static_assert(TypesAreIndexes(), "kDeviceModels is indexed by DeviceType - 1");

}  // namespace

const DeviceModel* DeviceModelOf(int deviceType) {
    if (deviceType < 1 || deviceType > kDeviceModelCount) return nullptr;
    return &kDeviceModels[deviceType - 1];
}

const DeviceModel* ModelOfDescription(const char* upperDescription) {
    for (int order = 1; order <= kDeviceModelCount; ++order) {
        for (const DeviceModel& model : kDeviceModels) {
            if (model.MatchOrder != order || model.DescriptionText == nullptr) continue;
            if (std::strstr(upperDescription, model.DescriptionText) != nullptr) return &model;
        }
    }
    return nullptr;
}
