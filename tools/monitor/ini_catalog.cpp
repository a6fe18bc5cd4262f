#include "ini_catalog.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "platform/platform.h"

std::string FindIniFile(const std::string& directory, char separator, const std::string& fileName,
                        const FileProbe& exists) {
    std::string path = directory + separator + fileName;
    if (exists(path)) return path;
    std::string lower = fileName;
    for (char& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
    path = directory + separator + lower;
    return exists(path) ? path : std::string();
}

std::vector<std::string> SplitIniList(const std::string& text) {
    std::vector<std::string> items;
    std::string item;
    for (size_t i = 0; i <= text.size(); ++i) {
        if (i == text.size() || text[i] == ',') {
            if (!item.empty()) items.push_back(item);
            item.clear();
        } else if (!std::isspace(static_cast<unsigned char>(text[i]))) {
            item += text[i];
        }
    }
    return items;
}

IniImplementation ReadIniImplementation(const std::string& name, const std::string& windowsDirectory, char separator,
                                        const ProfileReader& read, const FileProbe& exists) {
    IniImplementation impl;
    impl.name = name;
    impl.directory = windowsDirectory;
    impl.iniPath = FindIniFile(windowsDirectory, separator, name + ".INI", exists);
    if (impl.iniPath.empty()) return impl;
    const std::string& ini = impl.iniPath;
    impl.vendor = read(ini, "VendorInformation", "Name");
    impl.version = read(ini, "VendorInformation", "Version");
    impl.rp1210 = read(ini, "VendorInformation", "RP1210");
    impl.timeStampWeight = read(ini, "VendorInformation", "TimeStampWeight");
    for (const std::string& n : SplitIniList(read(ini, "VendorInformation", "Devices"))) {
        std::string s = "DeviceInformation" + n;
        IniDevice d;
        d.id = read(ini, s, "DeviceID");
        d.name = read(ini, s, "DeviceName");
        d.description = read(ini, s, "DeviceDescription");
        d.params = read(ini, s, "DeviceParams");
        impl.devices.push_back(d);
    }
    for (const std::string& n : SplitIniList(read(ini, "VendorInformation", "Protocols"))) {
        std::string s = "ProtocolInformation" + n;
        impl.protocols.push_back({read(ini, s, "ProtocolString"), read(ini, s, "ProtocolDescription"),
                                  read(ini, s, "ProtocolSpeed"), read(ini, s, "Devices")});
    }
    return impl;
}

IniCatalog ReadIniCatalog(const std::string& windowsDirectory, char separator, const ProfileReader& read,
                          const FileProbe& exists) {
    IniCatalog catalog;
    catalog.directory = windowsDirectory;
    catalog.masterPath = FindIniFile(windowsDirectory, separator, "RP121032.INI", exists);
    if (catalog.masterPath.empty()) return catalog;
    std::string list = read(catalog.masterPath, "RP1210Support", "APIImplementations");
    for (const std::string& name : SplitIniList(list))
        catalog.implementations.push_back(ReadIniImplementation(name, windowsDirectory, separator, read, exists));
    return catalog;
}

namespace {

std::string Padded(const std::string& text, size_t width) {
    return text.size() >= width ? text + " " : text + std::string(width - text.size(), ' ');
}

void FormatImplementation(const IniImplementation& impl, std::string* out) {
    if (impl.iniPath.empty()) {
        *out += impl.name + ": no " + impl.name + ".INI in the Windows directory (" + impl.directory + ")\n";
        return;
    }
    *out += impl.name + ": " + impl.vendor + ", version " + impl.version + ", RP1210" + impl.rp1210 + " (" +
            impl.iniPath + ")\n";
    *out += "  devices:\n";
    const std::string under = std::string(4 + 4 + 2, ' ');
    for (const IniDevice& d : impl.devices) {
        *out += "    " + Padded(d.id, 4) + Padded(d.name, 16) + d.description;
        if (d.adapterLibrary == AdapterLibrary::Missing)
            *out += "  [no J2534 library registered as \"" + d.adapterName + "\" by \"" + d.adapterVendor + "\"]";
        *out += "\n";
        if (d.adapterLibrary == AdapterLibrary::Registered)
            *out += under + "J2534 library " + d.adapterLibraryPath + ", registered in " + d.adapterSource + "\n";
        for (const std::string& unused : d.unusedSources)
            *out += under + "not used: " + unused + " (registers it too, after the one used)\n";
        for (const std::string& clue : d.clues) *out += under + clue + "\n";
    }
    *out += "  protocols:\n";
    for (const IniProtocol& p : impl.protocols)
        *out += "    " + Padded(p.string, 16) + Padded("speeds " + p.speed, 28) + "devices " + p.devices + "  " +
                p.description + "\n";
}

}  // namespace

std::string FormatIniCatalog(const IniCatalog& catalog) {
    if (catalog.masterPath.empty())
        return "No RP121032.INI in the Windows directory (" + catalog.directory +
               "): no RP1210 implementation is installed.\n";
    std::string out = "RP1210 implementations in " + catalog.masterPath + ":\n";
    if (catalog.implementations.empty()) out += "  none (APIImplementations is empty)\n";
    for (const IniImplementation& impl : catalog.implementations) FormatImplementation(impl, &out);
    return out;
}

uint32_t TimeStampWeightOf(const IniImplementation& implementation) {
    errno = 0;
    long long weight = std::strtoll(implementation.timeStampWeight.c_str(), nullptr, 10);
    // A weight beyond 32 bits would wrap (4294967296 to 0): the default instead.
    return errno == 0 && weight > 0 && weight <= 0xFFFFFFFFll ? uint32_t(weight) : 1000u;
}

ProfileReader SystemProfileReader() {
    return [](const std::string& path, const std::string& section, const std::string& key) {
        char value[1024];
        plat::ReadProfileString(section.c_str(), key.c_str(), "", value, sizeof value, path.c_str());
        return std::string(value);
    };
}

FileProbe SystemFileProbe() {
    return [](const std::string& path) {
        std::FILE* f = std::fopen(path.c_str(), "rb");
        if (f) std::fclose(f);
        return f != nullptr;
    };
}

// The environment variable windir first, as RP1210 drivers read it, then the
// system's directory.
std::string SystemWindowsDirectory() {
    char dir[512];
    if (plat::GetEnvironmentText("windir", dir, sizeof dir)) return dir;
    size_t n = plat::GetSystemWindowsDirectory(dir, sizeof dir);
    return std::string(dir, n);
}

char SystemPathSeparator() { return plat::PathSeparator(); }
