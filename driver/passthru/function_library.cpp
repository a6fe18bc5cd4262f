// The lookup of an adapter model's J2534 library among the system's
// registrations.
#include <cstring>

#include "driver/diag/debug_log.h"
#include "driver/passthru/passthru_binding.h"

const CatalogueRow* CatalogueRowOf(int deviceType) {
    const DeviceModel* model = DeviceModelOf(deviceType);
    return model != nullptr ? &model->Registration : nullptr;
}

bool VisitRegistration(const plat::PassThruRegistration& reg, void* context) {
    LibrarySearch& search = *static_cast<LibrarySearch*>(context);
    if (!reg.hasName) return true;
    const char* vendor = reg.hasVendor ? reg.vendor : "";
    if (std::strcmp(reg.name, search.Row->Name) != 0 || std::strcmp(vendor, search.Row->Vendor) != 0) return true;
    if (!reg.hasFunctionLibrary) return true;
    size_t length = std::strlen(reg.functionLibrary);
    if (length >= search.OutSize) {
        // A cut path would name another file: treat the registration as unusable.
        DebugLog(1, "   J2534 library path too long: %s", reg.functionLibrary);
    } else {
        std::memcpy(search.Out, reg.functionLibrary, length + 1);
    }
    search.Done = true;
    return false;
}

size_t FindFunctionLibrary(char* out, size_t outSize, int deviceType) {
    if (out == nullptr || outSize == 0) return 0;
    out[0] = '\0';
    const CatalogueRow* row = CatalogueRowOf(deviceType);
    if (row == nullptr) return 0;
    LibrarySearch search{row, out, outSize, false};
    plat::ForEachPassThruRegistration(VisitRegistration, &search);
    return std::strlen(out);
}
