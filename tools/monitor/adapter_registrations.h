// Which adapters of an implementation have a J2534 library registered. An
// RP1210 driver over J2534 finds each device's library by the registration's
// name and vendor; the implementation's INI file repeats them in a device's
// DeviceParams as "J2534 <name> by <vendor>", which is how the monitor can
// tell, without the driver, that a device cannot work and why.
#pragma once

#include <string>
#include <vector>

#include "ini_catalog.h"

struct J2534Registration {
    std::string name, vendor, library;
    // The file or registry key it comes from; why it cannot be used ("" when
    // it was read: then name, vendor and library are its values).
    std::string source, problem;
};

// The name and vendor of "J2534 <name> by <vendor>"; false for other texts.
bool ParseDeviceParams(const std::string& params, std::string* name, std::string* vendor);
// Sets adapterLibrary of every device of the catalogue whose DeviceParams name
// an adapter: Registered when a registration with that name and vendor (both
// compared exactly) has a library, with that library, where it is registered
// and the later registrations of the same adapter (the driver takes the
// first); else Missing, with the registrations that may have been meant.
void MarkAdapterLibraries(IniImplementation* implementation, const std::vector<J2534Registration>& registrations);
void MarkAdapterLibraries(IniCatalog* catalog, const std::vector<J2534Registration>& registrations);
// Why a connect to the device may have been refused, as far as the INI file
// and the registrations tell: the device is not in the INI file, its
// adapter's library is not registered (which name and vendor were looked for,
// and where), or the registered library file does not exist. "" when they
// tell nothing.
std::string DeviceDiagnosis(const IniImplementation& implementation, int device,
                            const std::vector<J2534Registration>& registrations, const std::string& places,
                            const FileProbe& exists);

// The registrations in the order the driver searches them, each with where it
// comes from and what it registers, or why it cannot be used.
std::string FormatRegistrations(const std::vector<J2534Registration>& registrations, const std::string& places);

// The system's registrations, in its enumeration order, those that cannot be
// read included.
std::vector<J2534Registration> SystemRegistrations();
