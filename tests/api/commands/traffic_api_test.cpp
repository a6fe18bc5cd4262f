// Commands seen through the traffic they steer, on QuarlexSim: a baud-rate
// change that takes the channel away from the devices still at the old
// rate, and ISO 15765 flow-control filters that let a multi-frame response
// of the simulator's responder node arrive reassembled.
#include "commands_api_fixture.h"

namespace {

using cmdapi::Bytes;
using cmdapi::CommandsApiTest;

class TrafficApiTest : public CommandsApiTest {
  protected:
    static void Send(int16_t clientId, Bytes message) {
        ASSERT_EQ(RP1210_SendMessage(clientId, reinterpret_cast<char*>(message.data()),
                                     static_cast<int16_t>(message.size()), 0, 0),
                  0)
            << LastText();
    }
    // The next message of the client, blocking.
    static Bytes Read(int16_t clientId) {
        char buffer[512];
        int16_t n = RP1210_ReadMessage(clientId, buffer, sizeof buffer, 1);
        EXPECT_GT(n, 0) << LastText();
        return n > 0 ? Bytes(buffer, buffer + n) : Bytes{};
    }
};

// A J1939 message of PGN 0xFEF1 (F1 FE 00), priority 6, from 0x25 to all,
// with one data byte.
Bytes J1939Message(uint8_t data) { return {0xF1, 0xFE, 0x00, 0x06, 0x25, 0xFF, data}; }

TEST_F(TrafficApiTest, AfterABaudRateChangeFramesAtTheOldRateNoLongerArrive) {
    ASSERT_EQ(Connect(1, "J1939:Baud=250"), 10) << LastText();
    ASSERT_EQ(Connect(9, "J1939:Baud=250"), 11) << LastText();  // another adapter on the same bus
    ASSERT_EQ(RP1210_SendCommand(RP1210_Set_All_Filters_States_to_Pass, 10, nullptr, 0), 0) << LastText();

    Send(11, J1939Message(1));
    Bytes first = Read(10);
    ASSERT_FALSE(first.empty());
    EXPECT_EQ(first.back(), 1);

    ASSERT_EQ(Command(RP1210_Set_J1939_Baud, 10, {0, 6}), 0) << LastText();  // 500 kbit/s
    Send(11, J1939Message(2));                                               // still at 250 kbit/s
    ASSERT_EQ(Command(RP1210_Set_J1939_Baud, 11, {0, 6}), 0) << LastText();
    Send(11, J1939Message(3));
    // The frame sent at the old rate never reached client 10.
    Bytes next = Read(10);
    ASSERT_FALSE(next.empty());
    EXPECT_EQ(next.back(), 3);
    EXPECT_EQ(RP1210_ClientDisconnect(11), 0);
    EXPECT_EQ(RP1210_ClientDisconnect(10), 0);
}

TEST_F(TrafficApiTest, AFlowControlFilterLetsAMultiFrameResponseArriveReassembled) {
    const uint32_t testerId = 0x18DA10F1;     // the driver's requests
    const uint32_t responderId = 0x18DAF110;  // the node's responses
    ASSERT_EQ(sim.AddIsoTpResponder(QSIM_BUS_CAN1, testerId, responderId, CAN_29BIT_ID | ISO15765_FRAME_PAD), 0);
    ASSERT_EQ(Connect(1, "ISO15765"), 10) << LastText();
    ASSERT_EQ(RP1210_SendCommand(RP1210_Set_All_Filters_States_to_Pass, 10, nullptr, 0), 0) << LastText();
    const Bytes record = {1,                       // 29-bit identifiers, normal addressing
                          0x18, 0xDA, 0xF1, 0x10,  // incoming: the responder's identifier
                          0,                       // incoming extension byte
                          0x18, 0xDA, 0x10, 0xF1,  // outgoing: the identifier flow control goes to
                          0,                       // outgoing extension byte
                          0,                       // block size
                          0,                       // STmin
                          0,    0};
    ASSERT_EQ(Command(RP1210_Set_ISO15765_Flow_Control, 10, record), 0) << LastText();

    // Type 1 (29-bit, normal addressing), identifier, extension byte, 20 data bytes.
    Bytes request = {1, 0x18, 0xDA, 0x10, 0xF1, 0};
    for (uint8_t i = 0; i < 20; ++i) request.push_back(static_cast<uint8_t>(0x22 + i));
    Send(10, request);

    // Indications may come first; the response is the message with data.
    Bytes response;
    for (int i = 0; i < 8 && response.empty(); ++i) {
        Bytes m = Read(10);
        if (m.size() > 11 && m[4] == 0) response = m;
    }
    ASSERT_FALSE(response.empty());
    // time stamp, indication, type, identifier, extension byte, data
    EXPECT_EQ(response[5], 1);
    EXPECT_EQ(Bytes(response.begin() + 6, response.begin() + 10), (Bytes{0x18, 0xDA, 0xF1, 0x10}));
    Bytes expected(request.begin() + 6, request.end());
    expected[0] = static_cast<uint8_t>(expected[0] + 0x40);
    EXPECT_EQ(Bytes(response.begin() + 11, response.end()), expected);

    EXPECT_EQ(RP1210_SendCommand(RP1210_Clear_ISO15765_Flow_Control, 10, nullptr, 0), 0) << LastText();
    EXPECT_EQ(RP1210_ClientDisconnect(10), 0);
}

}  // namespace
