#include "adapter_registrations.h"

#include <cctype>
#include <cstdlib>

#include "platform/platform.h"

namespace {

constexpr const char* kParamsPrefix = "J2534 ";
constexpr const char* kParamsVendor = " by ";

bool Names(const J2534Registration& r, const std::string& name, const std::string& vendor) {
    return r.problem.empty() && r.name == name && r.vendor == vendor;
}

// The first registration with the name and vendor and a library, as a driver picks it.
const J2534Registration* FindRegistration(const std::vector<J2534Registration>& registrations, const std::string& name,
                                          const std::string& vendor) {
    for (const J2534Registration& r : registrations)
        if (Names(r, name, vendor) && !r.library.empty()) return &r;
    return nullptr;
}

// Equal when only letter case and characters other than letters and digits
// differ, as "Velmora Systems Inc" and "velmora systems inc." do.
std::string Significant(const std::string& text) {
    std::string out;
    for (char c : text)
        if (std::isalnum(static_cast<unsigned char>(c))) out += char(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

std::string Quoted(const std::string& name, const std::string& vendor) {
    return "\"" + name + "\" by \"" + vendor + "\"";
}

// The registrations that may have been meant for an adapter that has none:
// near names, its own name without a library, and (when withUnreadable)
// the registrations that cannot be read.
std::vector<std::string> Clues(const std::vector<J2534Registration>& registrations, const std::string& name,
                               const std::string& vendor, bool withUnreadable) {
    std::vector<std::string> clues;
    for (const J2534Registration& r : registrations) {
        if (!r.problem.empty()) {
            if (withUnreadable) clues.push_back(r.source + " cannot be used: " + r.problem);
        } else if (Names(r, name, vendor)) {
            clues.push_back(r.source + " registers " + Quoted(name, vendor) + " without a usable library path");
        } else if (Significant(r.name) == Significant(name) && Significant(r.vendor) == Significant(vendor)) {
            clues.push_back(r.source + " registers " + Quoted(r.name, r.vendor) +
                            ": name and vendor must match exactly, letter case and punctuation included");
        }
    }
    return clues;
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
        const J2534Registration* used = FindRegistration(registrations, d.adapterName, d.adapterVendor);
        d.adapterLibrary = used != nullptr ? AdapterLibrary::Registered : AdapterLibrary::Missing;
        d.unusedSources.clear();
        d.clues.clear();
        if (used == nullptr) {
            d.clues = Clues(registrations, d.adapterName, d.adapterVendor, false);
            continue;
        }
        d.adapterLibraryPath = used->library;
        d.adapterSource = used->source;
        for (size_t i = size_t(used - registrations.data()) + 1; i < registrations.size(); ++i)
            if (Names(registrations[i], d.adapterName, d.adapterVendor))
                d.unusedSources.push_back(registrations[i].source);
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
    if (r == nullptr) {
        std::string text = head + " needs the J2534 library registered with Name \"" + name + "\" and Vendor \"" +
                           vendor + "\", and there is none in " + places;
        for (const std::string& clue : Clues(registrations, name, vendor, true)) text += "; " + clue;
        return text;
    }
    if (!exists(r->library))
        return head + ": the J2534 library registered with Name \"" + name + "\" and Vendor \"" + vendor + "\", " +
               r->library + ", does not exist";
    return "";
}

std::string FormatRegistrations(const std::vector<J2534Registration>& registrations, const std::string& places) {
    std::string out = "J2534 registrations are read from " + places +
                      ", in this order; the first with a device's name and vendor serves it:\n";
    if (registrations.empty()) out += "  none\n";
    for (const J2534Registration& r : registrations) {
        out += "  " + r.source + ": ";
        if (!r.problem.empty())
            out += "cannot be used: " + r.problem;
        else
            out += Quoted(r.name, r.vendor) + ", " + (r.library.empty() ? "no usable library path" : r.library);
        out += "\n";
    }
    return out;
}

std::vector<J2534Registration> SystemRegistrations() {
    std::vector<J2534Registration> registrations;
    plat::ForEachPassThruRegistration(
        [](const plat::PassThruRegistration& reg, void* context) {
            std::string problem = reg.problem;
            if (problem.empty() && !reg.hasName) problem = "it has no name (NAME, or Name in the registry)";
            if (!problem.empty())
                static_cast<std::vector<J2534Registration>*>(context)->push_back({"", "", "", reg.source, problem});
            else
                static_cast<std::vector<J2534Registration>*>(context)->push_back(
                    {reg.name, reg.hasVendor ? reg.vendor : "", reg.hasFunctionLibrary ? reg.functionLibrary : "",
                     reg.source, ""});
            return true;
        },
        &registrations);
    return registrations;
}
