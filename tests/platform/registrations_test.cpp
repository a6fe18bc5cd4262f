// Enumerating installed J2534 libraries: JSON files in a private HOME on
// POSIX, keys of the real registry under Wine and Windows.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/platform.h"
#include "test_support.h"

namespace {

struct Seen {
    std::string name;
    std::string vendor;
    std::string library;
    bool hasName;
    bool hasVendor;
    bool hasLibrary;
    std::string source;
    std::string problem;
};

bool Collect(const plat::PassThruRegistration& reg, void* context) {
    static_cast<std::vector<Seen>*>(context)->push_back(Seen{reg.name, reg.vendor, reg.functionLibrary, reg.hasName,
                                                             reg.hasVendor, reg.hasFunctionLibrary, reg.source,
                                                             reg.problem});
    return true;
}

std::vector<Seen> AllRegistrations() {
    std::vector<Seen> seen;
    plat::ForEachPassThruRegistration(Collect, &seen);
    return seen;
}

const Seen* FindByName(const std::vector<Seen>& all, const std::string& name) {
    for (const Seen& s : all) {
        if (s.hasName && s.name == name) return &s;
    }
    return nullptr;
}

#ifndef _WIN32

class JsonRegistrations : public ::testing::Test {
  protected:
    void SetUp() override {
        const char* home = std::getenv("HOME");
        if (home != nullptr) savedHome_ = home;
        hadHome_ = home != nullptr;
        std::filesystem::create_directory(dir_.path() / ".passthru");
        platform_test::SetEnvironment("HOME", dir_.path().string().c_str());
    }
    void TearDown() override { platform_test::SetEnvironment("HOME", hadHome_ ? savedHome_.c_str() : nullptr); }
    void Write(const std::string& name, const std::string& content) {
        platform_test::WriteFileBytes((dir_.path() / ".passthru" / name).string(), content);
    }
    std::string Home() const { return dir_.path().string(); }

    platform_test::ScratchDirectory dir_;
    std::string savedHome_;
    bool hadHome_ = false;
};

TEST_F(JsonRegistrations, FilesComeInNameOrderAndBrokenOnesSayWhatIsWrong) {
    Write("b.json", R"({"NAME": "Second", "VENDOR": "V2", "FUNCTION_LIB": "/opt/b.so"})");
    // strcmp order: capitals sort before small letters.
    Write("B.json", R"({"NAME": "First", "VENDOR": "V1", "FUNCTION_LIB": "/opt/B.so", "CAN": true,
                       "ISO15765": 1, "Extra": {"nested": [1, 2.5e3, null, "x"]}})");
    Write("c.json", "{\"NAME\": \"Broken\",\n \"VENDOR\": ");
    Write("d.json", R"({"NAME": "Trailing"} junk)");
    Write("e.json", R"({"NAME": "Esc\"aped\\\/\u0041", "FUNCTION_LIB": "~/lib/e.so"})");
    Write("f.txt", R"({"NAME": "NotJson"})");
    Write("g.json", std::string(200, '['));

    std::vector<Seen> all = AllRegistrations();
    ASSERT_EQ(all.size(), 6u);
    const std::string dir = Home() + "/.passthru/";
    EXPECT_EQ(all[0].name, "First");
    EXPECT_EQ(all[0].vendor, "V1");
    EXPECT_EQ(all[0].library, "/opt/B.so");
    EXPECT_EQ(all[0].source, dir + "B.json");
    EXPECT_EQ(all[0].problem, "");
    EXPECT_EQ(all[1].name, "Second");
    EXPECT_EQ(all[4].name, "Esc\"aped\\/A");
    EXPECT_FALSE(all[4].hasVendor);
    EXPECT_TRUE(all[4].hasLibrary);
    EXPECT_EQ(all[4].library, Home() + "/lib/e.so");
    // A file that cannot be used is visited with its path and what is wrong,
    // and with no values, not even those read before the fault.
    struct Broken {
        size_t index;
        const char* file;
        const char* problem;
    };
    for (const Broken& b : {Broken{2, "c.json",
                                   "line 2: expected a value (a string, number, object, array, true, "
                                   "false or null)"},
                            Broken{3, "d.json", "line 1: text after the object's closing '}'"},
                            Broken{5, "g.json", "line 1: expected '{' to open the object"}}) {
        SCOPED_TRACE(b.file);
        EXPECT_EQ(all[b.index].source, dir + b.file);
        EXPECT_EQ(all[b.index].problem, b.problem);
        EXPECT_FALSE(all[b.index].hasName);
        EXPECT_FALSE(all[b.index].hasVendor);
        EXPECT_FALSE(all[b.index].hasLibrary);
        EXPECT_EQ(all[b.index].name, "");
    }
    EXPECT_EQ(FindByName(all, "NotJson"), nullptr);
}

