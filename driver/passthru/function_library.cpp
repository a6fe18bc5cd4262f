// The lookup of an adapter model's J2534 library among the system's
// registrations, and what to tell when there is none.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <initializer_list>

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

namespace {

constexpr size_t kClueSize = 200;

// Equal when only letter case and characters other than letters and digits
// differ ("Velmora Systems Inc" and "velmora systems inc.").
bool Resembles(const char* a, const char* b) {
    auto significant = [](const char*& p) {
        while (*p != '\0' && !((*p >= '0' && *p <= '9') || (*p >= 'a' && *p <= 'z') || (*p >= 'A' && *p <= 'Z'))) ++p;
        return *p;
    };
    auto folded = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; };
    for (;; ++a, ++b) {
        char x = significant(a);
        char y = significant(b);
        if (x == '\0' || y == '\0') return x == y;
        if (folded(x) != folded(y)) return false;
    }
}

// The first registration of each kind that may be the one meant for the
// model: one that cannot be read, one that names the model almost (letter
// case, punctuation), one that names it exactly but without a usable library.
struct MissingClues {
    const CatalogueRow* Row;
    char Unreadable[kClueSize];
    char NearMiss[kClueSize];
    char NoLibrary[kClueSize];
};

// A path under the home directory as "~/...", so that a text cut to the 80
// bytes of an RP1210 description still shows the file.
void ShortSource(const char* source, char* out, size_t outSize) {
    char home[kClueSize];
    size_t length = plat::GetEnvironmentText("HOME", home, sizeof home) ? std::strlen(home) : 0;
    if (length > 1 && std::strncmp(source, home, length) == 0 && source[length] == '/') {
        std::snprintf(out, outSize, "~%s", source + length);
    } else {
        std::snprintf(out, outSize, "%s", source);
    }
}

bool NoteClue(const plat::PassThruRegistration& reg, void* context) {
    MissingClues& clues = *static_cast<MissingClues*>(context);
    const char* vendor = reg.hasVendor ? reg.vendor : "";
    char source[kClueSize];
    ShortSource(reg.source, source, sizeof source);
    if (reg.problem[0] != '\0') {
        if (clues.Unreadable[0] == '\0')
            std::snprintf(clues.Unreadable, sizeof clues.Unreadable, "%s: %s", source, reg.problem);
    } else if (!reg.hasName) {
        return true;
    } else if (std::strcmp(reg.name, clues.Row->Name) == 0 && std::strcmp(vendor, clues.Row->Vendor) == 0) {
        if (clues.NoLibrary[0] == '\0')
            std::snprintf(clues.NoLibrary, sizeof clues.NoLibrary, "%s has no usable library path", source);
    } else if (Resembles(reg.name, clues.Row->Name) && Resembles(vendor, clues.Row->Vendor)) {
        if (clues.NearMiss[0] == '\0')
            std::snprintf(clues.NearMiss, sizeof clues.NearMiss, "%s has \"%s\" by \"%s\"", source, reg.name, vendor);
    }
    return true;
}

}  // namespace

size_t DescribeMissingLibrary(int deviceType, char* out, size_t outSize) {
    if (out == nullptr || outSize == 0) return 0;
    out[0] = '\0';
    const CatalogueRow* row = CatalogueRowOf(deviceType);
    if (row == nullptr) return 0;
    MissingClues clues{row, "", "", ""};
    plat::ForEachPassThruRegistration(NoteClue, &clues);
    size_t length = 0;
    auto append = [&](const char* text) {
        if (length + 1 >= outSize) return;
        int n = std::snprintf(out + length, outSize - length, "%s%s", length > 0 ? "; " : "", text);
        length = n < 0 ? outSize - 1 : std::min(length + static_cast<size_t>(n), outSize - 1);
    };
    for (const char* clue : {clues.Unreadable, clues.NearMiss, clues.NoLibrary})
        if (clue[0] != '\0') append(clue);
    char missing[kClueSize];
    std::snprintf(missing, sizeof missing, "not registered: J2534 \"%s\" by \"%s\"", row->Name, row->Vendor);
    append(missing);
    return length;
}
