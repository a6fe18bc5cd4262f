// ISO 15765-2 on ISO15765 channels: segmentation with flow control in both
// directions, block size and STmin, the indications, padding, extended addressing
// and the mixed format.
#include "j2534/tests/sim_fixture.h"

namespace {

class IsoTpTest : public SimTest {
  protected:
    // A flow control filter: frames from rxId are received, flow control and
    // messages go to txId.
    int32_t AddFlow(uint32_t ch, uint32_t rxId, uint32_t txId, uint32_t flags = ISO15765_FRAME_PAD, int extAddr = -1) {
        Bytes mask = Can(0xFFFFFFFF), pattern = Can(rxId), flow = Can(txId);
        if (extAddr >= 0) {
            mask.push_back(0xFF);
            pattern.push_back(uint8_t(extAddr));
            flow.push_back(uint8_t(extAddr));
            flags |= ISO15765_ADDR_TYPE;
        }
        PASSTHRU_MSG m = Msg(ISO15765, mask, flags), p = Msg(ISO15765, pattern, flags), f = Msg(ISO15765, flow, flags);
        uint32_t id = 0;
        return api.StartMsgFilter(ch, FLOW_CONTROL_FILTER, &m, &p, &f, &id);
    }

    static Bytes Payload(size_t n) {
        Bytes b(n);
        for (size_t i = 0; i < n; ++i) b[i] = uint8_t(i + 1);
        return b;
    }
};

}  // namespace

TEST_F(IsoTpTest, TransmitHonoursTheFlowControlOfThePeer) {
    uint32_t ch = Connect(ISO15765);
    ASSERT_EQ(STATUS_NOERROR, SetConfig(ch, LOOPBACK, 1));
    ASSERT_EQ(STATUS_NOERROR, AddFlow(ch, 0x7E8, 0x7E0));
    const uint32_t flags = ISO15765_FRAME_PAD | (5u << TX_CLIENT_INDEX_SHIFT);
    Bytes message = Can(0x7E0, Payload(26));
    ASSERT_EQ(STATUS_NOERROR, Write(ch, Msg(ISO15765, message, flags)));
    QSIM_FRAME ff, cf1, cf2, cf3, none;
    ASSERT_TRUE(Take(QSIM_BUS_CAN1, &ff));
    EXPECT_EQ(Can(0x7E0, {0x10, 26, 1, 2, 3, 4, 5, 6}), DataOf(ff));
    Inject(QSIM_BUS_CAN1, Can(0x7E8, {0x30, 2, 5, 0, 0, 0, 0, 0}));  // BS 2, STmin 5 ms
    ASSERT_TRUE(Take(QSIM_BUS_CAN1, &none));                         // the injected flow control itself
    ASSERT_TRUE(Take(QSIM_BUS_CAN1, &cf1));
    ASSERT_TRUE(Take(QSIM_BUS_CAN1, &cf2));
    EXPECT_EQ(Can(0x7E0, {0x21, 7, 8, 9, 10, 11, 12, 13}), DataOf(cf1));
    EXPECT_EQ(Can(0x7E0, {0x22, 14, 15, 16, 17, 18, 19, 20}), DataOf(cf2));
    EXPECT_GE(cf2.Timestamp - cf1.Timestamp, 5000u);
    EXPECT_FALSE(Take(QSIM_BUS_CAN1, &none, 100));  // the block is over: waits for flow control
    EXPECT_TRUE(Read(ch).empty());
    Inject(QSIM_BUS_CAN1, Can(0x7E8, {0x30, 0, 0, 0, 0, 0, 0, 0}));
    ASSERT_TRUE(Take(QSIM_BUS_CAN1, &none));
    ASSERT_TRUE(Take(QSIM_BUS_CAN1, &cf3));
    EXPECT_EQ(Can(0x7E0, {0x23, 21, 22, 23, 24, 25, 26, 0}), DataOf(cf3));  // padded

    PASSTHRU_MSG done, echo;
    ASSERT_TRUE(ReadOne(ch, &done));
    EXPECT_EQ(uint32_t(TX_INDICATION), done.RxStatus);
    EXPECT_EQ(Can(0x7E0), DataOf(done));
    EXPECT_EQ(0u, done.ExtraDataIndex);
    EXPECT_EQ(flags, done.TxFlags);
    ASSERT_TRUE(ReadOne(ch, &echo));
    EXPECT_EQ(uint32_t(TX_MSG_TYPE), echo.RxStatus);
    EXPECT_EQ(message, DataOf(echo));
    EXPECT_EQ(flags, echo.TxFlags);
}

