// QuarlexSetup.exe run as an installer runs it: in a working directory of its
// own, against the real master file RP121032.INI of the Windows directory. Each
// test saves the master file (and a driver copy in the system directory) first
// and puts it back afterwards.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <string>

#include "setup/serial_registration.h"

namespace {

constexpr char kFoundNotice[] = "* QUARLEX FOUND IN RP1210.INI EXITING\r\n";
// The tool deletes this stale driver copy; the same literal path is used here
// so that the test sees the same file through any system-directory redirection.
constexpr char kStaleDriver[] = "C:\\WINDOWS\\SYSTEM32\\QUARLEX.DLL";

std::optional<std::string> ReadFile(const std::string& path) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return std::nullopt;
    std::string content;
    char buffer[4096];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, f)) > 0) content.append(buffer, got);
    std::fclose(f);
    return content;
}

void WriteFile(const std::string& path, const std::string& content) {
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr) << path;
    ASSERT_EQ(std::fwrite(content.data(), 1, content.size(), f), content.size());
    ASSERT_EQ(std::fclose(f), 0);
}

std::string MasterFilePath() {
    char dir[MAX_PATH];
    UINT n = GetWindowsDirectoryA(dir, MAX_PATH);
    return std::string(dir, n) + "\\RP121032.INI";
}

// QuarlexSetup.exe is built next to this test program.
std::string ToolPath() {
    char self[MAX_PATH];
    DWORD n = GetModuleFileNameA(nullptr, self, MAX_PATH);
    std::string path(self, n);
    return path.substr(0, path.find_last_of("\\/") + 1) + "QuarlexSetup.exe";
}

// Saves a file at construction and puts it back (or removes it) at the end.
class SavedFile {
  public:
    explicit SavedFile(std::string path) : path_(std::move(path)), saved_(ReadFile(path_)) {
        DeleteFileA(path_.c_str());
    }
    ~SavedFile() {
        RemoveDirectoryA(path_.c_str());
        DeleteFileA(path_.c_str());
        if (saved_) WriteFile(path_, *saved_);
    }
    SavedFile(const SavedFile&) = delete;
    SavedFile& operator=(const SavedFile&) = delete;

  private:
    std::string path_;
    std::optional<std::string> saved_;
};

class SetupToolTest : public testing::Test {
  protected:
    void SetUp() override {
        char temp[MAX_PATH];
        GetTempPathA(MAX_PATH, temp);
        char unique[MAX_PATH];
        ASSERT_NE(GetTempFileNameA(temp, "qsu", 0, unique), 0u);
        DeleteFileA(unique);
        ASSERT_TRUE(CreateDirectoryA(unique, nullptr));
        workDir_ = unique;
    }
    void TearDown() override {
        DeleteFileA(ErrlogPath().c_str());
        RemoveDirectoryA(workDir_.c_str());
    }

    std::string ErrlogPath() const { return workDir_ + "\\errlog"; }
    std::string Errlog() const { return ReadFile(ErrlogPath()).value_or(""); }
    std::optional<std::string> Master() const { return ReadFile(master_); }

    // Runs the tool to its end with the work directory as current directory;
    // returns its exit code.
    DWORD RunTool(const std::string& arguments = "") {
        std::string tool = ToolPath();
        std::string commandLine = "\"" + tool + "\"" + (arguments.empty() ? "" : " " + arguments);
        STARTUPINFOA startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION process{};
        EXPECT_TRUE(CreateProcessA(tool.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                                   workDir_.c_str(), &startup, &process))
            << tool;
        EXPECT_EQ(WaitForSingleObject(process.hProcess, 120000), WAIT_OBJECT_0);
        DWORD exitCode = 0xFFFFFFFF;
        GetExitCodeProcess(process.hProcess, &exitCode);
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
        return exitCode;
    }

    std::string master_ = MasterFilePath();
    SavedFile savedMaster_{master_};
    std::string workDir_;
};

