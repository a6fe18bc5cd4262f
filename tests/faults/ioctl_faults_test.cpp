// Fault injection in RP1210_Ioctl: reading and setting the channel's
// configuration, and the K-line initialisations.
#include "faults/fault_fixture.h"

namespace faulttest {
namespace {

namespace Path {
constexpr FaultPath GetConfig{"Ioctl GET_CONFIG", &FaultTest::RunConfigIoctl};
constexpr FaultPath SetConfig{"Ioctl SET_CONFIG", &FaultTest::RunConfigIoctl};
constexpr FaultPath FiveBaudInit{"Ioctl FIVE_BAUD_INIT", &FaultTest::RunFiveBaudInit};
constexpr FaultPath FastInit{"Ioctl FAST_INIT", &FaultTest::RunFastInit};
}  // namespace Path

// RP1210_Ioctl: hardware not responding, with the library's text where the
// wrapper describes the status; the application's structures untouched.
std::vector<Case> IoctlCases() {
    std::vector<Case> cases;
    const char* protocols[] = {"J1939", "CAN", "J1708", "ISO15765"};
    int i = 0;
    for (int32_t status : kDescribedIoctlStatuses) {
        cases.push_back({"PassThruIoctl", 1, status, Path::GetConfig, protocols[i++ % 4], ERR_HARDWARE_NOT_RESPONDING,
                         Injected("PassThruIoctl")});
    }
    cases.push_back(
        {"PassThruIoctl", 1, ERR_BUFFER_EMPTY, Path::GetConfig, "J1939", ERR_HARDWARE_NOT_RESPONDING, kEarlierError});
    cases.push_back({"PassThruIoctl", 1, ERR_FAILED, Path::SetConfig, "J1939", ERR_HARDWARE_NOT_RESPONDING,
                     Injected("PassThruIoctl")});
    cases.push_back({"PassThruIoctl", 1, ERR_INVALID_IOCTL_VALUE, Path::SetConfig, "CAN", ERR_HARDWARE_NOT_RESPONDING,
                     Injected("PassThruIoctl")});
    cases.push_back(
        {"PassThruIoctl", 1, ERR_EXCEEDED_LIMIT, Path::SetConfig, "J1708", ERR_HARDWARE_NOT_RESPONDING, kEarlierError});
    cases.push_back({"PassThruIoctl", 1, ERR_FAILED, Path::FiveBaudInit, "ISO9141", ERR_HARDWARE_NOT_RESPONDING,
                     Injected("PassThruIoctl")});
    cases.push_back(
        {"PassThruIoctl", 1, ERR_TIMEOUT, Path::FiveBaudInit, "ISO9141", ERR_HARDWARE_NOT_RESPONDING, kEarlierError});
    cases.push_back({"PassThruIoctl", 1, ERR_DEVICE_NOT_CONNECTED, Path::FastInit, "KWP2000",
                     ERR_HARDWARE_NOT_RESPONDING, Injected("PassThruIoctl")});
    cases.push_back(
        {"PassThruIoctl", 1, ERR_BUFFER_EMPTY, Path::FastInit, "KWP2000", ERR_HARDWARE_NOT_RESPONDING, kEarlierError});
    return cases;
}

}  // namespace

int FaultTest::RunConfigIoctl(const Case& c) {
    int16_t id = Connected(c.protocol);
    const bool get = c.path == Path::GetConfig;
    const uint32_t untouched = 0xDEADBEEF;
    SCONFIG param = get ? SCONFIG{DATA_RATE, untouched} : SCONFIG{LOOPBACK, 1};
    SCONFIG_LIST list = {1, &param};
    const int32_t ioctl = get ? RP1210_IOCTL_GET_CONFIG : RP1210_IOCTL_SET_CONFIG;
    int rc = Failing(c, [&] { return RP1210_Ioctl(id, ioctl, &list, nullptr); });
    if (get) {
        EXPECT_EQ(param.Value, untouched) << "nothing read";
    }
    EXPECT_EQ(RP1210_Ioctl(id, ioctl, &list, nullptr), 0) << LastText();
    if (get) {
        EXPECT_EQ(param.Value, BaudFor(c.protocol).before);
    }
    EXPECT_EQ(RP1210_ClientDisconnect(id), 0);
    return rc;
}

int FaultTest::RunFiveBaudInit(const Case& c) {
    int16_t id = Connected(c.protocol);
    unsigned char address = 0x33;  // the simulated K-line node
    unsigned char keys[2] = {0xAA, 0xAA};
    SBYTE_ARRAY in = {1, &address};
    SBYTE_ARRAY out = {sizeof keys, keys};
    int rc = Failing(c, [&] { return RP1210_Ioctl(id, RP1210_IOCTL_FIVE_BAUD_INIT, &in, &out); });
    EXPECT_EQ(out.NumOfBytes, sizeof keys) << "the output array untouched";
    EXPECT_EQ(keys[0], 0xAA);
    EXPECT_EQ(RP1210_Ioctl(id, RP1210_IOCTL_FIVE_BAUD_INIT, &in, &out), 0) << LastText();
    EXPECT_EQ(keys[0], 0x08);  // the node's key bytes
    EXPECT_EQ(keys[1], 0x08);
    EXPECT_EQ(RP1210_ClientDisconnect(id), 0);
    return rc;
}

int FaultTest::RunFastInit(const Case& c) {
    int16_t id = Connected(c.protocol);
    // Number of header bytes, then the StartCommunication request.
    unsigned char request[5] = {3, 0xC1, 0x33, 0xF1, 0x81};
    unsigned char response[64];
    std::memset(response, 0xAA, sizeof response);
    SBYTE_ARRAY in = {sizeof request, request};
    SBYTE_ARRAY out = {sizeof response, response};
    int rc = Failing(c, [&] { return RP1210_Ioctl(id, RP1210_IOCTL_FAST_INIT, &in, &out); });
    EXPECT_EQ(out.NumOfBytes, sizeof response) << "the output array untouched";
    EXPECT_EQ(response[0], 0xAA);
    EXPECT_EQ(RP1210_ClientDisconnect(id), 0);
    return rc;
}

TEST_F(FaultTest, Ioctl) { RunTable(IoctlCases()); }

}  // namespace faulttest
