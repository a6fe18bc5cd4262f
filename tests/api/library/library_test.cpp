// The built driver library, loaded and unloaded as an application does:
// its twelve exports, nothing else of the driver's, and the caller-thread
// calls working through them.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "quarlex_rp1210.h"

#if defined(_WIN32)
#include <windows.h>
using LibraryHandle = HMODULE;
static LibraryHandle Load(const char* path) { return LoadLibraryA(path); }
static void* Find(LibraryHandle lib, const char* name) { return reinterpret_cast<void*>(GetProcAddress(lib, name)); }
static void Unload(LibraryHandle lib) { FreeLibrary(lib); }
#else
#include <dlfcn.h>
using LibraryHandle = void*;
static LibraryHandle Load(const char* path) { return dlopen(path, RTLD_NOW | RTLD_LOCAL); }
static void* Find(LibraryHandle lib, const char* name) { return dlsym(lib, name); }
static void Unload(LibraryHandle lib) { dlclose(lib); }
#endif

namespace {

const char* const kExports[] = {
    "RP1210_ClientConnect",
    "RP1210_ClientDisconnect",
    "RP1210_SendMessage",
    "RP1210_ReadMessage",
    "RP1210_SendCommand",
    "RP1210_ReadVersion",
    "RP1210_ReadDetailedVersion",
    "RP1210_GetErrorMsg",
    "RP1210_GetHardwareStatus",
    "RP1210_GetLastErrorMsg",
    "RP1210_Ioctl",
    "RP1210_SendQueue",
};

TEST(Library, ExportsTheTwelveCallsAndNothingOfItsInsides) {
    LibraryHandle lib = Load(QUARLEX_LIBRARY_PATH);
    ASSERT_NE(lib, nullptr) << QUARLEX_LIBRARY_PATH;
    for (const char* name : kExports) EXPECT_NE(Find(lib, name), nullptr) << name;
    for (const char* inner : {"EnsureInitialized", "_Z17EnsureInitializedv", "DriverProcessAttach",
                              "_Z19DriverProcessAttachv", "ClientData", "RecordError"}) {
        EXPECT_EQ(Find(lib, inner), nullptr) << inner;
    }
#if defined(_WIN32)
    // Ordinals 1 to 12 in the order of the interface.
    for (int ordinal = 1; ordinal <= 12; ++ordinal) {
        void* byOrdinal = reinterpret_cast<void*>(GetProcAddress(lib, MAKEINTRESOURCEA(ordinal)));
        EXPECT_EQ(byOrdinal, Find(lib, kExports[ordinal - 1])) << ordinal;
    }
#endif
    Unload(lib);
}

TEST(Library, CallerThreadCallsThroughTheExports) {
    LibraryHandle lib = Load(QUARLEX_LIBRARY_PATH);
    ASSERT_NE(lib, nullptr);
    auto readVersion = reinterpret_cast<fxRP1210_ReadVersion>(Find(lib, "RP1210_ReadVersion"));
    auto getErrorMsg = reinterpret_cast<fxRP1210_GetErrorMsg>(Find(lib, "RP1210_GetErrorMsg"));
    auto disconnect = reinterpret_cast<fxRP1210_ClientDisconnect>(Find(lib, "RP1210_ClientDisconnect"));
    ASSERT_TRUE(readVersion && getErrorMsg && disconnect);
    char v[4] = {};
    readVersion(&v[0], &v[1], &v[2], &v[3]);
    EXPECT_EQ(std::string(v, 4), "4320");
    char description[80];
    EXPECT_EQ(getErrorMsg(142, description), 0);
    EXPECT_STREQ(description, "Hardware not responding");
    EXPECT_EQ(disconnect(26), 129) << "the worker's gate works in the loaded library";
    EXPECT_EQ(disconnect(10), 148);
    Unload(lib);
#if !defined(_WIN32)
    // Gone from the process: its unload ran, and stopped the worker.
    EXPECT_EQ(dlopen(QUARLEX_LIBRARY_PATH, RTLD_NOW | RTLD_NOLOAD), nullptr) << "the library stayed loaded";
#endif

    // Loading again gives a freshly attached driver.
    lib = Load(QUARLEX_LIBRARY_PATH);
    ASSERT_NE(lib, nullptr);
    getErrorMsg = reinterpret_cast<fxRP1210_GetErrorMsg>(Find(lib, "RP1210_GetErrorMsg"));
    EXPECT_EQ(getErrorMsg(0, description), 0);
    EXPECT_STREQ(description, "Successful, No Error");
    Unload(lib);
}

}  // namespace
