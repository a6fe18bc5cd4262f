// What the system can tell about a failure that the monitor reports: why a
// library did not load, and where J2534 registrations are kept. posix/ and
// win32/ implement it; the build picks one.
#pragma once

#include <string>

// The system's reason for the last failed library load (dlerror; the text of
// GetLastError), "" when it gives none. Call it right after the failure.
std::string LastLibraryLoadError();
// Where the system's J2534 04.04 registrations are, as a user would look for them.
std::string PassThruRegistrationPlaces();