// What a broken registration file is told to have wrong, and on which line.
TEST_F(JsonRegistrations, EachFaultOfAFileIsNamedWithItsLine) {
    struct Case {
        const char* content;
        const char* problem;
    };
    const std::string deep = "{\"A\": " + std::string(100, '[') + std::string(100, ']') + "}";
    const Case cases[] = {
        {"", "line 1: no JSON object in the file"},
        {"\n\n  ", "line 3: no JSON object in the file"},
        {"{\n\"NAME\": \"KELT\",\n}", "line 3: expected a member name in double quotes"},
        {"{\"NAME\" \"KELT\"}", "line 1: expected ':' after the member name"},
        {"{\"NAME\": \"KELT\"\n\"VENDOR\": \"V\"}", "line 2: expected ',' or '}' after a member"},
        {"{\"NAME\": \"KELT}\n", "line 1: a string without its closing quote on its line"},
        {"{\"NAME\": \"KELT", "line 1: a string without its closing quote"},
        {"{\"NAME\": \"K\tT\"}", "line 1: a control character in a string (write it as an escape)"},
        {"{\"NAME\": \"K\\qT\"}", "line 1: an unknown escape sequence in a string"},
        {"{\"NAME\": \"K\\u12\"}", "line 1: a \\u escape without four hexadecimal digits"},
        {"{\"CAN\": True}", "line 1: expected a value (a string, number, object, array, true, false or null)"},
        {"{\"CAN\": 1.}", "line 1: a number without digits after its point"},
        {"{\"CAN\": 1e}", "line 1: a number without digits in its exponent"},
        {"{\"A\": [1 2]}", "line 1: expected ',' or ']' after a value"},
        {"{\"A\": {\"b\" 1}}", "line 1: expected ':' after the member name"},
        {"{\"A\": {\"b\": 1,}}", "line 1: expected a member name in double quotes"},
        {deep.c_str(), "line 1: objects and arrays nested too deeply"},
        {"{\"NAME\": \"KELT\"}\n{}", "line 2: text after the object's closing '}'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.content);
        Write("a.json", c.content);
        std::vector<Seen> all = AllRegistrations();
        ASSERT_EQ(all.size(), 1u);
        EXPECT_EQ(all[0].problem, c.problem);
    }
}

TEST_F(JsonRegistrations, AFileThatCannotBeReadSaysWhy) {
    std::filesystem::create_directory(dir_.path() / ".passthru" / "folder.json");
    Write("large.json", "{\"NAME\": \"" + std::string(1024 * 1024, 'x') + "\"}");
    std::vector<Seen> all = AllRegistrations();
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].source, Home() + "/.passthru/folder.json");
    EXPECT_EQ(all[0].problem, "is not a regular file");
    EXPECT_EQ(all[1].problem, "is larger than 1 MiB, too large for a registration");
}

TEST_F(JsonRegistrations, LongTextsAreCutAndTheVisitorCanStop) {
    Write("a.json",
          "{\"NAME\": \"" + std::string(300, 'n') + "\", \"FUNCTION_LIB\": \"" + std::string(400, 'l') + "\"}");
    Write("b.json", R"({"NAME": "Other"})");
    std::vector<Seen> first;
    plat::ForEachPassThruRegistration(
        [](const plat::PassThruRegistration& reg, void* context) {
            Collect(reg, context);
            return false;  // stop after the first
        },
        &first);
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0].name, std::string(127, 'n'));
    // A cut path would name another file: the library is absent instead.
    EXPECT_FALSE(first[0].hasLibrary);
    EXPECT_EQ(first[0].library, "");
}

TEST_F(JsonRegistrations, ALibraryPathIsKeptWholeUpToItsLimit) {
    const std::string longest = "/" + std::string(258, 'l');
    Write("a.json", R"({"NAME": "Longest", "FUNCTION_LIB": ")" + longest + R"("})");
    Write("b.json", R"({"NAME": "TooLong", "FUNCTION_LIB": ")" + longest + R"(x"})");
    Write("c.json", R"({"NAME": "Home", "FUNCTION_LIB": "~/)" + std::string(300, 'h') + R"("})");
    std::vector<Seen> all = AllRegistrations();
    const Seen* kept = FindByName(all, "Longest");
    ASSERT_NE(kept, nullptr);
    EXPECT_TRUE(kept->hasLibrary);
    EXPECT_EQ(kept->library, longest);
    for (const char* name : {"TooLong", "Home"}) {
        const Seen* dropped = FindByName(all, name);
        ASSERT_NE(dropped, nullptr) << name;
        EXPECT_FALSE(dropped->hasLibrary) << name;
    }
}

#else

