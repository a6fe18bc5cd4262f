// The command dispatch: every refusal of a bad size or a wrong protocol kind
// with its code and text, the numbers the driver does not know, and the
// client id check.
#include <string>
#include <vector>

#include "command_fixture.h"
#include "quarlex_rp1210.h"

namespace {

using cmdtest::Bytes;
using cmdtest::CommandBuffer;
using cmdtest::CommandTest;

struct Refusal {
    const char* Protocol;
    int16_t Number;
    Bytes Content;
    int16_t Size;
    int16_t Code;
    const char* Text;
};

std::ostream& operator<<(std::ostream& out, const Refusal& r) {
    return out << r.Protocol << " command " << r.Number << " size " << r.Size;
}

const Bytes kTen(10, 0);

const Refusal kRefusals[] = {
    {"J1708", RP1210_Set_Message_Filtering_For_J1939, Bytes(7, 0), 7, ERR_INVALID_COMMAND, "Client NOT J1939"},
    {"J1939", RP1210_Set_Message_Filtering_For_J1939, Bytes(6, 0), 6, ERR_INVALID_COMMAND,
     "nBufferSize < sizeof(RP1210J1939FILTER)"},
    {"J1939",
     RP1210_Set_Message_Filtering_For_J1939,
     {},
     -7,
     ERR_INVALID_COMMAND,
     "nBufferSize < sizeof(RP1210J1939FILTER)"},
    {"J1939", RP1210_Set_Message_Filtering_For_CAN, Bytes(9, 0), 9, ERR_INVALID_COMMAND, "Client NOT a CAN Protocol"},
    {"CAN", RP1210_Set_Message_Filtering_For_CAN, Bytes(8, 0), 8, ERR_INVALID_COMMAND,
     "nBufferSize < sizeof(RP1210CANFILTER)"},
    {"J1939", RP1210_Set_Message_Filtering_For_J1708, {0x80}, 1, ERR_INVALID_COMMAND, "Client NOT J1708"},
    {"J1708",
     RP1210_Set_Message_Filtering_For_J1708,
     {},
     0,
     ERR_INVALID_COMMAND,
     "nBufferSize < sizeof(RP1210J1708FILTER)"},
    {"J1939", RP1210_Set_Message_Filtering_For_J1850, Bytes(6, 0), 6, ERR_INVALID_COMMAND, "Client NOT J1850"},
    {"J1850_104K", RP1210_Set_Message_Filtering_For_J1850, Bytes(5, 0), 5, ERR_INVALID_COMMAND,
     "nBufferSize < sizeof(RP1210J1850FILTER)"},
    {"CAN", RP1210_Set_Message_Filtering_For_ISO15765, Bytes(11, 0), 11, ERR_INVALID_COMMAND, "Client NOT ISO15765"},
    {"ISO15765", RP1210_Set_Message_Filtering_For_ISO15765, Bytes(10, 0), 10, ERR_INVALID_COMMAND,
     "nBufferSize < sizeof(RP1210ISO15765FILTER)"},
    {"J1708", RP1210_Set_J1708_Mode, {}, 0, ERR_INVALID_COMMAND, "nBufferSize == 0"},
    {"J1708", RP1210_Set_J1708_Mode, {}, -3, ERR_INVALID_COMMAND, "nBufferSize < 1"},
    {"J1939", RP1210_Set_J1708_Mode, {0}, 1, ERR_INVALID_CLIENT_ID, "Client NOT correct Protocol"},
    {"J1708", RP1210_Set_ISO9141KWP2000_Mode, {0}, 1, ERR_INVALID_CLIENT_ID, "Client NOT correct Protocol"},
    {"J1939", RP1210_Echo_Transmitted_Messages, {}, 0, ERR_INVALID_COMMAND, "nBufferSize == 0"},
    {"J1939", RP1210_Echo_Transmitted_Messages, {}, -1, ERR_INVALID_COMMAND, "nBufferSize < 1"},
    {"J1939", RP1210_Set_Message_Receive, {}, 0, ERR_INVALID_COMMAND, "nBufferSize < 1"},
    {"J1939", RP1210_Set_Message_Receive, {2}, 1, ERR_INVALID_COMMAND, "chCleintCommand incorrect"},
    {"J1939", RP1210_Protect_J1939_Address, Bytes(9, 0), 9, ERR_INVALID_COMMAND, "nBufferSize != 10"},
    {"J1708", RP1210_Protect_J1939_Address, kTen, 10, ERR_INVALID_CLIENT_ID, "Client NOT J1939"},
    {"J1939", RP1210_Set_Broadcast_For_J1939, {}, 0, ERR_INVALID_COMMAND, "nBufferSize < 1"},
    {"J1939", RP1210_Set_Broadcast_For_J1708, {5}, 1, ERR_INVALID_CLIENT_ID, "Client NOT correct Protocol"},
    {"J1939", RP1210_Set_Broadcast_For_J1939, {6}, 1, ERR_INVALID_COMMAND, "Broadcast command unknown 6"},
    {"J1939", RP1210_Set_Broadcast_For_J1939, {0xFF}, 1, ERR_INVALID_COMMAND, "Broadcast command unknown -1"},
    {"CAN", RP1210_Set_J1939_Filter_Type, {0}, 1, ERR_INVALID_CLIENT_ID, "Client NOT correct Protocol"},
    {"J1939", RP1210_Set_J1939_Filter_Type, {}, 0, ERR_INVALID_COMMAND, "nBufferSize < 1"},
    {"J1939", RP1210_Set_J1939_Filter_Type, {2}, 1, ERR_INVALID_COMMAND, "chCleintCommand incorrect"},
    {"J1939", RP1210_Set_J1939_Interpacket_Time, Bytes(3, 0), 3, ERR_INVALID_COMMAND, "nBufferSize != 4"},
    {"CAN", RP1210_Set_J1939_Interpacket_Time, Bytes(4, 0), 4, ERR_INVALID_CLIENT_ID, "Client NOT correct Protocol"},
    {"J1939", RP1210_Set_J1939_Interpacket_Time, Bytes(4, 0), 4, ERR_COMMAND_NOT_SUPPORTED, "Not Supported"},
    {"J1939", RP1210_SetMaxErrorMsgSize, Bytes(3, 0), 3, ERR_INVALID_COMMAND, "nBufferSize != 2"},
    {"J1939", RP1210_Release_J1939_Address, Bytes(2, 0), 2, ERR_INVALID_COMMAND, "nBufferSize != 1"},
    {"CAN", RP1210_Release_J1939_Address, {0}, 1, ERR_INVALID_CLIENT_ID, "Client NOT J1939"},
    {"J1939", RP1210_Set_ISO15765_Flow_Control, Bytes(15, 0), 15, ERR_INVALID_COMMAND, "Client NOT ISO15765"},
    {"ISO15765", RP1210_Set_ISO15765_Flow_Control, Bytes(14, 0), 14, ERR_INVALID_COMMAND,
     "nBufferSize < sizeof(RP1210ISO15765FCFILTER)"},
    {"J1939", RP1210_Clear_ISO15765_Flow_Control, {}, 0, ERR_INVALID_CLIENT_ID, "Client NOT ISO15765"},
    {"J1939", RP1210_Set_J1939_Baud, Bytes(3, 0), 3, ERR_INVALID_COMMAND, "nBufferSize != 2"},
    {"CAN", RP1210_Set_J1939_Baud, {0, 5}, 2, ERR_INVALID_CLIENT_ID, "Client NOT J1939"},
    {"J1939", RP1210_Set_J1939_Baud, {0, 8}, 2, ERR_INVALID_COMMAND, "fpchClientCommand[1] incorrect"},
    {"J1939", RP1210_Set_J1939_Baud, {0, 3}, 2, ERR_INVALID_COMMAND, "fpchClientCommand[1] incorrect"},
    {"J1939", RP1210_Set_ISO15765_Baud, {0, 5}, 2, ERR_INVALID_CLIENT_ID, "Client NOT ISO15765"},
    {"ISO15765", RP1210_Set_ISO15765_Baud, {0}, 1, ERR_INVALID_COMMAND, "nBufferSize != 2"},
    {"J1939", RP1210_Set_CAN_Baud, {0, 5}, 2, ERR_INVALID_CLIENT_ID, "Client NOT CAN"},
    {"CAN", RP1210_Set_CAN_Baud, {0, 3}, 2, ERR_INVALID_COMMAND, "fpchClientCommand[1] incorrect"},
    {"J1939", RP1210_Set_J1708_Baud, {0, 0}, 2, ERR_INVALID_CLIENT_ID, "Client NOT J1708"},
    {"J1708", RP1210_Set_J1708_Baud, {1, 0}, 2, ERR_INVALID_COMMAND, "MSG First not supported"},
    {"J1708", RP1210_Set_J1708_Baud, {0, 4}, 2, ERR_INVALID_COMMAND, "fpchClientCommand[1] incorrect"},
    {"J1939", RP1210_Get_Protocol_Connection_Speed, Bytes(16, 0), 16, ERR_INVALID_COMMAND, "nBufferSize < 17"},
    {"J1939", RP1210_Get_Protocol_Connection_Speed, {}, -1, ERR_INVALID_COMMAND, "nBufferSize < 17"},
    {"J1939", RP1210_Set_BlockTimeout, {100}, 1, ERR_INVALID_COMMAND, "nBufferSize < 2"},
    {"J1939", RP1210_Generic_Driver_Command, {}, 0, ERR_COMMAND_NOT_SUPPORTED, "Generic Command Not supported"},
    {"J1939", RP1210_Get_Wireless_State, {}, 0, ERR_COMMAND_NOT_SUPPORTED, "Get Wireless State not supported"},
};

class RefusalTest : public CommandTest, public ::testing::WithParamInterface<Refusal> {};

TEST_P(RefusalTest, IsRefusedWithItsCodeAndText) {
    const Refusal& r = GetParam();
    ASSERT_EQ(Connect(1, r.Protocol), 10);
    const ClientRecord before = Client(10);
    Fake().ClearCalls();
    CommandBuffer buffer(r.Content, r.Size);
    EXPECT_EQ(Command(r.Number, 10, buffer), r.Code);
    EXPECT_EQ(LastErrorText(), r.Text);
    EXPECT_EQ(LastErrorCode(), r.Code);
    // A refused command leaves the client as it was and asks nothing of the adapter.
    EXPECT_EQ(Client(10).Traffic.RPCurrentFilterState, before.Traffic.RPCurrentFilterState);
    EXPECT_EQ(Client(10).Settings.BlockTimeout, before.Settings.BlockTimeout);
    EXPECT_EQ(Client(10).Settings.J1708ChecksumByDriver, before.Settings.J1708ChecksumByDriver);
    EXPECT_EQ(Client(10).Settings.EchoTxMessages, before.Settings.EchoTxMessages);
    EXPECT_EQ(Client(10).MaxErrorMessageSize, before.MaxErrorMessageSize);
    EXPECT_EQ(ConnectionOf(10).BaudRate, ConnectData[before.ConnectIndex].BaudRate);
    EXPECT_TRUE(Fake().Calls().empty()) << Fake().Calls()[0].function;
}

INSTANTIATE_TEST_SUITE_P(Commands, RefusalTest, ::testing::ValuesIn(kRefusals));

TEST_F(CommandTest, NumbersOutsideTheTableAreInvalidCommands) {
    ASSERT_EQ(Connect(1, "J1939"), 10);
    for (int16_t number : {1, 2, 6, 10, 11, 12, 13, 36, 40, 43, 44, 49, 214, 216, 304, 306, -1, -32768, 32767}) {
        EXPECT_EQ(CommandWithoutBuffer(number, 10), ERR_INVALID_COMMAND) << number;
        EXPECT_EQ(LastErrorText(), "Invalid Command " + std::to_string(number));
    }
}

TEST_F(CommandTest, TheClientIdIsCheckedFirst) {
    ASSERT_EQ(Connect(1, "J1939"), 10);
    EXPECT_EQ(CommandWithoutBuffer(RP1210_Set_All_Filters_States_to_Pass, 9), ERR_INVALID_CLIENT_ID);
    EXPECT_EQ(CommandWithoutBuffer(RP1210_Set_All_Filters_States_to_Pass, 26), ERR_INVALID_CLIENT_ID);
    EXPECT_EQ(CommandWithoutBuffer(1, 11), ERR_CLIENT_DISCONNECTED);
}

TEST_F(CommandTest, TheProtocolCheckWritesItsLineAlsoWhenItFails) {
    ASSERT_EQ(Connect(1, "CAN"), 10);
    conntest::LogCapture log;
    EXPECT_EQ(Command(RP1210_Set_J1939_Filter_Type, 10, Bytes{0}), ERR_INVALID_CLIENT_ID);
    EXPECT_LT(log.IndexOf("   Set Filter Type"), log.IndexOf("   Client J1939"));
    EXPECT_NE(log.IndexOf("   Set Filter Type"), -1);
}

}  // namespace
