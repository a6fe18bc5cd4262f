// The J2534 registration of the library this code is linked into (POSIX):
// the JSON files of ~/.passthru, /etc/passthru and /usr/share/passthru, in
// the order the driver searches them, each directory in file-name order,
// names starting with a dot skipped as the driver skips them. QuarlexCan
// reads its interfaces from it, QuarlexSerial its port; on Windows
// QuarlexSerial reads its registry key itself.
#pragma once

#include <map>
#include <string>

namespace qsim {

// The string members of a registration file, by key.
using RegistrationKeys = std::map<std::string, std::string>;

// The J2534 identity a registration names with "NAME" and "VENDOR".
struct LibraryIdentity {
    const char* name;
    const char* vendor;
};

// The string members of the registration whose "FUNCTION_LIB" is this
// library (paths compared once resolved, "~/" read as the home directory);
// else, when identity is not nullptr, of the first whose "NAME" and
// "VENDOR" are identity's. False, with *keys untouched, when there is none.
// Files that are not one JSON object are skipped.
bool FindOwnRegistration(const LibraryIdentity* identity, RegistrationKeys* keys);

}  // namespace qsim