constexpr char kRoot[] = "Software\\PassThruSupport.04.04";

// Creates registry keys for the test and removes them (and the root, when
// the test created it) afterwards.
class RegistryRegistrations : public ::testing::Test {
  protected:
    void SetUp() override {
        DWORD disposition = 0;
        ASSERT_EQ(
            RegCreateKeyExA(HKEY_LOCAL_MACHINE, kRoot, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &root_, &disposition),
            ERROR_SUCCESS);
        createdRoot_ = disposition == REG_CREATED_NEW_KEY;
    }
    void TearDown() override {
        for (const std::string& key : created_) RegDeleteKeyA(root_, key.c_str());
        RegCloseKey(root_);
        if (createdRoot_) RegDeleteKeyA(HKEY_LOCAL_MACHINE, kRoot);
    }
    void Add(const std::string& key, const char* name, const char* vendor, const char* library) {
        HKEY sub = nullptr;
        ASSERT_EQ(RegCreateKeyExA(root_, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &sub, nullptr),
                  ERROR_SUCCESS);
        created_.push_back(key);
        SetValue(sub, "Name", name);
        SetValue(sub, "Vendor", vendor);
        SetValue(sub, "FunctionLibrary", library);
        RegCloseKey(sub);
    }
    static void SetValue(HKEY key, const char* value, const char* text) {
        if (text == nullptr) return;
        RegSetValueExA(key, value, 0, REG_SZ, reinterpret_cast<const BYTE*>(text),
                       static_cast<DWORD>(strlen(text) + 1));
    }
    HKEY root_ = nullptr;
    bool createdRoot_ = false;
    std::vector<std::string> created_;
};

TEST_F(RegistryRegistrations, KeysAreReadAndMissingValuesFlagged) {
    Add("QuarlexPlatformTest One", "QPT One", "QPT Vendor", "C:\\qpt\\one.dll");
    Add("QuarlexPlatformTest Two", "QPT Two", nullptr, "C:\\qpt\\two.dll");
    std::string longName = "QPT Long " + std::string(150, 'x');
    Add("QuarlexPlatformTest Three", longName.c_str(), "V", "C:\\qpt\\three.dll");

    std::vector<Seen> all = AllRegistrations();
    const Seen* one = FindByName(all, "QPT One");
    ASSERT_NE(one, nullptr);
    EXPECT_TRUE(one->hasVendor);
    EXPECT_EQ(one->vendor, "QPT Vendor");
    EXPECT_EQ(one->library, "C:\\qpt\\one.dll");
    const Seen* two = FindByName(all, "QPT Two");
    ASSERT_NE(two, nullptr);
    EXPECT_FALSE(two->hasVendor);
    EXPECT_TRUE(two->hasLibrary);
    const Seen* three = FindByName(all, longName.substr(0, 127));
    ASSERT_NE(three, nullptr);
    EXPECT_EQ(three->library, "C:\\qpt\\three.dll");
}

// Two registrations of one adapter: the one whose key name comes first,
// letter case ignored, is visited first on every machine, and each names its key.
TEST_F(RegistryRegistrations, KeysComeInKeyNameOrderWithLetterCaseIgnored) {
    Add("QuarlexPlatformTest c", "QPT Order", "V", "C:\\qpt\\c.dll");
    Add("QuarlexPlatformTest A", "QPT Order", "V", "C:\\qpt\\a.dll");
    Add("QuarlexPlatformTest b", "QPT Order", "V", "C:\\qpt\\b.dll");
    std::vector<std::string> order;
    for (const Seen& s : AllRegistrations())
        if (s.name == "QPT Order") order.push_back(s.source);
    const std::string root = "HKLM\\Software\\PassThruSupport.04.04\\QuarlexPlatformTest ";
    EXPECT_EQ(order, (std::vector<std::string>{root + "A", root + "b", root + "c"}));
}

TEST_F(RegistryRegistrations, ALibraryPathIsKeptWholeUpToItsLimit) {
    const std::string longest = "C:\\" + std::string(256, 'l');
    Add("QuarlexPlatformTest Longest", "QPT Longest", "V", longest.c_str());
    Add("QuarlexPlatformTest TooLong", "QPT TooLong", "V", (longest + "x").c_str());
    std::vector<Seen> all = AllRegistrations();
    const Seen* kept = FindByName(all, "QPT Longest");
    ASSERT_NE(kept, nullptr);
    EXPECT_TRUE(kept->hasLibrary);
    EXPECT_EQ(kept->library, longest);
    const Seen* dropped = FindByName(all, "QPT TooLong");
    ASSERT_NE(dropped, nullptr);
    EXPECT_FALSE(dropped->hasLibrary);
    EXPECT_EQ(dropped->library, "");
}

#endif

}  // namespace
