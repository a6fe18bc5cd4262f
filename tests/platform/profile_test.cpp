// Reading profile (INI) files: a table of lookups in one file, each case
// naming the rule it checks.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/platform.h"
#include "test_support.h"

namespace {

// Mixed line ends on purpose: the [Dos] section ends its lines with CR LF.
const char kProfile[] =
    "; a comment line before any section\n"
    "[Alpha]\n"
    "Name = value one   \n"
    "Quoted=\"quoted value\"\n"
    "Single='single'\n"
    "Unbalanced=\"open\n"
    "Inner=a \"b\" c\n"
    "name=second occurrence\n"
    "Empty=\n"
    ";Hidden=1\n"
    "   ;IndentedHidden=1\n"
    "  Indented   =   yes\n"
    "Negative=-42\n"
    "Plus=+17\n"
    "Text=abc\n"
    "Lead=12abc\n"
    "QuotedNumber=\"5\"\n"
    "Long=0123456789\n"
    "NoValue\n"
    "NoValue=later\n"
    "[Unclosed\n"
    "AfterUnclosed=still Alpha\n"
    "[ Padded ]\n"
    "Key=padded section\n"
    "[Dos]\r\n"
    "Crlf=dos value\r\n"
    "Number=33\r\n"
    "[alpha]\n"
    "Later=only in the second Alpha section\n";

// One call of ReadProfileString. The text in expected is checked against the buffer and its length
// against the return value. outSize is the size told to the call and must not exceed 64, the size
// of the array in StringLookups; rule is printed only when a check fails.
struct StringCase {
    const char* rule;
    const char* section;
    const char* key;
    const char* defaultValue;
    size_t outSize;
    const char* expected;
};

// Where a name occurs twice the first one decides: Name gives "value one", not "second
// occurrence", and Later, which stands only under the second [alpha], gives its default. A default
// of dflt tells an empty value, which is returned as empty, from a key that was not found. A cut
// text keeps room for its terminator: 0123456789 in 5 bytes gives 0123.
const StringCase kStringCases[] = {
    {"blanks around key and value dropped", "Alpha", "Name", "", 64, "value one"},
    {"section and key without regard to case", "ALPHA", "NAME", "", 64, "value one"},
    {"blanks around the requested names ignored", " Alpha ", " Name ", "", 64, "value one"},
    {"first matching key wins", "alpha", "name", "", 64, "value one"},
    {"only the first matching section is searched", "Alpha", "Later", "dflt", 64, "dflt"},
    {"double quotes around the value removed", "Alpha", "Quoted", "", 64, "quoted value"},
    {"single quotes around the value removed", "Alpha", "Single", "", 64, "single"},
    {"an unbalanced quote stays", "Alpha", "Unbalanced", "", 64, "\"open"},
    {"quotes inside the value stay", "Alpha", "Inner", "", 64, "a \"b\" c"},
    {"an empty value is not the default", "Alpha", "Empty", "dflt", 64, ""},
    {"comment lines define no keys", "Alpha", "Hidden", "dflt", 64, "dflt"},
    {"indented comment lines define no keys", "Alpha", "IndentedHidden", "dflt", 64, "dflt"},
    {"indented keys are found", "Alpha", "Indented", "", 64, "yes"},
    {"CR LF line ends", "Dos", "Crlf", "", 64, "dos value"},
    {"a first match without '=' gives the default", "Alpha", "NoValue", "dflt", 64, "dflt"},
    {"a header without ']' opens no section", "Alpha", "AfterUnclosed", "", 64, "still Alpha"},
    {"blanks inside the brackets dropped", "Padded", "Key", "", 64, "padded section"},
    {"missing key gives the default", "Alpha", "Nothing", "fallback", 64, "fallback"},
    {"missing section gives the default", "Gamma", "Name", "fallback", 64, "fallback"},
    {"trailing blanks of the default dropped", "Gamma", "Name", "fallback   ", 64, "fallback"},
    {"null default is empty", "Gamma", "Name", nullptr, 64, ""},
    {"long value cut to the buffer", "Alpha", "Long", "", 5, "0123"},
    {"long default cut to the buffer", "Gamma", "Name", "fallback", 4, "fal"},
    {"one-character buffer holds only the terminator", "Alpha", "Long", "", 1, ""},
};

class ProfileTest : public ::testing::Test {
  protected:
    void SetUp() override {
        path_ = dir_.File("test.ini");
        platform_test::WriteFileBytes(path_, kProfile);
    }
    platform_test::ScratchDirectory dir_;
    std::string path_;
};

TEST_F(ProfileTest, StringLookups) {
    for (const StringCase& c : kStringCases) {
        char out[64];
        // The fill leaves no terminator in the array, so the text check below depends on the call
        // writing one itself, even where an empty text is expected.
        std::memset(out, '#', sizeof out);
        size_t length = plat::ReadProfileString(c.section, c.key, c.defaultValue, out, c.outSize, path_.c_str());
        EXPECT_STREQ(out, c.expected) << c.rule;
        // The length returned is that of the text after any cut, without the terminator: 4 for
        // 0123, 0 for the one-character buffer.
        EXPECT_EQ(length, std::strlen(c.expected)) << c.rule;
    }
}

TEST_F(ProfileTest, ZeroSizedBufferReturnsZeroAndIsNotTouched) {
    char out[4] = {'#', '#', '#', '#'};
    EXPECT_EQ(plat::ReadProfileString("Alpha", "Name", "", out, 0, path_.c_str()), 0u);
    // Size 0 leaves no room even for a terminator, unlike size 1 in the table, which must give an
    // empty string.
    EXPECT_EQ(out[0], '#');
}

TEST_F(ProfileTest, MissingFileGivesTheDefaults) {
    std::string missing = dir_.File("missing.ini");
    char out[16];
    EXPECT_EQ(plat::ReadProfileString("Alpha", "Name", "fallback", out, sizeof out, missing.c_str()), 8u);
    EXPECT_STREQ(out, "fallback");
    // Negative is -42 in test.ini, so 7 can only be the default.
    EXPECT_EQ(plat::ReadProfileInt("Alpha", "Negative", 7, missing.c_str()), 7);
}

struct IntCase {
    const char* rule;
    const char* section;
    const char* key;
    int32_t defaultValue;
    int32_t expected;
};

// The default is used when the key is missing or its value is empty. A value with text but no
// leading number gives 0 instead, so abc gives 0 although the default is 7. Quotes are removed
// before the number is read, and reading stops at the first character that is not a digit: 12abc
// gives 12.
const IntCase kIntCases[] = {
    {"negative number", "Alpha", "Negative", 7, -42},
    {"plus sign", "Alpha", "Plus", 7, 17},
    {"no digits gives 0", "Alpha", "Text", 7, 0},
    {"leading digits only", "Alpha", "Lead", 7, 12},
    {"quoted number", "Alpha", "QuotedNumber", 7, 5},
    {"CR LF line end", "Dos", "Number", 7, 33},
    {"missing key gives the default", "Alpha", "Nothing", 7, 7},
    {"negative default", "Alpha", "Nothing", -3, -3},
    {"empty value gives the default", "Alpha", "Empty", 7, 7},
};

TEST_F(ProfileTest, IntegerLookups) {
    for (const IntCase& c : kIntCases) {
        EXPECT_EQ(plat::ReadProfileInt(c.section, c.key, c.defaultValue, path_.c_str()), c.expected) << c.rule;
    }
}

}  // namespace
