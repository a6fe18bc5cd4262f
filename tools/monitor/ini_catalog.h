// The RP1210 implementations that the INI files describe: RP121032.INI's
// [RP1210Support] APIImplementations, and each implementation's own INI file
// (vendor information, devices, protocols), both in the Windows directory.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// One value of an INI file, "" when the file, section or key is missing.
using ProfileReader =
    std::function<std::string(const std::string& path, const std::string& section, const std::string& key)>;
// True when a file exists.
using FileProbe = std::function<bool(const std::string& path)>;

// Whether a J2534 library is registered for a device's adapter: Unknown until
// looked up, or when the device's DeviceParams do not name its adapter.
enum class AdapterLibrary { Unknown, Registered, Missing };

struct IniDevice {
    std::string id, name, description, params;
    AdapterLibrary adapterLibrary = AdapterLibrary::Unknown;
    std::string adapterName, adapterVendor;  // the registration looked for
    // Registered: the library that serves the device and where it is
    // registered, and the later registrations of the same name and vendor,
    // which the driver does not use.
    std::string adapterLibraryPath, adapterSource;
    std::vector<std::string> unusedSources;
    // Missing: registrations that may have been meant (near names, files
    // that cannot be read), each as a line of text.
    std::vector<std::string> clues;
};

struct IniProtocol {
    std::string string, description, speed, devices;
};

struct IniImplementation {
    std::string name;
    std::string directory;  // where its INI file was looked for
    std::string iniPath;    // empty: its INI file was not found
    std::string vendor, version, rp1210, timeStampWeight;
    std::vector<IniDevice> devices;
    std::vector<IniProtocol> protocols;
};

struct IniCatalog {
    std::string directory;   // the Windows directory searched
    std::string masterPath;  // empty: RP121032.INI was not found
    std::vector<IniImplementation> implementations;
};

// A file of the directory: the name as given, else in lower case (for file
// systems that tell case apart); "" when neither exists.
std::string FindIniFile(const std::string& directory, char separator, const std::string& fileName,
                        const FileProbe& exists);
// The items of a comma-separated list, without blanks; empty items dropped.
std::vector<std::string> SplitIniList(const std::string& text);
IniCatalog ReadIniCatalog(const std::string& windowsDirectory, char separator, const ProfileReader& read,
                          const FileProbe& exists);
// The vendor INI of one implementation (its name as RP121032.INI gives it).
IniImplementation ReadIniImplementation(const std::string& name, const std::string& windowsDirectory, char separator,
                                        const ProfileReader& read, const FileProbe& exists);
std::string FormatIniCatalog(const IniCatalog& catalog);
// The implementation's time stamp weight in µs per unit (TimeStampWeight, default 1000).
uint32_t TimeStampWeightOf(const IniImplementation& implementation);

// The readers on the files of this system (the platform's INI rules).
ProfileReader SystemProfileReader();
FileProbe SystemFileProbe();
// The Windows directory (windir, else the system's) and the path separator.
std::string SystemWindowsDirectory();
char SystemPathSeparator();
