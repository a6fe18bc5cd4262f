// Finding the adapter's J2534 library among the registrations, binding it,
// and the stubs that stand in while no library is loaded.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "connection_fixture.h"
#include "driver/passthru/passthru_api.h"
#include "driver/passthru/passthru_binding.h"
#include "support/private_registry.h"

namespace {

using conntest::LogCapture;

plat::PassThruRegistration Reg(std::optional<std::string> name, std::optional<std::string> vendor,
                               std::optional<std::string> library) {
    plat::PassThruRegistration reg{};
    reg.hasName = name.has_value();
    reg.hasVendor = vendor.has_value();
    reg.hasFunctionLibrary = library.has_value();
    std::snprintf(reg.name, sizeof reg.name, "%s", name.value_or("").c_str());
    std::snprintf(reg.vendor, sizeof reg.vendor, "%s", vendor.value_or("").c_str());
    std::snprintf(reg.functionLibrary, sizeof reg.functionLibrary, "%s", library.value_or("").c_str());
    return reg;
}

// Runs the search over the registrations as the platform's enumeration would.
std::string Search(const std::vector<plat::PassThruRegistration>& regs, int deviceType, size_t outSize = 260) {
    std::vector<char> out(outSize, '\0');
    LibrarySearch search{CatalogueRowOf(deviceType), out.data(), out.size(), false};
    for (const auto& reg : regs)
        if (!VisitRegistration(reg, &search)) break;
    return out.data();
}

const char kVelmora[] = "Velmora Systems Inc.";

TEST(RegistrationMatch, NameAndVendorMustMatchExactlyAndTheFirstMatchWins) {
    struct Case {
        const char* what;
        std::vector<plat::PassThruRegistration> regs;
        int type;
        std::string expected;
    };
    const Case cases[] = {
        {"exact match", {Reg("KELT", kVelmora, "/lib/kelt.so")}, 1, "/lib/kelt.so"},
        {"types 1 and 9 share the registration", {Reg("KELT", kVelmora, "/lib/kelt.so")}, 9, "/lib/kelt.so"},
        {"only the matching vendor is used",
         {Reg("KELT", "Other Vendor", "/lib/other.so"), Reg("KELT", kVelmora, "/lib/kelt.so")},
         1,
         "/lib/kelt.so"},
        {"letter case of the name counts", {Reg("Kelt", kVelmora, "/lib/kelt.so")}, 1, ""},
        {"letter case of the vendor counts", {Reg("KELT", "velmora systems inc.", "/lib/kelt.so")}, 1, ""},
        {"first of two matches wins",
         {Reg("Voxtra PLUS", kVelmora, "/lib/first.so"), Reg("Voxtra PLUS", kVelmora, "/lib/second.so")},
         3,
         "/lib/first.so"},
        {"a match without a library is passed over",
         {Reg("Quillo", "Orlin", std::nullopt), Reg("Quillo", "Orlin", "/lib/quillo.so")},
         5,
         "/lib/quillo.so"},
        {"a registration without a name is skipped",
         {Reg(std::nullopt, "Tessary Inc.", "/lib/none.so"), Reg("LinkMate", "Tessary Inc.", "/lib/lm.so")},
         6,
         "/lib/lm.so"},
        {"an absent vendor is an empty vendor", {Reg("MARN", std::nullopt, "/lib/marn.so")}, 2, ""},
        {"another model does not match", {Reg("Voxtra-M", kVelmora, "/lib/m.so")}, 8, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Search(c.regs, c.type), c.expected);
    }
}

TEST(RegistrationMatch, APathThatDoesNotFitIsNotCutButRefused) {
    std::string longPath = "/" + std::string(90, 'x') + "/lib.so";
    EXPECT_EQ(Search({Reg("KELT", kVelmora, longPath)}, 1, 80), "");
    EXPECT_EQ(Search({Reg("KELT", kVelmora, longPath)}, 1, 260), longPath);
}

TEST(FindFunctionLibrary, ReadsTheSystemRegistrations) {
    testenv::PrivateRegistry registry;
    registry.Register("a", "Voxtra-Plus 2", "Someone Else", "/lib/wrong.so");
    registry.Register("b", "Voxtra-Plus 2", kVelmora, "/lib/voxtra-plus-2.so");
    registry.Register("c", "KELT", kVelmora, "/lib/kelt.so");
    char out[kFunctionLibrarySize];
    EXPECT_EQ(FindFunctionLibrary(out, sizeof out, 8), std::strlen("/lib/voxtra-plus-2.so"));
    EXPECT_STREQ(out, "/lib/voxtra-plus-2.so");
    EXPECT_GT(FindFunctionLibrary(out, sizeof out, 9), 0u);
    EXPECT_STREQ(out, "/lib/kelt.so");
    for (int type : {0, 10, -1}) {
        std::strcpy(out, "stale");
        EXPECT_EQ(FindFunctionLibrary(out, sizeof out, type), 0u);
        EXPECT_STREQ(out, "");
    }
}

// The platform's reader and the driver's search together: a registered path
// too long to keep whole is absent, so the search goes on to the next
// registration instead of handing a cut path to the loader.
TEST(FindFunctionLibrary, ARegisteredPathTooLongToKeepIsPassedOver) {
    testenv::PrivateRegistry registry;
    const std::string longest = "/" + std::string(kFunctionLibrarySize - 2, 'l');
    registry.Register("a", "KELT", kVelmora, longest + "x");
    registry.Register("b", "KELT", kVelmora, "/lib/kelt.so");
    registry.Register("c", "MARN", kVelmora, longest);
    char out[kFunctionLibrarySize];
    EXPECT_EQ(FindFunctionLibrary(out, sizeof out, 1), std::strlen("/lib/kelt.so"));
    EXPECT_STREQ(out, "/lib/kelt.so");
    EXPECT_EQ(FindFunctionLibrary(out, sizeof out, 2), longest.size());
    EXPECT_EQ(std::string(out), longest);
}

class BindingTest : public ::testing::Test {
  protected:
    void SetUp() override { UnbindLibrary(); }
    void TearDown() override { UnbindLibrary(); }
    static int32_t OpenThroughTable() {
        uint32_t deviceId = 0;
        int32_t status = PassThru.PassThruOpen(nullptr, &deviceId);
        return status == 0 ? static_cast<int32_t>(deviceId) : -status;
    }
};

TEST_F(BindingTest, ACompleteLibraryBindsEveryEntryAndUnbindingRestoresTheStubs) {
    ASSERT_EQ(BindLibrary(TEST_LIBRARY_FULL), 0);
    EXPECT_STREQ(LibraryErrorText(), "No Error");
    EXPECT_TRUE(LibraryLoaded());
    EXPECT_EQ(OpenThroughTable(), 4711);  // the library's own PassThruOpen
    EXPECT_NE(PassThru.PassThruReadIPSetup, nullptr);
    EXPECT_NE(PassThru.PassThruGetNextVoxtra, nullptr);
    char text[80] = "";
    PassThru.PassThruGetLastError(text);
    EXPECT_STREQ(text, "test library error");

    EXPECT_EQ(UnbindLibrary(), 0);
    EXPECT_FALSE(LibraryLoaded());
    EXPECT_EQ(OpenThroughTable(), -255);
    EXPECT_EQ(PassThru.PassThruReadIPSetup, nullptr);
    EXPECT_EQ(PassThru.PassThruGetNextVoxtra, nullptr);
}

TEST_F(BindingTest, MissingOptionalEntriesAreRecordedAsAbsent) {
    ASSERT_EQ(BindLibrary(TEST_LIBRARY_NO_OPTIONAL), 0);
    EXPECT_EQ(OpenThroughTable(), 4711);
    EXPECT_EQ(PassThru.PassThruReadIPSetup, nullptr);
    EXPECT_EQ(PassThru.PassThruGetNextVoxtra, nullptr);
}

TEST_F(BindingTest, FailuresLeaveNoLibraryAndTheStubsInPlace) {
    struct Case {
        const char* path;
        const char* error;
    };
    const Case cases[] = {
        {TEST_LIBRARY_NO_IOCTL, "DLL function GetProcAddress error."},
        {nullptr, "NULL string pointer to J2534 DLL location."},
        {"/nonexistent/j2534-library-that-is-not-there", "No J2534 DLLs found."},
        {"", "No J2534 DLLs found."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        ASSERT_EQ(BindLibrary(TEST_LIBRARY_FULL), 0);  // a bound library is released by the failed binding
        EXPECT_EQ(BindLibrary(c.path), 1);
        EXPECT_STREQ(LibraryErrorText(), c.error);
        EXPECT_FALSE(LibraryLoaded());
        EXPECT_EQ(OpenThroughTable(), -255);
        EXPECT_EQ(PassThru.PassThruReadIPSetup, nullptr);
    }
}

TEST_F(BindingTest, EveryStubLogsItsLineAndFails) {
    LogCapture log;
    PASSTHRU_MSG msg{};
    uint32_t id = 0;
    char text[80] = "";
    struct Case {
        std::function<int32_t()> call;
        const char* line;
    };
    const Case cases[] = {
        {[&] { return PassThru.PassThruOpen(nullptr, &id); }, "   PassThruOpen() called when DLL not loaded"},
        {[&] { return PassThru.PassThruClose(1); }, "   DummyPassThruClose() called when DLL not loaded"},
        {[&] { return PassThru.PassThruConnect(1, CAN, 0, 250000, &id); },
         "   DummyPassThruConnect() called when DLL not loaded"},
        {[&] { return PassThru.PassThruDisconnect(1); }, "   DummyPassThruDisconnect() called when DLL not loaded"},
        {[&] { return PassThru.PassThruReadMsgs(1, &msg, &id, 0); },
         "   DummyPassThruReadMsgs() called when DLL not loaded"},
        {[&] { return PassThru.PassThruWriteMsgs(1, &msg, &id, 0); },
         "   DummyPassThruWriteMsgs() called when DLL not loaded"},
        {[&] { return PassThru.PassThruStartPeriodicMsg(1, &msg, &id, 100); },
         "   DummyPassThruStartPeriodicMsg() called when DLL not loaded"},
        {[&] { return PassThru.PassThruStopPeriodicMsg(1, 1); },
         "   DummyPassThruStopPeriodicMsg() called when DLL not loaded"},
        {[&] { return PassThru.PassThruStartMsgFilter(1, PASS_FILTER, &msg, &msg, nullptr, &id); },
         "   DummyPassThruStartMsgFilter() called when DLL not loaded"},
        {[&] { return PassThru.PassThruStopMsgFilter(1, 1); },
         "   DummyPassThruStopMsgFilter() called when DLL not loaded"},
        {[&] { return PassThru.PassThruSetProgrammingVoltage(1, 12, 5000); },
         "   DummyPassThruSetProgrammingVoltage() called when DLL not loaded"},
        {[&] { return PassThru.PassThruReadVersion(1, text, text, text); },
         "   DummyPassThruReadVersion() called when DLL not loaded"},
        {[&] { return PassThru.PassThruGetLastError(nullptr); },
         "   DummyPassThruGetLastError() called when DLL not loaded"},
        {[&] { return PassThru.PassThruIoctl(1, READ_VBATT, nullptr, &id); },
         "   DummyPassThruIoctl() called when DLL not loaded"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(c.call(), 255);
        EXPECT_NE(log.IndexOf(c.line), -1);
    }
    EXPECT_EQ(PassThru.PassThruGetLastError(text), 255);
    EXPECT_STREQ(text, "DLL not loaded");
}

}  // namespace
