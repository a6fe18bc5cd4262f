// PassThruWriteMsgs results mapped to RP1210 codes, with the library's text.
#include "transmit_fixture.h"

namespace txtest {
namespace {

struct WriteCase {
    int32_t j2534;
    int16_t code;
    bool libraryText;  // the last error is the library's own text
};

const WriteCase kWriteCases[] = {
    {STATUS_NOERROR, 0, false},
    {ERR_NOT_SUPPORTED, ERR_MESSAGE_NOT_SENT, true},
    {ERR_INVALID_CHANNEL_ID, ERR_MESSAGE_NOT_SENT, true},
    {ERR_NULL_PARAMETER, ERR_MESSAGE_NOT_SENT, true},
    {ERR_FAILED, ERR_MESSAGE_NOT_SENT, true},
    {ERR_TIMEOUT, ERR_MESSAGE_NOT_SENT, true},
    {ERR_INVALID_MSG, ERR_MESSAGE_NOT_SENT, true},
    {ERR_MSG_PROTOCOL_ID, ERR_MESSAGE_NOT_SENT, true},
    {ERR_NO_FLOW_CONTROL, ERR_MESSAGE_NOT_SENT, true},
    {ERR_DEVICE_NOT_CONNECTED, ERR_HARDWARE_NOT_RESPONDING, true},
    {ERR_INVALID_DEVICE_ID, ERR_HARDWARE_NOT_RESPONDING, true},
    {ERR_BUFFER_FULL, ERR_TX_QUEUE_FULL, true},
    {ERR_INVALID_PROTOCOL_ID, ERR_HARDWARE_NOT_RESPONDING, false},
    {ERR_BUFFER_OVERFLOW, ERR_HARDWARE_NOT_RESPONDING, false},
    {255, ERR_HARDWARE_NOT_RESPONDING, false},  // a stub's answer
};

TEST_F(TransmitTest, WriteResultsMapToRP1210Codes) {
    fake::Fake().lastErrorText = "adapter says no";
    for (const WriteCase& c : kWriteCases) {
        SCOPED_TRACE(c.j2534);
        LogCapture log;
        SET_ERROR(1, "earlier");
        fake::Fake().ClearCalls();

        EXPECT_EQ(MapWriteResult(c.j2534), c.code);

        EXPECT_TRUE(log.HasLine("PassThruWriteMsgs returned " + std::to_string(c.j2534)));
        EXPECT_EQ(fake::Fake().CountOf("PassThruGetLastError"), c.libraryText ? 1 : 0);
        if (c.libraryText) {
            EXPECT_EQ(LastErrorCode(), c.code);
            EXPECT_EQ(LastErrorText(), "adapter says no");
        } else {
            EXPECT_EQ(LastErrorText(), "earlier") << "the last error is not updated";
        }
    }
}

}  // namespace
}  // namespace txtest