TEST_F(IsoTpTest, ReceiveIndicatesTheFirstFrameAndSendsTheChannelsFlowControl) {
    uint32_t ch = Connect(ISO15765);
    ASSERT_EQ(STATUS_NOERROR, AddFlow(ch, 0x7E8, 0x7E0));
    ASSERT_EQ(STATUS_NOERROR, SetConfig(ch, ISO15765_BS, 2));
    ASSERT_EQ(STATUS_NOERROR, SetConfig(ch, ISO15765_STMIN, 10));
    Inject(QSIM_BUS_CAN1, Can(0x7E8, {0x10, 26, 1, 2, 3, 4, 5, 6}));
    PASSTHRU_MSG first, whole;
    ASSERT_TRUE(ReadOne(ch, &first));
    EXPECT_EQ(uint32_t(START_OF_MESSAGE), first.RxStatus);
    EXPECT_EQ(Can(0x7E8), DataOf(first));
    EXPECT_EQ(0u, first.ExtraDataIndex);
    QSIM_FRAME f;
    ASSERT_TRUE(Take(QSIM_BUS_CAN1, &f));  // the first frame
    ASSERT_TRUE(Take(QSIM_BUS_CAN1, &f));
    EXPECT_EQ(Can(0x7E0, {0x30, 2, 10, 0, 0, 0, 0, 0}), DataOf(f));
    EXPECT_EQ(ch, f.Sender);
    Inject(QSIM_BUS_CAN1, Can(0x7E8, {0x21, 7, 8, 9, 10, 11, 12, 13}));
    Inject(QSIM_BUS_CAN1, Can(0x7E8, {0x22, 14, 15, 16, 17, 18, 19, 20}));
    for (int i = 0; i < 2; ++i) ASSERT_TRUE(Take(QSIM_BUS_CAN1, &f));
    ASSERT_TRUE(Take(QSIM_BUS_CAN1, &f));
    EXPECT_EQ(0x30, f.Data[4]);  // the next block's flow control
    EXPECT_TRUE(Read(ch).empty());
    Inject(QSIM_BUS_CAN1, Can(0x7E8, {0x23, 21, 22, 23, 24, 25, 26, 0}));
    Inject(QSIM_BUS_CAN1, Can(0x7E8, {0x10, 8, 1, 2, 3, 4, 5, 6}));  // not the one we finish
    ASSERT_TRUE(ReadOne(ch, &whole));
    EXPECT_EQ(Can(0x7E8, Payload(26)), DataOf(whole));  // the length of the first frame counts
    EXPECT_EQ(whole.DataSize, whole.ExtraDataIndex);
    EXPECT_EQ(0u, whole.RxStatus);

    // A lost consecutive frame abandons the message.
    Inject(QSIM_BUS_CAN1, Can(0x7E8, {0x10, 12, 1, 2, 3, 4, 5, 6}));
    Inject(QSIM_BUS_CAN1, Can(0x7E8, {0x22, 7, 8, 9, 10, 11, 12, 0}));
    auto rest = Read(ch);
    ASSERT_EQ(2u, rest.size());  // two first-frame indications, no message
    EXPECT_EQ(uint32_t(START_OF_MESSAGE), rest[1].RxStatus);
}

TEST_F(IsoTpTest, TwoChannelsExchangeLongMessagesWithBlockSizeAndStmin) {
    uint32_t other = 0;
    ASSERT_EQ(STATUS_NOERROR, api.Open(nullptr, &other));
    uint32_t tester = Connect(ISO15765), ecu = Connect(ISO15765, 0, 500000, other);
    ASSERT_EQ(STATUS_NOERROR, AddFlow(tester, 0x7E8, 0x7E0));
    ASSERT_EQ(STATUS_NOERROR, AddFlow(ecu, 0x7E0, 0x7E8, 0));
    ASSERT_EQ(STATUS_NOERROR, SetConfig(ecu, ISO15765_BS, 3));
    ASSERT_EQ(STATUS_NOERROR, SetConfig(ecu, ISO15765_STMIN, 0xF3));  // 300 µs
    Bytes request = Can(0x7E0, Payload(300));
    ASSERT_EQ(STATUS_NOERROR, Write(tester, Msg(ISO15765, request, ISO15765_FRAME_PAD), 5000));
    PASSTHRU_MSG m;
    ASSERT_TRUE(ReadOne(ecu, &m));
    EXPECT_EQ(uint32_t(START_OF_MESSAGE), m.RxStatus);
    ASSERT_TRUE(ReadOne(ecu, &m));
    EXPECT_EQ(request, DataOf(m));
    ASSERT_TRUE(ReadOne(tester, &m));
    EXPECT_EQ(uint32_t(TX_INDICATION), m.RxStatus);

    Bytes answer = Can(0x7E8, Payload(4095));
    ASSERT_EQ(STATUS_NOERROR, Write(ecu, Msg(ISO15765, answer), 10000));
    ASSERT_TRUE(ReadOne(tester, &m));
    ASSERT_TRUE(ReadOne(tester, &m));
    EXPECT_EQ(answer, DataOf(m));
}

