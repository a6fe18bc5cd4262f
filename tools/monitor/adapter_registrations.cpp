#include "adapter_registrations.h"

#include <cstdlib>

#include "platform/platform.h"

namespace {

constexpr const char* kParamsPrefix = "J2534 ";
constexpr const char* kParamsVendor = " by ";

// The first registration with the name and vendor and a library, as a driver picks it.
const J2534Registration* FindRegistration(const std::vector<J2534Registration>& registrations, const std::string& name,
                                          const std::string& vendor) {
    for (const J2534Registration& r : registrations)
        if (r.name == name && r.vendor == vendor && !r.library.empty()) return &r;
    return nullptr;
}

bool IsRegistered(const std::vector<J2534Registration>& registrations, const std::string& name,
                  const std::string& vendor) {
    return FindRegistration(registrations, name, vendor) != nullptr;
}

const IniDevice* FindDevice(const IniImplementation& implementation, int device) {
    for (const IniDevice& d : implementation.devices)
        if (std::atoi(d.id.c_str()) == device) return &d;
    return nullptr;
}

std::string DeviceIds(const IniImplementation& implementation) {
    std::string ids;
    for (const IniDevice& d : implementation.devices) ids += (ids.empty() ? "" : ", ") + d.id;
    return ids;
}

}  // namespace

bool ParseDeviceParams(const std::string& params, std::string* name, std::string* vendor) {
    std::string prefix = kParamsPrefix;
    size_t by = params.rfind(kParamsVendor);
    if (params.compare(0, prefix.size(), prefix) != 0 || by == std::string::npos || by <= prefix.size()) return false;
    *name = params.substr(prefix.size(), by - prefix.size());
    *vendor = params.substr(by + std::string(kParamsVendor).size());
    return !vendor->empty();
}

void MarkAdapterLibraries(IniImplementation* implementation, const std::vector<J2534Registration>& registrations) {
    for (IniDevice& d : implementation->devices) {
        if (!ParseDeviceParams(d.params, &d.adapterName, &d.adapterVendor)) continue;
        d.adapterLibrary = IsRegistered(registrations, d.adapterName, d.adapterVendor) ? AdapterLibrary::Registered
                                                                                       : AdapterLibrary::Missing;
    }
}

void MarkAdapterLibraries(IniCatalog* catalog, const std::vector<J2534Registration>& registrations) {
    for (IniImplementation& implementation : catalog->implementations)
        MarkAdapterLibraries(&implementation, registrations);
}

std::string DeviceDiagnosis(const IniImplementation& implementation, int device,
                            const std::vector<J2534Registration>& registrations, const std::string& places,
                            const FileProbe& exists) {
    if (implementation.iniPath.empty()) return "";
    const IniDevice* d = FindDevice(implementation, device);
    if (d == nullptr)
        return "device " + std::to_string(device) + " is not in " + implementation.iniPath +
               " (its devices: " + DeviceIds(implementation) + ")";
    std::string name, vendor;
    if (!ParseDeviceParams(d->params, &name, &vendor)) return "";
    std::string head = "device " + std::to_string(device) + " (" + d->name + ")";
    const J2534Registration* r = FindRegistration(registrations, name, vendor);
    if (r == nullptr)
        return head + " needs the J2534 library registered with Name \"" + name + "\" and Vendor \"" + vendor +
               "\", and there is none in " + places;
    if (!exists(r->library))
        return head + ": the J2534 library registered with Name \"" + name + "\" and Vendor \"" + vendor + "\", " +
               r->library + ", does not exist";
    return "";
}

std::vector<J2534Registration> SystemRegistrations() {
    std::vector<J2534Registration> registrations;
    plat::ForEachPassThruRegistration(
        [](const plat::PassThruRegistration& reg, void* context) {
            if (reg.hasName)
                static_cast<std::vector<J2534Registration>*>(context)->push_back(
                    {reg.name, reg.hasVendor ? reg.vendor : "", reg.hasFunctionLibrary ? reg.functionLibrary : ""});
            return true;
        },
        &registrations);
    return registrations;
}