struct Case {
    const char* name;
    std::optional<std::string> before;  // nullopt: no master file
    const char* after;
    bool notice;  // the found notice goes to errlog
};

const Case kCases[] = {
    {"NoMasterFile", std::nullopt, "[RP1210Support]\r\nAPIImplementations=QUARLEX", false},
    {"ListsAbc", "[RP1210Support]\r\nAPIImplementations=ABC\r\n", "[RP1210Support]\r\nAPIImplementations=ABC,QUARLEX",
     false},
    {"EmptyList", "[RP1210Support]\r\nAPIImplementations=", "[RP1210Support]\r\nAPIImplementations=QUARLEX", false},
    {"EndsInBlank", "[RP1210Support]\r\nAPIImplementations=ABC ", "[RP1210Support]\r\nAPIImplementations=ABC ,QUARLEX",
     false},
    {"AlreadyListed", "[RP1210Support]\r\nAPIImplementations=ABC,QUARLEX\r\n",
     "[RP1210Support]\r\nAPIImplementations=ABC,QUARLEX", true},
    // Another driver whose name begins with QUARLEX: QUARLEX is still added.
    {"OtherDriverQuarlex32x", "[RP1210Support]\r\nAPIImplementations=QUARLEX32X\r\n",
     "[RP1210Support]\r\nAPIImplementations=QUARLEX32X,QUARLEX", false},
    {"InsideLongerName", "[RP1210Support]\r\nAPIImplementations=QUARLEXPRO,ABC",
     "[RP1210Support]\r\nAPIImplementations=QUARLEXPRO,ABC,QUARLEX", false},
    {"EmptySecondLine", "[RP1210Support]\r\n\r\n", "[RP1210Support]\r\nAPIImplementations=QUARLEX", false},
    {"CommentAndOtherSections",
     "; master file\r\n[RP1210Support]\r\n\r\nAPIImplementations=ABC,DEF\r\n[Other]\nKey=Value\n",
     "; master file\r\n[RP1210Support]\r\n\r\nAPIImplementations=ABC,DEF,QUARLEX\r\n[Other]\nKey=Value\n", false},
};

TEST_F(SetupToolTest, RegistersInMasterFile) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        DeleteFileA(master_.c_str());
        DeleteFileA(ErrlogPath().c_str());
        if (c.before) WriteFile(master_, *c.before);

        EXPECT_EQ(RunTool(), 0u);
        EXPECT_EQ(Master().value_or("<missing>"), c.after);
        EXPECT_EQ(Errlog(), c.notice ? kFoundNotice : "");
    }
}

TEST_F(SetupToolTest, SecondRunRegistersOnceAndAppendsNotice) {
    WriteFile(ErrlogPath(), "earlier line\r\n");
    EXPECT_EQ(RunTool(), 0u);
    EXPECT_EQ(RunTool(), 0u);
    EXPECT_EQ(Master().value_or("<missing>"), "[RP1210Support]\r\nAPIImplementations=QUARLEX");
    EXPECT_EQ(Errlog(), std::string("earlier line\r\n") + kFoundNotice);
}

TEST_F(SetupToolTest, DeletesStaleDriverCopy) {
    SavedFile savedDriver{kStaleDriver};
    WriteFile(kStaleDriver, "stale");
    ASSERT_TRUE(ReadFile(kStaleDriver).has_value());

    EXPECT_EQ(RunTool(), 0u);
    EXPECT_FALSE(ReadFile(kStaleDriver).has_value());
    EXPECT_EQ(Master().value_or("<missing>"), "[RP1210Support]\r\nAPIImplementations=QUARLEX");
}

// A master file that exists but cannot be read is not replaced by a new one.
TEST_F(SetupToolTest, UnreadableMasterFileIsLeftAlone) {
    ASSERT_TRUE(CreateDirectoryA(master_.c_str(), nullptr));
    EXPECT_EQ(RunTool(), 0u);
    DWORD attributes = GetFileAttributesA(master_.c_str());
    EXPECT_NE(attributes, INVALID_FILE_ATTRIBUTES);
    EXPECT_TRUE(attributes & FILE_ATTRIBUTE_DIRECTORY);
    EXPECT_EQ(Errlog(), "* RP121032.INI COULD NOT BE READ, LEFT UNCHANGED\r\n");
}

