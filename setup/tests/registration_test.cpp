// The master file text transformation of QuarlexSetup: which line is the
// registration line, how the name is appended, and that every other line of
// the file survives byte for byte.
#include <gtest/gtest.h>

#include <string>

#include "setup/registration.h"

namespace {

struct Case {
    const char* name;
    const char* before;  // "" stands for a missing master file
    const char* after;
    bool alreadyRegistered;
};

const Case kCases[] = {
    // The plain RP1210 layout: section line, then the registration line.
    {"Missing", "", "[RP1210Support]\r\nAPIImplementations=QUARLEX", false},
    {"OneOther", "[RP1210Support]\r\nAPIImplementations=ABC", "[RP1210Support]\r\nAPIImplementations=ABC,QUARLEX",
     false},
    {"LineEndAfterLastLineIsDropped", "[RP1210Support]\r\nAPIImplementations=ABC\r\n",
     "[RP1210Support]\r\nAPIImplementations=ABC,QUARLEX", false},
    {"EmptyList", "[RP1210Support]\r\nAPIImplementations=", "[RP1210Support]\r\nAPIImplementations=QUARLEX", false},
    {"TrailingBlankAfterName", "[RP1210Support]\r\nAPIImplementations=ABC ",
     "[RP1210Support]\r\nAPIImplementations=ABC ,QUARLEX", false},
    {"OnlyBlanksAfterEquals",
     "[RP1210Support]\r\nAPIImplementations=  ", "[RP1210Support]\r\nAPIImplementations=  QUARLEX", false},
    {"BlanksAroundKey", "[RP1210Support]\r\n APIImplementations =ABC",
     "[RP1210Support]\r\n APIImplementations =ABC,QUARLEX", false},
    {"KeyInOtherCase", "[RP1210Support]\r\napiimplementations=ABC", "[RP1210Support]\r\napiimplementations=ABC,QUARLEX",
     false},

    // Already registered: an entry that is QUARLEX, blanks around it aside.
    {"AlreadyListed", "[RP1210Support]\r\nAPIImplementations=ABC,QUARLEX",
     "[RP1210Support]\r\nAPIImplementations=ABC,QUARLEX", true},
    {"AlreadyListedFirstWithBlanks", "[RP1210Support]\r\nAPIImplementations= QUARLEX ,ABC\r\n",
     "[RP1210Support]\r\nAPIImplementations= QUARLEX ,ABC", true},
    {"AlreadyListedBehindLongerName", "[RP1210Support]\r\nAPIImplementations=QUARLEX32X,QUARLEX",
     "[RP1210Support]\r\nAPIImplementations=QUARLEX32X,QUARLEX", true},

    // A longer name that holds the text is another driver: QUARLEX is added.
    {"OtherDriverNamedQuarlex32x", "[RP1210Support]\r\nAPIImplementations=QUARLEX32X\r\n",
     "[RP1210Support]\r\nAPIImplementations=QUARLEX32X,QUARLEX", false},
    {"LongerNameBeginningWithIt", "[RP1210Support]\r\nAPIImplementations=QUARLEXPRO",
     "[RP1210Support]\r\nAPIImplementations=QUARLEXPRO,QUARLEX", false},
    {"LongerNameEndingWithIt", "[RP1210Support]\r\nAPIImplementations=ABC,MYQUARLEX\r\n",
     "[RP1210Support]\r\nAPIImplementations=ABC,MYQUARLEX,QUARLEX", false},
    {"NameInsideAnEntryWithBlanks", "[RP1210Support]\r\nAPIImplementations=QUARLEX X",
     "[RP1210Support]\r\nAPIImplementations=QUARLEX X,QUARLEX", false},
    {"OtherLetterCaseIsNotIt", "[RP1210Support]\r\nAPIImplementations=Quarlex",
     "[RP1210Support]\r\nAPIImplementations=Quarlex,QUARLEX", false},

    // The section line is always written as "[RP1210Support]" with CR LF.
    {"SectionLineRewritten", "[rp1210support]  \nAPIImplementations=ABC",
     "[RP1210Support]\r\nAPIImplementations=ABC,QUARLEX", false},

    // No second line, or an empty one: as if the file were missing.
    {"NoSecondLine", "[RP1210Support]", "[RP1210Support]\r\nAPIImplementations=QUARLEX", false},
    {"NoSecondLineWithLineEnd", "[RP1210Support]\r\n", "[RP1210Support]\r\nAPIImplementations=QUARLEX", false},
    {"EmptySecondLine", "[RP1210Support]\r\n\r\n", "[RP1210Support]\r\nAPIImplementations=QUARLEX", false},
    {"OnlyAnEmptyLine", "\r\n", "[RP1210Support]\r\nAPIImplementations=QUARLEX", false},
    {"EmptySecondLineBeforeOtherSection", "[RP1210Support]\r\n\r\n[Other]\r\nX=1",
     "[RP1210Support]\r\nAPIImplementations=QUARLEX\r\n[Other]\r\nX=1", false},

    // Lines after the registration line are carried over with their own ends.
    {"LinesAfterRegistration", "[RP1210Support]\r\nAPIImplementations=ABC\r\nOther=1\r\n\r\n[More]\nY=2\n",
     "[RP1210Support]\r\nAPIImplementations=ABC,QUARLEX\r\nOther=1\r\n\r\n[More]\nY=2\n", false},
    {"UnixLineEndsKept", "[RP1210Support]\nAPIImplementations=ABC\n[More]\nY=2",
     "[RP1210Support]\r\nAPIImplementations=ABC,QUARLEX\n[More]\nY=2", false},

    // Comments and blank lines around the section stay where they are.
    {"CommentBeforeRegistration", "[RP1210Support]\r\n; installed drivers\r\nAPIImplementations=ABC",
     "[RP1210Support]\r\n; installed drivers\r\nAPIImplementations=ABC,QUARLEX", false},
    {"BlankBeforeRegistration", "[RP1210Support]\r\n\r\nAPIImplementations=ABC",
     "[RP1210Support]\r\n\r\nAPIImplementations=ABC,QUARLEX", false},
    {"CommentedOutRegistrationIsNotIt", "[RP1210Support]\r\n;APIImplementations=OLD\r\nAPIImplementations=ABC",
     "[RP1210Support]\r\n;APIImplementations=OLD\r\nAPIImplementations=ABC,QUARLEX", false},
    {"CommentBeforeSection", "; RP1210 master file\r\n[RP1210Support]\r\nAPIImplementations=ABC",
     "; RP1210 master file\r\n[RP1210Support]\r\nAPIImplementations=ABC,QUARLEX", false},
    {"OtherSectionBefore", "[Other]\r\nAPIImplementations=NOTME\r\n[RP1210Support]\r\nAPIImplementations=ABC",
     "[Other]\r\nAPIImplementations=NOTME\r\n[RP1210Support]\r\nAPIImplementations=ABC,QUARLEX", false},
    {"SectionWithoutRegistrationLine", "[RP1210Support]\r\nNote=1\r\n[Other]\r\nAPIImplementations=NOTME",
     "[RP1210Support]\r\nAPIImplementations=QUARLEX\r\nNote=1\r\n[Other]\r\nAPIImplementations=NOTME", false},
    {"SecondRegistrationLineLeftAlone", "[RP1210Support]\r\nAPIImplementations=ABC\r\nAPIImplementations=DEF",
     "[RP1210Support]\r\nAPIImplementations=ABC,QUARLEX\r\nAPIImplementations=DEF", false},

    // No section line at all: it is put first, the lines above any other
    // section are its contents.
    {"RegistrationWithoutSection", "APIImplementations=ABC", "[RP1210Support]\r\nAPIImplementations=ABC,QUARLEX",
     false},
    {"DamagedFirstLine", "garbage\r\nAPIImplementations=ABC",
     "[RP1210Support]\r\ngarbage\r\nAPIImplementations=ABC,QUARLEX", false},
    {"OnlyOtherSections", "[Other]\r\nX=1", "[RP1210Support]\r\nAPIImplementations=QUARLEX\r\n[Other]\r\nX=1", false},
};

class RegistrationTest : public testing::TestWithParam<Case> {};

TEST_P(RegistrationTest, RewritesMasterFile) {
    const Case& c = GetParam();
    setup::RegistrationResult result = setup::RegisterImplementation(c.before);
    EXPECT_EQ(result.content, c.after);
    EXPECT_EQ(result.alreadyRegistered, c.alreadyRegistered);
}

INSTANTIATE_TEST_SUITE_P(MasterFiles, RegistrationTest, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// A second run finds the name and changes nothing, whatever the first run met.
TEST(RegistrationTwice, SecondRunKeepsTheFile) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        std::string first = setup::RegisterImplementation(c.before).content;
        setup::RegistrationResult second = setup::RegisterImplementation(first);
        EXPECT_TRUE(second.alreadyRegistered);
        EXPECT_EQ(second.content, first);
    }
}

}  // namespace