TEST_F(IsoTpTest, ResponderNodeAnswersRequests) {
    ASSERT_EQ(STATUS_NOERROR, api.AddIsoTpResponder(QSIM_BUS_CAN1, 0x7E0, 0x7E8, ISO15765_FRAME_PAD));
    uint32_t ch = Connect(ISO15765);
    ASSERT_EQ(STATUS_NOERROR, AddFlow(ch, 0x7E8, 0x7E0));
    for (size_t size : {2u, 40u}) {
        Bytes payload = Payload(size);
        ASSERT_EQ(STATUS_NOERROR, Write(ch, Msg(ISO15765, Can(0x7E0, payload), ISO15765_FRAME_PAD)));
        payload[0] = uint8_t(payload[0] + 0x40);
        PASSTHRU_MSG m;
        do ASSERT_TRUE(ReadOne(ch, &m));
        while (m.ExtraDataIndex == 0);  // indications
        EXPECT_EQ(Can(0x7E8, payload), DataOf(m));
    }
}

TEST_F(IsoTpTest, ExtendedAddressingCarriesTheAddressByte) {
    uint32_t ch = Connect(ISO15765);
    ASSERT_EQ(STATUS_NOERROR, AddFlow(ch, 0x6F1, 0x6F1, ISO15765_FRAME_PAD, 0x10));
    Bytes out = Can(0x6F1, {0x10, 0x3E, 0x00});
    ASSERT_EQ(STATUS_NOERROR, Write(ch, Msg(ISO15765, out, ISO15765_FRAME_PAD | ISO15765_ADDR_TYPE)));
    QSIM_FRAME f;
    ASSERT_TRUE(Take(QSIM_BUS_CAN1, &f));
    EXPECT_EQ(Can(0x6F1, {0x10, 0x02, 0x3E, 0x00, 0, 0, 0, 0}), DataOf(f));
    Inject(QSIM_BUS_CAN1, Can(0x6F1, {0x10, 0x02, 0x7E, 0x00}));
    Inject(QSIM_BUS_CAN1, Can(0x6F1, {0x11, 0x02, 0x7E, 0x00}));  // another target address
    std::vector<PASSTHRU_MSG> got;
    for (const auto& m : Read(ch, 20, 500))
        if (!(m.RxStatus & TX_INDICATION)) got.push_back(m);
    ASSERT_EQ(1u, got.size());
    EXPECT_EQ(Can(0x6F1, {0x10, 0x7E, 0x00}), DataOf(got[0]));
    // Unpadded although the filter asks for padding.
    EXPECT_EQ(uint32_t(ISO15765_ADDR_TYPE | ISO15765_PADDING_ERROR), got[0].RxStatus);
}

TEST_F(IsoTpTest, FlowControlFilterRulesAndTransmitErrors) {
    uint32_t ch = Connect(ISO15765);
    EXPECT_EQ(ERR_NO_FLOW_CONTROL, Write(ch, Msg(ISO15765, Can(0x7E0, {1}))));
    ASSERT_EQ(STATUS_NOERROR, AddFlow(ch, 0x7E8, 0x7E0));
    EXPECT_EQ(ERR_NOT_UNIQUE, AddFlow(ch, 0x7E8, 0x7E1));
    EXPECT_EQ(ERR_NOT_UNIQUE, AddFlow(ch, 0x7E9, 0x7E0));
    EXPECT_EQ(ERR_INVALID_MSG, Write(ch, Msg(ISO15765, Can(0x7E0))));
    EXPECT_EQ(ERR_INVALID_MSG, Write(ch, Msg(ISO15765, Can(0x7E0, Bytes(4096, 0)))));
    PASSTHRU_MSG m = Msg(ISO15765, Can(0xFFFFFFFF)), p = Msg(ISO15765, Can(0x7E9));
    uint32_t id = 0;
    EXPECT_EQ(ERR_NULL_PARAMETER, api.StartMsgFilter(ch, FLOW_CONTROL_FILTER, &m, &p, nullptr, &id));
    PASSTHRU_MSG shortFlow = Msg(ISO15765, {0, 0, 7});
    EXPECT_EQ(ERR_INVALID_MSG, api.StartMsgFilter(ch, FLOW_CONTROL_FILTER, &m, &p, &shortFlow, &id));
    PASSTHRU_MSG extFlow = Msg(ISO15765, Can(0x7E1), ISO15765_ADDR_TYPE);
    EXPECT_EQ(ERR_INVALID_MSG, api.StartMsgFilter(ch, FLOW_CONTROL_FILTER, &m, &p, &extFlow, &id));
    // Five-byte messages select extended addressing even without the flag.
    m = Msg(ISO15765, {0xE3, 0xFF, 0xFF, 0xFF, 0xFF}, ISO15765_FRAME_PAD);
    p = Msg(ISO15765, {0, 0, 6, 0xF1, 0x10}, ISO15765_FRAME_PAD);
    PASSTHRU_MSG flow5 = Msg(ISO15765, {0, 0, 6, 0xF2, 0x10}, ISO15765_FRAME_PAD);
    ASSERT_EQ(STATUS_NOERROR, api.StartMsgFilter(ch, FLOW_CONTROL_FILTER, &m, &p, &flow5, &id));
    Inject(QSIM_BUS_CAN1, Can(0x6F1, {0x10, 0x02, 0x50, 0x01, 0, 0, 0, 0}));
    PASSTHRU_MSG got;
    ASSERT_TRUE(ReadOne(ch, &got));
    EXPECT_EQ(Can(0x6F1, {0x10, 0x50, 0x01}), DataOf(got));
    EXPECT_EQ(uint32_t(ISO15765_ADDR_TYPE), got.RxStatus);
    EXPECT_EQ(STATUS_NOERROR, api.StopMsgFilter(ch, id));
    for (uint32_t i = 1; i < 64; ++i) ASSERT_EQ(STATUS_NOERROR, AddFlow(ch, 0x100 + i, 0x300 + i));
    EXPECT_EQ(ERR_EXCEEDED_LIMIT, AddFlow(ch, 0x200, 0x400));
    EXPECT_EQ(ERR_MSG_PROTOCOL_ID, Write(ch, Msg(CAN, Can(0x100, {1}))));
    ASSERT_EQ(STATUS_NOERROR, SetConfig(ch, CAN_MIXED_FORMAT, 1));
    EXPECT_EQ(STATUS_NOERROR, Write(ch, Msg(CAN, Can(0x100, {1}))));
}

