// What the exports check on the caller's thread, before anything reaches
// the worker.
#include "driver_fixture.h"

#include <cstring>
#include <string>
#include <vector>

#include "driver/requests/api_request.h"

#include "driver/diag/errors.h"
#include "quarlex_j2534.h"

namespace {

class ChecksTest : public DriverTest {
  protected:
    void SetUp() override {
        DriverTest::SetUp();
        Attach(LoggingIni(1));
        char description[80];
        ASSERT_EQ(RP1210_GetErrorMsg(0, description), 0);  // starts the driver
        ClearLastError();
    }

    std::string LastText() { return ReadLastError().text; }
    int32_t LastCode() { return ReadLastError().code; }
};

TEST_F(ChecksTest, ClientIdsOutsideTheRangeOrNotConnected) {
    struct Case {
        int16_t id;
        int16_t expected;
    };
    const Case cases[] = {{9, 129}, {26, 129}, {-1, 129}, {10, 148}, {25, 148}};
    size_t linesBefore = LogLines().size();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(RP1210_ClientDisconnect(c.id), c.expected);
        char buffer[16] = {};
        EXPECT_EQ(RP1210_SendMessage(c.id, buffer, 4, 0, 0), c.expected);
        EXPECT_EQ(RP1210_ReadMessage(c.id, buffer, 16, 0), -c.expected);
        EXPECT_EQ(RP1210_GetHardwareStatus(c.id, buffer, 16, 0), c.expected);
    }
    EXPECT_EQ(LastCode(), 0) << "the client id checks record nothing";
    EXPECT_EQ(LogLines().size(), linesBefore) << "and log nothing";
}

TEST_F(ChecksTest, NullPointersAreRefusedWithTheirNames) {
    char buffer[32] = {};
    struct Call {
        int16_t (*run)(char*);
        const char* text;
    };
    const Call calls[] = {
        {[](char*) { return RP1210_ClientConnect(0, 1, nullptr, 0, 0, 0); }, "Pointer fpchProtocol is NULL"},
        {[](char*) { return RP1210_SendMessage(10, nullptr, 4, 0, 0); }, "Pointer fpchClientMessage is NULL"},
        {[](char*) { return RP1210_GetHardwareStatus(10, nullptr, 16, 0); }, "Pointer fpchClientInfo is NULL"},
        {[](char*) { return RP1210_SendQueue(10, 1, nullptr); }, "Pointer fpMsgs is NULL"},
        {[](char*) { return RP1210_SendCommand(4, 10, nullptr, 7); }, "Pointer fpchClientCommand is NULL"},
        {[](char* b) { return RP1210_ReadDetailedVersion(10, b, nullptr, b); }, "Pointer fpchDLLVersionInfo is NULL"},
        {[](char* b) { return RP1210_GetErrorMsg(1, nullptr); }, "Pointer fpchDescription is NULL"},
    };
    for (const Call& call : calls) {
        SCOPED_TRACE(call.text);
        EXPECT_EQ(call.run(buffer), 208);
        EXPECT_EQ(LastCode(), 208);
        EXPECT_EQ(LastText(), call.text);
        EXPECT_TRUE(
            testenv::Contains(LogLines(), std::string("  <Error: 208: '") + call.text + "' in RETURN_ERROR_Exp"));
    }
}

TEST_F(ChecksTest, ReadMessageNullBufferIsNegatedAndLoggedAsLogError) {
    EXPECT_EQ(RP1210_ReadMessage(10, nullptr, 16, 0), -208);
    EXPECT_EQ(LastCode(), 208);
    EXPECT_EQ(LastText(), "ReadMessage: Pointer fpchAPIMessage is NULL");
    EXPECT_TRUE(
        testenv::Contains(LogLines(), "  <Error: 208: 'ReadMessage: Pointer fpchAPIMessage is NULL' in LOG_ERROR_Exp"));
}

TEST_F(ChecksTest, CommandsThatTakeNoBufferSkipTheNullCheck) {
    for (int16_t command : {0, 1, 2, 3, 17, 29, 35}) {
        SCOPED_TRACE(command);
        // Past the pointer check the next check is the client id.
        EXPECT_EQ(RP1210_SendCommand(command, 10, nullptr, 0), 148);
    }
    for (int16_t command : {4, 16, 18, 19, 36, 215}) {
        SCOPED_TRACE(command);
        EXPECT_EQ(RP1210_SendCommand(command, 10, nullptr, 0), 208);
    }
}

