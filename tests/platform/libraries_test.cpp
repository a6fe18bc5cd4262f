// Loading a shared library and finding its symbols.
#include <gtest/gtest.h>

#include "platform/platform.h"

namespace {

#ifdef _WIN32
// Loads a system library by name, looks up a symbol it has and one it lacks, then frees it; names
// that cannot be loaded must give null.
constexpr char kSystemLibrary[] = "kernel32.dll";
constexpr char kKnownSymbol[] = "GetTickCount";
#else
constexpr char kSystemLibrary[] = "libm.so.6";
constexpr char kKnownSymbol[] = "cos";
#endif

TEST(Libraries, LoadFindAndFree) {
    plat::Library lib = plat::LoadSharedLibrary(kSystemLibrary);
    // Fatal, so that the lookups below do not run on a null handle.
    ASSERT_NE(lib, nullptr);
    EXPECT_NE(plat::FindLibrarySymbol(lib, kKnownSymbol), nullptr);
    EXPECT_EQ(plat::FindLibrarySymbol(lib, "QuarlexNoSuchSymbol"), nullptr);
    plat::FreeSharedLibrary(lib);
}

TEST(Libraries, MissingLibraryFails) {
    EXPECT_EQ(plat::LoadSharedLibrary("quarlex_no_such_library_x.so"), nullptr);
    EXPECT_EQ(plat::LoadSharedLibrary(""), nullptr);
}

}  // namespace
