// Which interfaces QuarlexCan takes from its registration: the JSON file of
// ~/.passthru whose FUNCTION_LIB is this program (the registration lookup
// is linked into it, as into the library), read as the driver reads the
// directory, and the environment over both.
#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "j2534/socketcan/can_config.h"

namespace {

namespace fs = std::filesystem;

std::string ProgramPath() {
    char buffer[PATH_MAX] = {};
    ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    return n > 0 ? std::string(buffer, size_t(n)) : std::string();
}

std::string Registration(const std::string& library, const std::string& first) {
    return R"({"NAME": "QuarlexCan", "VENDOR": "QUARLEX", "FUNCTION_LIB": ")" + library + R"(", "INTERFACE": ")" +
           first + R"("})";
}

class CanConfig : public ::testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/quarlexcan-config-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        home = pattern;
        fs::create_directories(home + "/.passthru");
        const char* saved = std::getenv("HOME");
        savedHome = saved != nullptr ? saved : "";
        setenv("HOME", home.c_str(), 1);
        unsetenv("QUARLEX_CAN_INTERFACE");
        unsetenv("QUARLEX_CAN_INTERFACE2");
    }
    void TearDown() override {
        setenv("HOME", savedHome.c_str(), 1);
        fs::remove_all(home);
    }
    void Write(const std::string& name, const std::string& text) { std::ofstream(home + "/.passthru/" + name) << text; }
    std::string home, savedHome;
};

TEST_F(CanConfig, TheRegistrationNamingThisLibraryGivesTheInterfaces) {
    struct File {
        const char* name;
        std::string text;
    };
    const std::string self = ProgramPath();
    ASSERT_FALSE(self.empty());
    struct Case {
        const char* what;
        std::vector<File> files;
        const char* first;
    } cases[] = {
        {"no registration", {}, "can0"},
        {"the one naming this library", {{"quarlexcan.json", Registration(self, "vcan4")}}, "vcan4"},
        // The driver skips names starting with a dot; so does the library.
        {"a dot-file is not a registration",
         {{".quarlexcan.json", Registration(self, "stale0")}, {"quarlexcan.json", Registration(self, "vcan4")}},
         "vcan4"},
        {"another library's, and one that is not JSON",
         {{"a.json", Registration("/usr/lib/libOther.so", "other0")},
          {"b.json", "{\"FUNCTION_LIB\": \"" + self + "\", \"INTERFACE\": \"broken0\""},
          {"c.json", Registration(self, "vcan5")}},
         "vcan5"},
        // QuarlexCan is found by its file alone, not by its name.
        {"name and vendor without the library", {{"quarlexcan.json", Registration("", "named0")}}, "can0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const auto& entry : fs::directory_iterator(home + "/.passthru")) fs::remove(entry.path());
        for (const File& f : c.files) Write(f.name, f.text);
        qsim::CanInterfaces names = qsim::ReadCanInterfaces();
        EXPECT_EQ(names.first, c.first);
        EXPECT_EQ(names.second, "can1");
    }
}

TEST_F(CanConfig, TheEnvironmentOverridesTheRegistration) {
    Write("quarlexcan.json", Registration(ProgramPath(), "vcan4"));
    setenv("QUARLEX_CAN_INTERFACE2", "vcan9", 1);
    qsim::CanInterfaces names = qsim::ReadCanInterfaces();
    unsetenv("QUARLEX_CAN_INTERFACE2");
    EXPECT_EQ(names.first, "vcan4");
    EXPECT_EQ(names.second, "vcan9");
}

}  // namespace