TEST_F(IsoTpTest, MixedFormatDecidesWhichRawFramesArrive) {
    struct Case {
        uint32_t mixed;
        size_t raw;  // raw CAN messages of the three frames
    } cases[] = {{0, 0}, {1, 1}, {2, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mixed);
        ASSERT_EQ(STATUS_NOERROR, api.Reset());
        ASSERT_EQ(STATUS_NOERROR, api.Open(nullptr, &device));
        uint32_t ch = Connect(ISO15765);
        ASSERT_EQ(STATUS_NOERROR, AddFlow(ch, 0x7E8, 0x7E0));
        ASSERT_EQ(STATUS_NOERROR, SetConfig(ch, CAN_MIXED_FORMAT, c.mixed));
        PassAll(ch, CAN);
        Inject(QSIM_BUS_CAN1, Can(0x7E8, {0x02, 0x41, 0x00}));
        Inject(QSIM_BUS_CAN1, Can(0x123, {0xAA}));
        size_t raw = 0, iso = 0;
        for (const auto& m : Read(ch)) {
            raw += m.ProtocolID == CAN;
            iso += m.ProtocolID == ISO15765;
        }
        EXPECT_EQ(c.raw, raw);
        EXPECT_EQ(1u, iso);
    }
}

TEST_F(IsoTpTest, MessageWithoutFlowControlIsGivenUp) {
    uint32_t ch = Connect(ISO15765);
    ASSERT_EQ(STATUS_NOERROR, SetConfig(ch, LOOPBACK, 1));
    ASSERT_EQ(STATUS_NOERROR, AddFlow(ch, 0x7E8, 0x7E0));
    PASSTHRU_MSG msgs[2] = {Msg(ISO15765, Can(0x7E0, Payload(30))), Msg(ISO15765, Can(0x7E0, {0x3E, 0x00}))};
    uint32_t n = 2;
    EXPECT_EQ(ERR_TIMEOUT, api.WriteMsgs(ch, msgs, &n, 5000));  // nobody answers the first frame
    EXPECT_EQ(0u, n);
    PASSTHRU_MSG m;
    ASSERT_TRUE(ReadOne(ch, &m));  // the next message went out after the time-out
    EXPECT_EQ(uint32_t(TX_INDICATION), m.RxStatus);
    ASSERT_TRUE(ReadOne(ch, &m));
    EXPECT_EQ(Can(0x7E0, {0x3E, 0x00}), DataOf(m));
    EXPECT_TRUE(Read(ch).empty());

    // A peer that reports an overflow ends the transmission at once.
    ASSERT_EQ(STATUS_NOERROR, Write(ch, msgs[0]));
    Inject(QSIM_BUS_CAN1, Can(0x7E8, {0x32, 0, 0}));
    n = 1;
    EXPECT_EQ(STATUS_NOERROR, api.WriteMsgs(ch, &msgs[1], &n, 3000));
    EXPECT_EQ(2u, Read(ch, 20, 200).size());  // indication and loopback of the short one only
}