// Another process holds the master file open against writers.
TEST_F(SetupToolTest, MasterFileThatCannotBeWrittenStaysUnchanged) {
    const std::string before = "[RP1210Support]\r\nAPIImplementations=ABC\r\n";
    WriteFile(master_, before);
    HANDLE held = CreateFileA(master_.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    EXPECT_EQ(RunTool(), 0u);
    CloseHandle(held);

    EXPECT_EQ(Master().value_or("<missing>"), before);
    EXPECT_EQ(Errlog(), "* RP121032.INI COULD NOT BE WRITTEN\r\n");
}

// QuarlexSetup --serial-port: QuarlexSerial's registration, and nothing else.
class SerialRegistrationTest : public SetupToolTest {
  protected:
    void TearDown() override {
        RegDeleteKeyA(HKEY_LOCAL_MACHINE, setup::kSerialKey);
        DeleteFileA(library_.c_str());
        SetupToolTest::TearDown();
    }

    // A stand-in for the library beside the tool: only its path is registered.
    void PlaceLibrary() { WriteFile(library_, "a library"); }

    bool KeyExists() const {
        HKEY key;
        if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, setup::kSerialKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
        RegCloseKey(key);
        return true;
    }

    std::string Value(const char* name) const {
        char value[MAX_PATH] = {};
        DWORD size = sizeof value;
        if (RegGetValueA(HKEY_LOCAL_MACHINE, setup::kSerialKey, name, RRF_RT_REG_SZ, nullptr, value, &size) !=
            ERROR_SUCCESS) {
            return "<missing>";
        }
        return value;
    }

    DWORD Flag(const char* name) const {
        DWORD value = 0, size = sizeof value;
        RegGetValueA(HKEY_LOCAL_MACHINE, setup::kSerialKey, name, RRF_RT_REG_DWORD, nullptr, &value, &size);
        return value;
    }

    std::string library_ = ToolPath().substr(0, ToolPath().find_last_of("\\/") + 1) + setup::kSerialLibrary;
};

TEST_F(SerialRegistrationTest, RegistersTheLibraryBesideTheToolWithItsPort) {
    PlaceLibrary();
    EXPECT_EQ(RunTool("--serial-port COM5"), 0u);
    EXPECT_EQ(Value("Name"), "QuarlexSerial");
    EXPECT_EQ(Value("Vendor"), "QUARLEX");
    EXPECT_EQ(Value("FunctionLibrary"), library_);
    EXPECT_EQ(Value("Port"), "COM5");
    EXPECT_EQ(Flag("CAN"), 1u);
    EXPECT_EQ(Flag("ISO15765"), 1u);
    // Another port replaces the first.
    EXPECT_EQ(RunTool("--serial-port \\\\.\\COM12"), 0u);
    EXPECT_EQ(Value("Port"), "\\\\.\\COM12");
    // Only the registration: the master file is not touched, no notes.
    EXPECT_FALSE(Master().has_value());
    EXPECT_EQ(Errlog(), "");
}

TEST_F(SerialRegistrationTest, RefusesWhatCannotBeRegistered) {
    PlaceLibrary();
    EXPECT_EQ(RunTool("--serial-port \"COM5 & del x\""), 1u);
    EXPECT_FALSE(KeyExists());
    EXPECT_EQ(RunTool("--serial-port"), 1u);  // no port: bad usage
    EXPECT_FALSE(KeyExists());
    DeleteFileA(library_.c_str());
    EXPECT_EQ(RunTool("--serial-port COM5"), 2u);  // no library beside the tool
    EXPECT_FALSE(KeyExists());
    EXPECT_FALSE(Master().has_value());
}

}  // namespace
