// dlerror's text, and the directories of the JSON registrations.
#include "system_texts.h"

#include <dlfcn.h>

#include <cstdlib>

std::string LastLibraryLoadError() {
    const char* reason = dlerror();
    return reason != nullptr ? reason : "";
}

std::string PassThruRegistrationPlaces() {
    const char* home = std::getenv("HOME");
    return std::string(home != nullptr ? home : "~") + "/.passthru/*.json, /etc/passthru/*.json, " +
           "/usr/share/passthru/*.json";
}
