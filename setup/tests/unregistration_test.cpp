// The uninstaller's side of the master file: QUARLEX taken out of the
// registration line, every other entry and every other byte kept.
#include <gtest/gtest.h>

#include <string>

#include "setup/registration.h"

namespace {

struct UnregisterCase {
    const char* name;
    const char* before;
    const char* after;
    bool removed;
};

const UnregisterCase kUnregisterCases[] = {
    {"Alone", "[RP1210Support]\r\nAPIImplementations=QUARLEX", "[RP1210Support]\r\nAPIImplementations=", true},
    {"Last", "[RP1210Support]\r\nAPIImplementations=ABC,QUARLEX\r\n", "[RP1210Support]\r\nAPIImplementations=ABC\r\n",
     true},
    {"First", "[RP1210Support]\r\nAPIImplementations=QUARLEX,ABC", "[RP1210Support]\r\nAPIImplementations=ABC", true},
    {"BetweenOthersWithTheirBlanks", "[RP1210Support]\r\nAPIImplementations=ABC , QUARLEX ,XYZ\r\n",
     "[RP1210Support]\r\nAPIImplementations=ABC ,XYZ\r\n", true},
    {"Twice", "[RP1210Support]\r\nAPIImplementations=QUARLEX,ABC,QUARLEX", "[RP1210Support]\r\nAPIImplementations=ABC",
     true},
    {"OtherLinesAndSectionsKept",
     "; "
     "vendors\n[rp1210support]\nAPIImplementations=ABC,QUARLEX\nNote=QUARLEX\n[Other]\r\nAPIImplementations="
     "QUARLEX\r\n",
     "; vendors\n[rp1210support]\nAPIImplementations=ABC\nNote=QUARLEX\n[Other]\r\nAPIImplementations=QUARLEX\r\n",
     true},
    // Only the name itself is taken out, not names that contain it.
    {"LongerNamesStay", "[RP1210Support]\r\nAPIImplementations=QUARLEX2,MYQUARLEX",
     "[RP1210Support]\r\nAPIImplementations=QUARLEX2,MYQUARLEX", false},
    {"NotListed", "[RP1210Support]\r\nAPIImplementations=ABC", "[RP1210Support]\r\nAPIImplementations=ABC", false},
    {"NoSection", "APIImplementations=QUARLEX\r\n", "APIImplementations=QUARLEX\r\n", false},
    {"NoRegistrationLine", "[RP1210Support]\r\n[Other]\r\nX=QUARLEX", "[RP1210Support]\r\n[Other]\r\nX=QUARLEX", false},
    {"Missing", "", "", false},
};

class UnregistrationTest : public testing::TestWithParam<UnregisterCase> {};

TEST_P(UnregistrationTest, TakesTheNameOut) {
    const UnregisterCase& c = GetParam();
    setup::UnregistrationResult result = setup::UnregisterImplementation(c.before);
    EXPECT_EQ(result.content, c.after);
    EXPECT_EQ(result.removed, c.removed);
}

INSTANTIATE_TEST_SUITE_P(MasterFiles, UnregistrationTest, testing::ValuesIn(kUnregisterCases),
                         [](const testing::TestParamInfo<UnregisterCase>& info) {
                             return std::string(info.param.name);
                         });

// Installing and uninstalling gives the file back byte for byte, also when
// another vendor registered after QUARLEX.
TEST(UnregistrationAfterRegistration, GivesTheMasterFileBack) {
    const char* files[] = {
        "[RP1210Support]\r\nAPIImplementations=ABC\r\n\r\n[Notes]\r\nKept=1\r\n",
        "; machine's master file\r\n[RP1210Support]\r\nAPIImplementations=\r\nOther=2\r\n",
        // QuarlexSetup writes the section line with CR LF.
        "[RP1210Support]\r\nAPIImplementations=ABC, DEF\n[X]\n",
    };
    for (const char* before : files) {
        SCOPED_TRACE(before);
        std::string registered = setup::RegisterImplementation(before).content;
        EXPECT_EQ(setup::UnregisterImplementation(registered).content, before);
        std::string later = registered;
        later.insert(later.find("QUARLEX") + 7, ",LATER");
        std::string expected = before;
        size_t listEnd = expected.find_first_of("\r\n", expected.find("APIImplementations="));
        bool empty = expected[listEnd - 1] == '=';
        expected.insert(listEnd, empty ? "LATER" : ",LATER");
        EXPECT_EQ(setup::UnregisterImplementation(later).content, expected);
    }
}

// What the uninstaller may delete when the installer created the file.
TEST(UnusedMasterFile, OnlyWhatListsNobody) {
    struct {
        const char* file;
        bool unused;
    } const cases[] = {
        {"", true},
        {"[RP1210Support]\r\nAPIImplementations=", true},
        {"[rp1210support]\r\n apiimplementations = \r\n\r\n", true},
        {"[RP1210Support]\r\nAPIImplementations=ABC", false},
        {"[RP1210Support]\r\nAPIImplementations=QUARLEX", false},
        {"; kept by the fleet's IT\r\n[RP1210Support]\r\nAPIImplementations=", false},
        {"[RP1210Support]\r\nAPIImplementations=\r\nOther=1", false},
        {"[RP1210Support]\r\nAPIImplementations=\r\n[Notes]\r\n", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        EXPECT_EQ(setup::IsUnusedMasterFile(c.file), c.unused);
    }
    // What QuarlexSetup writes into a machine without a master file, taken
    // out again.
    std::string created = setup::RegisterImplementation("").content;
    EXPECT_FALSE(setup::IsUnusedMasterFile(created));
    EXPECT_TRUE(setup::IsUnusedMasterFile(setup::UnregisterImplementation(created).content));
}

}  // namespace
