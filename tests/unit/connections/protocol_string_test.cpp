// The protocol table of connect: kind, J2534 protocol, baud rate and flags
// from the protocol string, and the baud-rate codes of the baud commands.
#include <gtest/gtest.h>

#include <string>

#include "connection_fixture.h"
#include "driver/connections/protocol_string.h"

namespace {

using conntest::LogCapture;

// Runs protocol strings through ReadProtocolText and compares the settings it fills in with a
// table of expected values. Further tests cover the strings it refuses, with return code 136 and a
// last-error text, the lines it logs and the length it reads. The baud-code lookups of the
// commands are checked separately, since they take a number and no string. No fake library or
// client is needed; the shared state is the last error and the log, which the tests clear or
// capture before they look.
struct ProtocolCase {
    const char* text;
    int32_t kind;
    uint32_t protocolId;
    uint32_t baud;
    uint32_t flags;
};

TEST(ProtocolText, EachFormGivesItsKindProtocolBaudAndFlags) {
    const ProtocolCase cases[] = {
        // The protocols with their defaults.
        {"J1939", KIND_J1939, CAN, 250000, 0x100},
        {"J1708", KIND_J1708, J1708_PS, 9600, 0x200},
        {"CAN", KIND_CAN, CAN, 250000, 0x100},
        {"IESCAN", KIND_CAN, CAN, 500000, 0x800},
        {"J2284", KIND_CAN, CAN, 500000, 0},
        {"ISO15765", KIND_ISO15765, ISO15765, 250000, 0x100},
        {"J1850_104K", KIND_J1850_104K, J1850VPW, 10400, 0},
        {"J1850_416K", KIND_J1850_416K, J1850PWM, 41666, 0},
        {"CEC1", KIND_CEC1, CEC1_PROTOCOL_ID, 125, 0},
        {"ALDL", KIND_ALDL, GM_UART_PS, 9600, 0},
        {"ISO9141", KIND_ISO9141, ISO9141_PS, 10400, 0x1200},
        {"KWP2000", KIND_KWP2000, ISO14230_PS, 10400, 0x1200},
        // Second channel forms.
        {"CAN_2", KIND_CAN_2, CAN_PS, 250000, 0x100},
        {"CAN:Channel=2", KIND_CAN_2, CAN_PS, 250000, 0x100},
        {"IESCAN;Channel=2", KIND_CAN_2, CAN_PS, 250000, 0x100},
        {"ISO15765_2", KIND_ISO15765_2, ISO15765_PS, 250000, 0x100},
        {"ISO15765;Channel=2", KIND_ISO15765_2, ISO15765_PS, 250000, 0x100},
        {"J1939_2", KIND_J1939_2, CAN_PS, 250000, 0x100},
        {"J1939;Channel=2", KIND_J1939_2, CAN_PS, 250000, 0x100},
        {"J1939;Channel=1", KIND_J1939, CAN, 250000, 0x100},
        // Baud rates.
        {"J1939:Baud=500", KIND_J1939, CAN, 500000, 0x100},
        {"j1939:baud=250", KIND_J1939, CAN, 250000, 0x100},
        {"CAN:Baud=1000", KIND_CAN, CAN, 1000000, 0x100},
        {"CAN:Baud=125000", KIND_CAN, CAN, 125000, 0x100},
        {"J1708:Baud=19200", KIND_J1708, J1708_PS, 19200, 0x200},
        {"J1850_104K:Baud=10.4", KIND_J1850_104K, J1850VPW, 10400, 0},
        {"J1850_416K:Baud=41.6", KIND_J1850_416K, J1850PWM, 41600, 0},
        {"J1939:Baud=Auto", KIND_J1939, CAN, 250000, 0x100},
        {"J1939:Baud=0", KIND_J1939, CAN, 250000, 0x100},
        {"CEC1:Baud=125", KIND_CEC1, CEC1_PROTOCOL_ID, 125, 0},
        {"CEC1:Baud=50", KIND_CEC1, CEC1_PROTOCOL_ID, 50, 0},  // 50000 counted in kbit/s
        {"CEC1:Baud=125000", KIND_CEC1, CEC1_PROTOCOL_ID, 125, 0},
        {"CEC1:Baud=10000", KIND_CEC1, CEC1_PROTOCOL_ID, 10000, 0},
        // ID sizes, by form.
        {"CAN;IDSIZE=11", KIND_CAN, CAN, 250000, 0},
        {"CAN;IDSIZE=29", KIND_CAN, CAN, 250000, 0x100},
        {"CAN;IDSIZE=BOTH", KIND_CAN, CAN, 250000, 0x800},
        {"CAN;IDSIZE=12", KIND_CAN, CAN, 250000, 0x100},
        {"ISO15765:IdSize=11", KIND_ISO15765, ISO15765, 250000, 0},
        {"IESCAN;IDSIZE=29", KIND_CAN, CAN, 500000, 0x100},
        {"IESCAN;IDSIZE=11", KIND_CAN, CAN, 500000, 0},
        {"IESCAN;IDSIZE=B", KIND_CAN, CAN, 500000, 0x800},
        {"J2284;IDSIZE=11", KIND_CAN, CAN, 500000, 0},
        {"J2284;IDSIZE=29", KIND_CAN, CAN, 500000, 0x100},
        {"J2284;IDSIZE=B", KIND_CAN, CAN, 500000, 0x800},
        {"J1939;IDSIZE=11", KIND_J1939, CAN, 250000, 0x100},  // not read for J1939
        {"CAN_2;IDSIZE=11", KIND_CAN_2, CAN_PS, 250000, 0},
        // The rate is the value of BAUD= alone.
        {"J1939:Baud=500, TCPIPaddress=10.4.0.1", KIND_J1939, CAN, 500000, 0x100},
        {"J1939:Baud=500;TCPIPaddress=10.41.6.1", KIND_J1939, CAN, 500000, 0x100},
        {"J1939:TCPIPaddress=10.4.0.1,Baud=250", KIND_J1939, CAN, 250000, 0x100},
        {"J1850_416K:Name=AB 10.4,Baud=Auto", KIND_J1850_416K, J1850PWM, 41666, 0},
        {"J1850_416K:Baud=41.6;Channel=1", KIND_J1850_416K, J1850PWM, 41600, 0},
        {"ISO15765:Baud=500,Channel=2", KIND_ISO15765_2, ISO15765_PS, 500000, 0x100},
        {"J1939:Baud=500;Channel=2", KIND_J1939_2, CAN_PS, 500000, 0x100},
        // Adapter-selection values name an adapter, not a protocol or a rate.
        {"J1939:Name=CANBUS1", KIND_J1939, CAN, 250000, 0x100},
        {"J1939;Name=ISO15765 box;Baud=500", KIND_J1939, CAN, 500000, 0x100},
        {"J1708,SerialNumber=CAN123", KIND_J1708, J1708_PS, 9600, 0x200},
        {"KWP2000:SerialNumber=J1939-7;Baud=9600", KIND_KWP2000, ISO14230_PS, 9600, 0x1200},
        {"J1939:Name=X BAUD=1000", KIND_J1939, CAN, 250000, 0x100},
        {"J1939:SerialNumber=CHANNEL=2", KIND_J1939, CAN, 250000, 0x100},
        {"CAN:Name=IDSIZE=11,Baud=500", KIND_CAN, CAN, 500000, 0x100},
        {"J1939:TCPIPaddress=10.1.2.3;BAUD=250", KIND_J1939, CAN, 250000, 0x100},
        {"ISO9141:Baud=10.4;Name=AB", KIND_ISO9141, ISO9141_PS, 10400, 0x1200},
    };
    for (const ProtocolCase& c : cases) {
        SCOPED_TRACE(c.text);
        ProtocolSettings settings{};
        ASSERT_EQ(ReadProtocolText(c.text, &settings), 0);
        EXPECT_EQ(settings.Kind, c.kind);
        EXPECT_EQ(settings.ProtocolID, c.protocolId);
        EXPECT_EQ(settings.BaudRate, c.baud);
        EXPECT_EQ(settings.ConnectFlags, c.flags);
    }
}

TEST(ProtocolText, UnknownProtocolsAndImpossibleBaudRatesAreRefused) {
    struct Case {
        const char* text;
        const char* error;
    };
    // Both kinds of refusal return 136, so the error text is what tells them apart. A known
    // protocol with a negative rate, or with one too large for 32 bits such as 99999999999, is
    // reported as a baud-rate error.
    const Case cases[] = {
        {"", "Invalid Protocol String in Connect"},
        {"J1587", "Invalid Protocol String in Connect"},
        {"J19 39", "Invalid Protocol String in Connect"},
        {"J1939:Baud=-250", "Invalid Baud Rate in Connect"},
        {"CAN:Baud=99999999999", "Invalid Baud Rate in Connect"},
        // A protocol named only inside an adapter's name is no protocol.
        {"Name=J1939", "Invalid Protocol String in Connect"},
        {"TCPIPaddress=10.1.2.3;SerialNumber=CAN", "Invalid Protocol String in Connect"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Several rows expect the same text, so without this a row that recorded nothing would
        // pass on its predecessor's error.
        ClearLastError();
        ProtocolSettings settings{};
        EXPECT_EQ(ReadProtocolText(c.text, &settings), 136);
        EXPECT_EQ(std::string(ReadLastError().text), c.error);
    }
}

TEST(ProtocolText, LogsTheUpperCasedTextAndTheProtocolFound) {
    LogCapture log;
    ProtocolSettings settings{};
    // Lower-case input, still found as IESCAN and logged in capitals.
    ASSERT_EQ(ReadProtocolText("iescan:baud=500", &settings), 0);
    ASSERT_EQ(ReadProtocolText("ISO15765_2", &settings), 0);
    ASSERT_EQ(ReadProtocolText("J1939", &settings), 0);
    EXPECT_NE(log.IndexOf("   Protocol String IESCAN:BAUD=500"), -1);
    EXPECT_NE(log.IndexOf("   Found IESCAN"), -1);
    EXPECT_NE(log.IndexOf("   Found ISO15765_2"), -1);
    // Three strings were read into one capture, but they leave two such lines.
    EXPECT_EQ(log.Count("   Found"), 2);  // J1939 has no line of its own
}

TEST(ProtocolText, OnlyTheFirst255CharactersAreRead) {
    ProtocolSettings settings{};
    // 250 spaces and five letters make exactly 255 characters, so the name just fits. Leading
    // spaces do not prevent a match.
    std::string padded = std::string(250, ' ') + "J1939";  // J1939 is cut to "J1939"
    EXPECT_EQ(ReadProtocolText(padded.c_str(), &settings), 0);
    // Here the first 255 characters are all spaces, and the name begins just past the limit, so no
    // protocol is found.
    std::string beyond = std::string(255, ' ') + "J1939";
    EXPECT_EQ(ReadProtocolText(beyond.c_str(), &settings), 136);
}

TEST(BaudCodes, CommandCodesMapToRates) {
    EXPECT_EQ(CanBaudOfCode(4), 125000u);
    EXPECT_EQ(CanBaudOfCode(5), 250000u);
    EXPECT_EQ(CanBaudOfCode(6), 500000u);
    EXPECT_EQ(CanBaudOfCode(7), 1000000u);
    // Codes 3 and 8 lie just outside the range 4 to 7. A result of 0 means that the code has no
    // rate, so a caller must test for it before using the value.
    EXPECT_EQ(CanBaudOfCode(3), 0u);
    EXPECT_EQ(CanBaudOfCode(8), 0u);
    // J1708 codes start at 0, unlike the CAN codes, so code 4 is 125000 there but unknown here.
    EXPECT_EQ(J1708BaudOfCode(0), 9600u);
    EXPECT_EQ(J1708BaudOfCode(1), 19200u);
    EXPECT_EQ(J1708BaudOfCode(2), 38400u);
    EXPECT_EQ(J1708BaudOfCode(3), 57600u);
    EXPECT_EQ(J1708BaudOfCode(4), 0u);
}

}  // namespace
