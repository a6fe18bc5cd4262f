// Finding a file whose name differs in letter case, as Windows file systems
// do: the profile reader finds QUARLEX.INI installed as quarlex.ini.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "platform/platform.h"
#include "test_support.h"

namespace {

std::string ReadFileBytes(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

std::string Found(const std::string& path, size_t outSize = 512) {
    std::string out(outSize, 'x');
    size_t n = plat::FindFileIgnoringCase(path.c_str(), out.data(), out.size());
    return n == 0 ? "" : std::string(out.c_str(), n);
}

TEST(FileNames, TheNameIsFoundWhateverItsLetterCase) {
    platform_test::ScratchDirectory dir;
    platform_test::WriteFileBytes(dir.File("quarlex.ini"), "[VendorInformation]\nDebugLevel=2\n");
    std::filesystem::create_directory(dir.path() / "RP121032.INI");  // a directory is no file
    for (const char* name : {"quarlex.ini", "QUARLEX.INI", "Quarlex.Ini"}) {
        SCOPED_TRACE(name);
        std::string found = Found(dir.File(name));
        ASSERT_FALSE(found.empty());
        EXPECT_EQ(ReadFileBytes(found), "[VendorInformation]\nDebugLevel=2\n");
        EXPECT_EQ(plat::ReadProfileInt("vendorinformation", "debuglevel", 0, dir.File(name).c_str()), 2);
    }
    EXPECT_EQ(Found(dir.File("rp121032.ini")), "");
    EXPECT_EQ(Found(dir.File("QUARLEX.INX")), "");
    EXPECT_EQ(Found(dir.File("QUARLEX.INI"), 4), "");  // no room for the path: nothing written but a NUL
}

#ifndef _WIN32
TEST(FileNames, TheExactNameComesFirstThenTheFirstInNameOrder) {
    platform_test::ScratchDirectory dir;
    platform_test::WriteFileBytes(dir.File("quarlex.ini"), "small");
    platform_test::WriteFileBytes(dir.File("Quarlex.ini"), "capital");
    platform_test::WriteFileBytes(dir.File("QUARLEX.ini"), "upper");
    EXPECT_EQ(Found(dir.File("quarlex.ini")), dir.File("quarlex.ini"));
    EXPECT_EQ(Found(dir.File("QUARLEX.INI")), dir.File("QUARLEX.ini"));
}
#endif

}  // namespace
