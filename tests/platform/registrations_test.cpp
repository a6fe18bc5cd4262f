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
};

bool Collect(const plat::PassThruRegistration& reg, void* context) {
    static_cast<std::vector<Seen>*>(context)->push_back(
        Seen{reg.name, reg.vendor, reg.functionLibrary, reg.hasName, reg.hasVendor, reg.hasFunctionLibrary});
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

TEST_F(JsonRegistrations, FilesComeInNameOrderAndBrokenOnesAreSkipped) {
    Write("b.json", R"({"NAME": "Second", "VENDOR": "V2", "FUNCTION_LIB": "/opt/b.so"})");
    // strcmp order: capitals sort before small letters.
    Write("B.json", R"({"NAME": "First", "VENDOR": "V1", "FUNCTION_LIB": "/opt/B.so", "CAN": true,
                       "ISO15765": 1, "Extra": {"nested": [1, 2.5e3, null, "x"]}})");
    Write("c.json", R"({"NAME": "Broken", "VENDOR": )");
    Write("d.json", R"({"NAME": "Trailing"} junk)");
    Write("e.json", R"({"NAME": "Esc\"aped\\\/\u0041", "FUNCTION_LIB": "~/lib/e.so"})");
    Write("f.txt", R"({"NAME": "NotJson"})");
    Write("g.json", std::string(200, '['));

    std::vector<Seen> all = AllRegistrations();
    ASSERT_GE(all.size(), 3u);
    EXPECT_EQ(all[0].name, "First");
    EXPECT_EQ(all[0].vendor, "V1");
    EXPECT_EQ(all[0].library, "/opt/B.so");
    EXPECT_EQ(all[1].name, "Second");
    EXPECT_EQ(all[2].name, "Esc\"aped\\/A");
    EXPECT_FALSE(all[2].hasVendor);
    EXPECT_TRUE(all[2].hasLibrary);
    EXPECT_EQ(all[2].library, Home() + "/lib/e.so");
    EXPECT_EQ(FindByName(all, "Broken"), nullptr);
    EXPECT_EQ(FindByName(all, "Trailing"), nullptr);
    EXPECT_EQ(FindByName(all, "NotJson"), nullptr);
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
