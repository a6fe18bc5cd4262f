// GetLastError's text from FormatMessageA, and the registry key of the J2534
// registrations.
#include "system_texts.h"

#include <windows.h>

#include <cstdio>

std::string LastLibraryLoadError() {
    DWORD code = GetLastError();
    if (code == 0) return "";
    char text[512] = {};
    DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, text,
                             sizeof text, nullptr);
    while (n > 0 && (text[n - 1] == '\r' || text[n - 1] == '\n' || text[n - 1] == ' ' || text[n - 1] == '.'))
        text[--n] = '\0';
    char number[32];
    std::snprintf(number, sizeof number, "error %lu", static_cast<unsigned long>(code));
    return n > 0 ? std::string(number) + ": " + text : std::string(number);
}

std::string PassThruRegistrationPlaces() { return "HKEY_LOCAL_MACHINE\\Software\\PassThruSupport.04.04"; }
