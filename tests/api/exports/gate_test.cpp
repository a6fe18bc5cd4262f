// Every export refuses work while the driver is not attached.
#include "driver_fixture.h"

#include "driver/diag/errors.h"
#include "quarlex_j2534.h"

namespace {

class GateTest : public DriverTest {
  protected:
    // Calls all twelve exports and checks that each refuses with 128.
    void ExpectAllRefused() {
        char buffer[64] = "untouched";
        int sub = 7;
        unsigned char byte = 2;
        SBYTE_ARRAY bytes{1, &byte};
        EXPECT_EQ(RP1210_ClientConnect(0, 1, "J1939", 0, 0, 0), 128);
        EXPECT_EQ(RP1210_ClientDisconnect(10), 128);
        EXPECT_EQ(RP1210_SendMessage(10, buffer, 4, 0, 0), 128);
        EXPECT_EQ(RP1210_ReadMessage(10, buffer, 64, 0), -128);
        EXPECT_EQ(RP1210_SendCommand(16, 10, buffer, 1), 128);
        EXPECT_EQ(RP1210_ReadDetailedVersion(10, buffer, buffer, buffer), 128);
        EXPECT_EQ(RP1210_GetErrorMsg(142, buffer), 128);
        EXPECT_EQ(RP1210_GetHardwareStatus(10, buffer, 16, 0), 128);
        EXPECT_EQ(RP1210_GetLastErrorMsg(142, &sub, buffer, 10), 128);
        EXPECT_EQ(RP1210_Ioctl(10, 6, &bytes, nullptr), 128);
        EXPECT_EQ(RP1210_SendQueue(10, 1, buffer), 128);
        char major = 'x';
        RP1210_ReadVersion(&major, nullptr, nullptr, nullptr);
        EXPECT_EQ(major, 'x');
        EXPECT_EQ(sub, 7);
        EXPECT_EQ(ReadLastError().code, 0) << "nothing is recorded";
        EXPECT_TRUE(LogFiles().empty()) << "nothing is logged";
    }
};

TEST_F(GateTest, BeforeAttachAndAfterDetach) {
    WriteIni(LoggingIni(2));
    ClearLastError();
    ExpectAllRefused();  // in a fresh process: before the first attach

    Attach();
    char description[80];
    ASSERT_EQ(RP1210_GetErrorMsg(0, description), 0);
    plat_detach();
    for (const auto& file : LogFiles()) testenv::fs::remove(file);
    ClearLastError();
    ExpectAllRefused();
}

}  // namespace
