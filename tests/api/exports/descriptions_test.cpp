// Error descriptions and versions, answered on the caller's thread.
#include "driver_fixture.h"

#include <string>

#include "driver/diag/errors.h"

namespace {

class DescriptionsTest : public DriverTest {
  protected:
    void SetUp() override {
        DriverTest::SetUp();
        Attach(LoggingIni(1));
        ClearLastError();
    }
};

TEST_F(DescriptionsTest, TableTextsAndCodesWithoutEntry) {
    struct Case {
        int16_t code;
        int16_t result;
        const char* text;
    };
    const Case cases[] = {
        {0, 0, "Successful, No Error"},
        {203, 0, "undefined error"},
        {141, 0, "Message to long"},
        {163, 154, ""},
        {201, 154, ""},
        {231, 154, ""},
        {440, 154, ""},
        {459, 154, ""},
        {127, 154, ""},
        {600, 154, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        char description[80] = "stale";
        EXPECT_EQ(RP1210_GetErrorMsg(c.code, description), c.result);
        EXPECT_STREQ(description, c.text);
    }
}

// After a failed hand-off has recorded 142 with its text.
TEST_F(DescriptionsTest, LastErrorDetailForTheRecordedCode) {
    char description[256];
    ASSERT_EQ(RP1210_GetErrorMsg(0, description), 0);
    RETURN_ERROR(142, "SendMessage: Timeout waiting for Thread");

    EXPECT_EQ(RP1210_GetErrorMsg(142, description), 0);
    EXPECT_STREQ(description, "Hardware not responding, SendMessage: Timeout waiting for Thread");

    int sub = 0;
    EXPECT_EQ(RP1210_GetLastErrorMsg(142, &sub, description, 10), 0);
    EXPECT_STREQ(description, "142: SendMessage: Timeout waiting for Thread");
    EXPECT_EQ(sub, 44);

    EXPECT_EQ(RP1210_GetLastErrorMsg(143, &sub, description, 10), 0);
    EXPECT_STREQ(description, "Command not supported");
    EXPECT_EQ(sub, -1);

    EXPECT_EQ(RP1210_GetLastErrorMsg(600, &sub, description, 10), 154);
    EXPECT_STREQ(description, "err_code 600 not found");

    EXPECT_EQ(ReadLastError().code, 142) << "asking for descriptions keeps the record";
    EXPECT_STREQ(ReadLastError().text, "SendMessage: Timeout waiting for Thread");
}

TEST_F(DescriptionsTest, DescriptionsAreCutToTheirBuffers) {
    char description[256];
    std::string detail(200, 'd');
    RETURN_ERROR(144, "%s", detail.c_str());
    EXPECT_EQ(RP1210_GetErrorMsg(144, description), 0);
    EXPECT_EQ(std::string(description), ("Invalid command, " + detail).substr(0, 79));

    int sub = 0;
    RETURN_ERROR(144, "%s", detail.c_str());
    EXPECT_EQ(RP1210_GetLastErrorMsg(144, &sub, description, 99), 0) << "an invalid client still gets an answer";
    EXPECT_EQ(std::string(description), ("144: " + detail).substr(0, 79));
    EXPECT_EQ(sub, 79);
}

TEST_F(DescriptionsTest, NullArgumentsOfGetLastErrorMsg) {
    char description[80];
    int sub = 0;
    EXPECT_EQ(RP1210_GetLastErrorMsg(142, &sub, nullptr, 10), 208);
    EXPECT_STREQ(ReadLastError().text, "Pointer fpchDescription is NULL");
    EXPECT_EQ(RP1210_GetLastErrorMsg(142, nullptr, description, 10), 208);
    EXPECT_STREQ(ReadLastError().text, "Pointer psub_error_code is NULL");
}

TEST_F(DescriptionsTest, Versions) {
    RP1210_ReadVersion(nullptr, nullptr, nullptr, nullptr);
    EXPECT_TRUE(testenv::Contains(LogLines(), "4.3.0.0 Date:08/18/15")) << "ReadVersion starts the driver";

    char v[4] = {};
    RP1210_ReadVersion(&v[0], &v[1], &v[2], &v[3]);
    EXPECT_EQ(std::string(v, 4), "4320");

    char api[32], dll[32], fw[32];
    EXPECT_EQ(RP1210_ReadDetailedVersion(10, api, dll, fw), 129) << "no adapter open yet";
    EXPECT_STREQ(api, "RP1210C, Ver 2.0");
    EXPECT_STREQ(dll, "4.3.0.0");
    EXPECT_STREQ(fw, "");
    EXPECT_EQ(ReadLastError().code, 0) << "nothing recorded";
}

}  // namespace
