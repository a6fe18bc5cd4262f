// The transport frame codec, byte by byte.
#include <gtest/gtest.h>

#include "driver/j1939/tp_frames.h"
#include "support/fake_passthru.h"

namespace {

using Bytes = std::vector<uint8_t>;
const Pgn3 kPgn = {0xCA, 0xFE, 0x00};  // PGN 0x00FECA, least significant byte first

Bytes Of(const TpData& d) { return Bytes(d.begin(), d.end()); }

TEST(TpFrames, ControlFramesByteByByte) {
    EXPECT_EQ(Of(BuildRts(20, 16, kPgn)), (Bytes{
                                              0x10,              // RTS control byte
                                              0x14, 0x00,        // size 20, least significant first
                                              0x03,              // 3 packets
                                              0x10,              // at most 16 packets per CTS
                                              0xCA, 0xFE, 0x00,  // PGN
                                          }));
    EXPECT_EQ(Of(BuildCts(3, 1, kPgn)), (Bytes{
                                            0x11,              // CTS control byte
                                            0x03,              // 3 packets granted
                                            0x01,              // from packet 1
                                            0xFF, 0xFF,        // reserved
                                            0xCA, 0xFE, 0x00,  // PGN
                                        }));
    EXPECT_EQ(Of(BuildEndOfMsgAck(1785, kPgn)), (Bytes{
                                                    0x13,              // EndOfMsgAck control byte
                                                    0xF9, 0x06,        // size 1785
                                                    0xFF,              // 255 packets
                                                    0xFF,              // reserved
                                                    0xCA, 0xFE, 0x00,  // PGN
                                                }));
    EXPECT_EQ(Of(BuildBam(9, kPgn)), (Bytes{
                                         0x20,              // BAM control byte
                                         0x09, 0x00,        // size 9
                                         0x02,              // 2 packets
                                         0xFF,              // reserved
                                         0xCA, 0xFE, 0x00,  // PGN
                                     }));
    EXPECT_EQ(Of(BuildAbort(J1939_ABORT_TIMEOUT, kPgn)), (Bytes{
                                                             0xFF,              // Abort control byte
                                                             0x03,              // reason: time-out
                                                             0xFF, 0xFF, 0xFF,  // reserved
                                                             0xCA, 0xFE, 0x00,  // PGN
                                                         }));
}

TEST(TpFrames, DataPacketsArePaddedAfterTheLastByte) {
    Bytes message = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    EXPECT_EQ(Of(BuildDataPacket(1, message.data(), 9)), (Bytes{1, 1, 2, 3, 4, 5, 6, 7}));
    EXPECT_EQ(Of(BuildDataPacket(2, message.data(), 9)), (Bytes{
                                                             2,                             // sequence number
                                                             8, 9,                          // the last 2 bytes
                                                             0xFF, 0xFF, 0xFF, 0xFF, 0xFF,  // 5 bytes of padding
                                                         }));
    // A packet past the message never reads past it: all padding.
    EXPECT_EQ(Of(BuildDataPacket(3, message.data(), 9)), (Bytes{3, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
}

TEST(TpFrames, MessageCarriesPriority7TheSenderTagAndThe29BitFlag) {
    PASSTHRU_MSG msg;
    BuildTpMessage(msg, CAN, 5, J1939_PF_TP_CM, 0x17, 0x80, BuildRts(20, 16, kPgn));
    EXPECT_EQ(msg.ProtocolID, static_cast<uint32_t>(CAN));
    EXPECT_EQ(msg.TxFlags, static_cast<uint32_t>(CAN_29BIT_ID | 0x5000));
    EXPECT_EQ(msg.DataSize, 12u);
    EXPECT_EQ(fake::DataOf(msg), (Bytes{
                                     0x1C,  // priority 7, data page 0
                                     0xEC,  // PF: TP.CM
                                     0x17,  // destination 23
                                     0x80,  // source 128
                                     0x10,
                                     0x14,
                                     0x00,
                                     0x03,
                                     0x10,
                                     0xCA,
                                     0xFE,
                                     0x00,
                                 }));
}

// The PGN a TP.CM carries: PDU1 formats (below 0xF0) leave out the PDU
// specific byte, a destination; PDU2 formats from 0xF0 keep it.
TEST(TpFrames, TheTransportPgnKeepsThePduSpecificByteFromPfF0) {
    struct Case {
        uint8_t pgn[3];
        Pgn3 expected;
    } cases[] = {
        {{0x25, 0xEF, 0x00}, {0x00, 0xEF, 0x00}},  // PDU1: 0x25 is the destination
        {{0x04, 0xF0, 0x00}, {0x04, 0xF0, 0x00}},  // PDU2: group extension 0x04
        {{0xCA, 0xFE, 0x01}, {0xCA, 0xFE, 0x01}},  // data page 1
        {{0xCA, 0xFE, 0x03}, {0xCA, 0xFE, 0x01}},  // only the data page bit of the third byte
    };
    for (const Case& c : cases) EXPECT_EQ(TransportPgn(c.pgn), c.expected) << int(c.pgn[1]);
}

TEST(TpFrames, ReadingNeedsEightDataBytes) {
    PASSTHRU_MSG msg = fake::MakeMessage(CAN, 0x3000, {0x1C, 0xEB, 0xFF, 0x22, 1, 2, 3, 4, 5, 6, 7, 8});
    msg.RxStatus = TX_MSG_TYPE;
    msg.Timestamp = 77;
    TpFrame frame;
    msg.ExtraDataIndex = 11;
    EXPECT_FALSE(ReadTpFrame(msg, frame));
    msg.ExtraDataIndex = 12;
    ASSERT_TRUE(ReadTpFrame(msg, frame));
    EXPECT_EQ(frame.Priority, 7);
    EXPECT_EQ(frame.Pf, 0xEB);
    EXPECT_EQ(frame.Ps, 0xFF);
    EXPECT_EQ(frame.Sa, 0x22);
    EXPECT_EQ(frame.Data[0], 1);
    EXPECT_TRUE(frame.Loopback);
    EXPECT_EQ(frame.SenderClient, 3);
    EXPECT_EQ(frame.Timestamp, 77u);
}

}  // namespace