TEST_F(ChecksTest, IoctlRules) {
    unsigned char byte = 2;
    SBYTE_ARRAY one{1, &byte};
    SBYTE_ARRAY two{2, &byte};
    SBYTE_ARRAY none{1, nullptr};
    char out[8];

    EXPECT_EQ(RP1210_Ioctl(10, 7, &one, out), 15);
    EXPECT_EQ(LastText(), "Invalid Ioctl 7");

    byte = 2;
    EXPECT_EQ(RP1210_Ioctl(99, 6, &one, nullptr), 0) << "answered without the worker or a client";
    byte = 0;
    EXPECT_EQ(RP1210_Ioctl(99, 6, &one, nullptr), 0);
    ClearLastError();
    byte = 1;
    EXPECT_EQ(RP1210_Ioctl(99, 6, &one, nullptr), 602);
    EXPECT_EQ(LastCode(), 0) << "602 is not recorded";
    EXPECT_EQ(RP1210_Ioctl(10, 6, &two, nullptr), 144);
    EXPECT_EQ(LastText(), "Invalid NumOfBytes 2");
    EXPECT_EQ(RP1210_Ioctl(10, 6, &none, nullptr), 601) << "a count of one with no bytes is not read";

    for (int32_t id : {1, 2, 4, 6}) {
        SCOPED_TRACE(id);
        EXPECT_EQ(RP1210_Ioctl(10, id, nullptr, out), 601);
        EXPECT_EQ(LastText(), "Pointer pInput is NULL");
    }
    EXPECT_EQ(RP1210_Ioctl(10, 4, &one, nullptr), 601);
    EXPECT_EQ(LastText(), "Pointer pOutput is NULL");
    EXPECT_EQ(RP1210_Ioctl(10, 5, nullptr, nullptr), 148) << "fast init may pass NULL; the client comes next";
    EXPECT_EQ(RP1210_Ioctl(10, 0, nullptr, nullptr), 148);
    EXPECT_EQ(RP1210_Ioctl(10, -5, nullptr, nullptr), 148);
}

// The structures the hand-off copies for the worker must have what their
// counts promise, within the largest sizes the worker is given.
TEST_F(ChecksTest, IoctlStructuresTheHandOffCannotCopyAreRefused) {
    SCONFIG entry{DATA_RATE, 0};
    unsigned char bytes[4] = {};
    SCONFIG_LIST tooLong{kIoctlMaxParams + 1, &entry};
    SCONFIG_LIST noEntries{1, nullptr};
    SBYTE_ARRAY longInput{kIoctlMaxBytes + 1, bytes};
    SBYTE_ARRAY noInputBytes{3, nullptr};
    SBYTE_ARRAY noOutputBytes{5, nullptr};
    SBYTE_ARRAY one{1, bytes};
    struct Case {
        int32_t id;
        void* input;
        void* output;
        int16_t code;
        std::string text;
    };
    const Case cases[] = {
        {RP1210_IOCTL_GET_CONFIG, &tooLong, nullptr, ERR_INVALID_COMMAND,
         "Invalid NumOfParams " + std::to_string(kIoctlMaxParams + 1)},
        {RP1210_IOCTL_SET_CONFIG, &noEntries, nullptr, ERR_IOCTL_NULL_PARAMETER, "Pointer ConfigPtr is NULL"},
        {RP1210_IOCTL_FAST_INIT, &longInput, nullptr, ERR_INVALID_COMMAND,
         "Invalid NumOfBytes " + std::to_string(kIoctlMaxBytes + 1)},
        {RP1210_IOCTL_FIVE_BAUD_INIT, &noInputBytes, &one, ERR_IOCTL_NULL_PARAMETER, "Pointer BytePtr is NULL"},
        {RP1210_IOCTL_FAST_INIT, nullptr, &noOutputBytes, ERR_IOCTL_NULL_PARAMETER, "Pointer BytePtr is NULL"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(RP1210_Ioctl(10, c.id, c.input, c.output), c.code);
        EXPECT_EQ(LastText(), c.text);
    }
    SCONFIG_LIST empty{0, nullptr};
    SBYTE_ARRAY largestInput{kIoctlMaxBytes, nullptr};
    std::vector<unsigned char> largest(kIoctlMaxBytes);
    largestInput.BytePtr = largest.data();
    EXPECT_EQ(RP1210_Ioctl(10, RP1210_IOCTL_GET_CONFIG, &empty, nullptr), ERR_CLIENT_DISCONNECTED) << "passes on";
    EXPECT_EQ(RP1210_Ioctl(10, RP1210_IOCTL_FAST_INIT, &largestInput, nullptr), ERR_CLIENT_DISCONNECTED);
}

TEST_F(ChecksTest, SendQueueLeavesTheClientIdToTheWorker) {
    PASSTHRU_MSG msgs[1] = {};
    EXPECT_EQ(RP1210_SendQueue(10, 1, msgs), 148);
    EXPECT_EQ(LastText(), "Client ID is Disconnected") << "recorded by the worker's check";
    auto lines = LogLines();
    EXPECT_TRUE(testenv::Contains(lines, " RP1210_SendQueue 10, 1, "));
    EXPECT_TRUE(testenv::Contains(lines, "   Send Queue return 148"));
    EXPECT_EQ(RP1210_SendQueue(40, 1, msgs), 129);
    EXPECT_EQ(LastText(), "Invalid Client ID, Range 10 to 25");
}

}  // namespace
