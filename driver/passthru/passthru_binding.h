// Finding, loading and releasing the adapter's J2534 library, and the stubs
// that stand in for it while none is loaded. Worker thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "driver/connections/device_models.h"
#include "driver/passthru/passthru_api.h"
#include "platform/platform.h"

constexpr size_t kLibraryErrorTextSize = 128;
// Room for a registered library path (MAX_PATH), NUL included.
constexpr size_t kFunctionLibrarySize = 260;

// One adapter model's J2534 registration identity (the models:
// driver/connections/device_models.h).
using CatalogueRow = ModelRegistration;

// The identity of a DeviceType 1..11, or nullptr for any other type.
const CatalogueRow* CatalogueRowOf(int deviceType);

// Writes the registered library path of the model into out (empty when none
// is registered, or when the registered path does not fit out) and returns
// its length. The first registration whose Name and Vendor equal the model's,
// byte for byte, and that has a FunctionLibrary wins.
size_t FindFunctionLibrary(char* out, size_t outSize, int deviceType);

// Why FindFunctionLibrary finds nothing for the model, as a connect's error
// text tells it: the first registration that cannot be read (its file and
// line, or its key, and what is wrong), the first that names the model but
// for letter case or punctuation, the first that names it exactly but has no
// usable library, each followed by "; ", and last 'not registered: J2534
// "<name>" by "<vendor>"'. What may explain the refusal comes first, since
// applications see the first 79 characters of a connect's text. A file under
// the home directory is written "~/...". Cut to outSize - 1; returns the length.
size_t DescribeMissingLibrary(int deviceType, char* out, size_t outSize);

// State of one search, for the enumeration visitor below.
struct LibrarySearch {
    const CatalogueRow* Row;
    char* Out;
    size_t OutSize;
    bool Done;
};
// Looks at one registration; false once the search has found its library.
bool VisitRegistration(const plat::PassThruRegistration& reg, void* search);

// Loads the library and binds its entry points into PassThru. 0 = bound,
// 1 = failed, with LibraryErrorText() telling why; a failed binding leaves the
// stubs in place and no library loaded.
int BindLibrary(const char* path);
// Puts the stubs back, marks the optional entries absent and releases the
// library if one is loaded. Always 0.
int UnbindLibrary();
// Whether a library is loaded.
bool LibraryLoaded();
// Outcome of the last binding.
const char* LibraryErrorText();

// Fills the required entries of a table with the stubs and clears the
// optional ones.
void InstallStubs(PassThruApi& api);

// Test seam: while set, BindLibrary gives the path to this function instead
// of loading a library. It fills *api with every entry and returns true, or
// returns false to fail as a library that cannot be loaded. nullptr restores
// real loading.
using LibraryLoaderOverride = bool (*)(const char* path, PassThruApi* api);
void SetLibraryLoaderOverride(LibraryLoaderOverride loader);
