// The J2534 contract of devices, channels, filters, loopback and the receive and
// transmit buffers, through the exported calls.
#include "j2534/tests/sim_fixture.h"

TEST_F(SimTest, DevicesOpenByNameOrFirstFreeAndRefuseMisuse) {
    uint32_t second = 0, id = 0;
    EXPECT_EQ(STATUS_NOERROR, api.Open(const_cast<char*>("QuarlexSim3"), &second));
    EXPECT_NE(device, second);
    EXPECT_EQ(ERR_DEVICE_IN_USE, api.Open(const_cast<char*>("quarlexsim3"), &id));
    EXPECT_EQ(ERR_DEVICE_NOT_CONNECTED, api.Open(const_cast<char*>("192.168.0.1"), &id));
    EXPECT_EQ(ERR_NULL_PARAMETER, api.Open(nullptr, nullptr));
    EXPECT_EQ(STATUS_NOERROR, api.Open(nullptr, &id));
    EXPECT_EQ(STATUS_NOERROR, api.Open(nullptr, &id));
    EXPECT_EQ(ERR_DEVICE_IN_USE, api.Open(nullptr, &id));  // all four open
    EXPECT_EQ("Every QuarlexSim adapter is open", api.LastError());
    EXPECT_EQ(STATUS_NOERROR, api.Close(second));
    EXPECT_EQ(ERR_INVALID_DEVICE_ID, api.Close(second));
    EXPECT_EQ(ERR_INVALID_DEVICE_ID, api.Close(0xDEAD));
}

TEST_F(SimTest, ConnectChecksProtocolFlagsBaudAndPointers) {
    struct Case {
        uint32_t protocol, flags, baud;
        int32_t status;
    } cases[] = {
        {CAN, 0, 500000, STATUS_NOERROR},
        {CAN, CAN_29BIT_ID, 250000, ERR_CHANNEL_IN_USE},  // the device has a CAN channel already
        {ISO15765, CAN_ID_BOTH, 500000, STATUS_NOERROR},
        {SCI_A_ENGINE, 0, 7812, ERR_INVALID_PROTOCOL_ID},
        {0x1234, 0, 500000, ERR_INVALID_PROTOCOL_ID},
        {CAN_PS, ISO9141_NO_CHECKSUM, 500000, ERR_INVALID_FLAGS},
        {CAN_PS, 0, 123456, ERR_INVALID_BAUDRATE},
        {J1708_PS, ISO9141_NO_CHECKSUM, 9600, STATUS_NOERROR},
        {ISO9141_PS, ISO9141_NO_CHECKSUM | ISO9141_K_LINE_ONLY, 10400, STATUS_NOERROR},
        {ISO14230_PS, 0, 10400, ERR_CHANNEL_IN_USE},  // one K-line per adapter
        {J1850VPW, 0, 10400, STATUS_NOERROR},
        {J1850PWM, CAN_29BIT_ID, 41666, ERR_INVALID_FLAGS},
        {CEC1_PROTOCOL_ID, 0, 125, STATUS_NOERROR},
        {GM_UART_PS, 0, 8192, STATUS_NOERROR},
    };
    for (const Case& c : cases) {
        uint32_t ch = 0;
        EXPECT_EQ(c.status, api.Connect(device, c.protocol, c.flags, c.baud, &ch))
            << std::hex << c.protocol << " " << api.LastError();
    }
    uint32_t ch = 0;
    EXPECT_EQ(ERR_INVALID_DEVICE_ID, api.Connect(device + 1, CAN, 0, 500000, &ch));
    EXPECT_EQ(ERR_NULL_PARAMETER, api.Connect(device, CAN_PS, 0, 500000, nullptr));
    EXPECT_EQ(ERR_INVALID_CHANNEL_ID, api.Disconnect(0xBAD));
}

TEST_F(SimTest, NothingIsReceivedUntilAPassFilterAdmitsIt) {
    uint32_t ch = Connect(CAN);
    Inject(QSIM_BUS_CAN1, Can(0x123, {1}));
    EXPECT_TRUE(Read(ch).empty());
    PassAll(ch, CAN);
    Inject(QSIM_BUS_CAN1, Can(0x123, {2}));
    auto msgs = Read(ch, 20, 1000);
    ASSERT_EQ(1u, msgs.size());
    EXPECT_EQ(Can(0x123, {2}), DataOf(msgs[0]));
    EXPECT_EQ(uint32_t(CAN), msgs[0].ProtocolID);
    EXPECT_EQ(0u, msgs[0].RxStatus);
    EXPECT_EQ(msgs[0].DataSize, msgs[0].ExtraDataIndex);
}

TEST_F(SimTest, PassAndBlockFiltersSelectFrames) {
    struct Case {
        const char* name;
        std::vector<std::pair<uint32_t, uint32_t>> filters;  // type, pattern id (mask 0x7FF)
        std::vector<uint32_t> received;                      // of 0x100, 0x200, 0x300
    } cases[] = {
        {"pass one", {{PASS_FILTER, 0x200}}, {0x200}},
        {"pass two", {{PASS_FILTER, 0x100}, {PASS_FILTER, 0x300}}, {0x100, 0x300}},
        {"block alone passes nothing", {{BLOCK_FILTER, 0x200}}, {}},
        {"block wins over pass", {{PASS_FILTER, 0x000}, {BLOCK_FILTER, 0x200}}, {0x100, 0x300}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(STATUS_NOERROR, api.Reset());
        ASSERT_EQ(STATUS_NOERROR, api.Open(nullptr, &device));
        uint32_t ch = Connect(CAN);
        for (auto [type, id] : c.filters) {
            Bytes mask = type == PASS_FILTER && id == 0 ? Can(0) : Can(0x7FF);
            ASSERT_EQ(STATUS_NOERROR, AddFilter(ch, type, CAN, mask, Can(id))) << api.LastError();
        }
        for (uint32_t id : {0x100u, 0x200u, 0x300u}) Inject(QSIM_BUS_CAN1, Can(id, {0xAA}));
        std::vector<uint32_t> got;
        for (const auto& m : Read(ch)) got.push_back(uint32_t(m.Data[2]) << 8 | m.Data[3]);
        EXPECT_EQ(c.received, got);
    }
}

TEST_F(SimTest, FilterRulesDuplicateLimitSizesAndIds) {
    uint32_t ch = Connect(CAN), id = 0;
    ASSERT_EQ(STATUS_NOERROR, AddFilter(ch, PASS_FILTER, CAN, Can(0x7FF), Can(0x100), &id));
    EXPECT_EQ(ERR_NOT_UNIQUE, AddFilter(ch, PASS_FILTER, CAN, Can(0x7FF), Can(0x100)));
    EXPECT_EQ(STATUS_NOERROR, AddFilter(ch, BLOCK_FILTER, CAN, Can(0x7FF), Can(0x100)));  // another type
    for (uint32_t i = 0; i < 8; ++i)
        EXPECT_EQ(STATUS_NOERROR, AddFilter(ch, PASS_FILTER, CAN, Can(0x7FF), Can(0x200 + i)));
    EXPECT_EQ(ERR_EXCEEDED_LIMIT, AddFilter(ch, PASS_FILTER, CAN, Can(0x7FF), Can(0x300)));
    EXPECT_EQ(STATUS_NOERROR, api.StopMsgFilter(ch, id));
    EXPECT_EQ(ERR_INVALID_FILTER_ID, api.StopMsgFilter(ch, id));
    EXPECT_EQ(STATUS_NOERROR, AddFilter(ch, PASS_FILTER, CAN, Can(0x7FF), Can(0x300)));

    uint32_t other = Connect(J1850VPW, 0, 10400);
    PASSTHRU_MSG mask = Msg(J1850VPW, {0xFF}), pattern = Msg(J1850VPW, {0x68, 0x6A});
    EXPECT_EQ(ERR_INVALID_MSG, api.StartMsgFilter(other, PASS_FILTER, &mask, &pattern, nullptr, &id));
    pattern = Msg(J1850VPW, Bytes(13, 0));
    mask = Msg(J1850VPW, Bytes(13, 0));
    EXPECT_EQ(ERR_INVALID_MSG, api.StartMsgFilter(other, PASS_FILTER, &mask, &pattern, nullptr, &id));
    mask = Msg(CAN, Can(0));
    pattern = Msg(CAN, Can(0));
    EXPECT_EQ(ERR_MSG_PROTOCOL_ID, api.StartMsgFilter(other, PASS_FILTER, &mask, &pattern, nullptr, &id));
    EXPECT_EQ(ERR_NULL_PARAMETER, api.StartMsgFilter(other, PASS_FILTER, nullptr, &pattern, nullptr, &id));
    EXPECT_EQ(ERR_FAILED, api.StartMsgFilter(ch, 7, &mask, &pattern, nullptr, &id));
    EXPECT_EQ(ERR_FAILED, api.StartMsgFilter(ch, FLOW_CONTROL_FILTER, &mask, &pattern, &pattern, &id));
    EXPECT_EQ(ERR_INVALID_CHANNEL_ID, api.StartMsgFilter(0xBAD, PASS_FILTER, &mask, &pattern, nullptr, &id));
}

TEST_F(SimTest, LoopbackReturnsTheWrittenFlagsAndIsOffByDefault) {
    uint32_t ch = Connect(CAN, CAN_ID_BOTH);
    PassAll(ch, CAN);
    const uint32_t flags = CAN_29BIT_ID | (0xB << TX_CLIENT_INDEX_SHIFT);
    EXPECT_EQ(0u, GetConfig(ch, LOOPBACK));
    ASSERT_EQ(STATUS_NOERROR, Write(ch, Msg(CAN, Can(0x18FEF100, {1, 2, 3}), flags)));
    EXPECT_TRUE(Read(ch).empty());
    ASSERT_EQ(STATUS_NOERROR, SetConfig(ch, LOOPBACK, 1));
    ASSERT_EQ(STATUS_NOERROR, Write(ch, Msg(CAN, Can(0x18FEF100, {4, 5}), flags)));
    auto msgs = Read(ch);
    ASSERT_EQ(1u, msgs.size());
    EXPECT_EQ(uint32_t(TX_MSG_TYPE | CAN_29BIT_ID), msgs[0].RxStatus);
    EXPECT_EQ(flags, msgs[0].TxFlags);
    EXPECT_EQ(Can(0x18FEF100, {4, 5}), DataOf(msgs[0]));
    EXPECT_EQ(6u, msgs[0].ExtraDataIndex);

    QSIM_FRAME f;
    ASSERT_TRUE(Take(QSIM_BUS_CAN1, &f));  // the first write went on the bus too
    EXPECT_EQ(ch, f.Sender);
    EXPECT_EQ(uint32_t(CAN_29BIT_ID), f.Flags);
    ASSERT_TRUE(Take(QSIM_BUS_CAN1, &f));
    EXPECT_EQ(msgs[0].Timestamp, f.Timestamp);
}

TEST_F(SimTest, ChannelsOnOneBusHearEachOtherButNotOtherBuses) {
    uint32_t other = 0;
    ASSERT_EQ(STATUS_NOERROR, api.Open(nullptr, &other));
    uint32_t a = Connect(CAN), b = Connect(ISO15765, 0, 500000, other);
    uint32_t c = Connect(CAN_PS, 0, 500000, other);
    ASSERT_EQ(STATUS_NOERROR, SetConfig(c, J1962_PINS, 0x030B));
    ASSERT_EQ(STATUS_NOERROR, SetConfig(b, CAN_MIXED_FORMAT, 1));
    PassAll(a, CAN);
    PassAll(b, CAN);
    PassAll(c, CAN_PS);
    ASSERT_EQ(STATUS_NOERROR, Write(a, Msg(CAN, Can(0x7DF, {2, 1, 0}))));
    auto got = Read(b);
    ASSERT_EQ(1u, got.size());
    EXPECT_EQ(uint32_t(CAN), got[0].ProtocolID);  // a raw frame on the ISO 15765 channel
    EXPECT_EQ(Can(0x7DF, {2, 1, 0}), DataOf(got[0]));
    EXPECT_TRUE(Read(c).empty());
    EXPECT_TRUE(Read(a).empty());  // a sender does not receive its own frame without loopback

    ASSERT_EQ(STATUS_NOERROR, Write(c, Msg(CAN_PS, Can(0x123, {9}))));
    EXPECT_TRUE(Read(a).empty());
    QSIM_FRAME f;
    ASSERT_TRUE(Take(QSIM_BUS_CAN2, &f));
    EXPECT_EQ(c, f.Sender);
}

TEST_F(SimTest, PinSelectedChannelsNeedTheirPins) {
    uint32_t ch = Connect(CAN_PS);
    PassAll(ch, CAN_PS);
    EXPECT_EQ(ERR_PIN_INVALID, Write(ch, Msg(CAN_PS, Can(0x100))));
    EXPECT_EQ(0u, GetConfig(ch, J1962_PINS));
    EXPECT_EQ(ERR_PIN_INVALID, SetConfig(ch, J1962_PINS, 0x0700));
    EXPECT_EQ(STATUS_NOERROR, SetConfig(ch, J1962_PINS, 0x060E));  // the first CAN pair
    EXPECT_EQ(STATUS_NOERROR, Write(ch, Msg(CAN_PS, Can(0x100))));
    QSIM_FRAME f;
    ASSERT_TRUE(Take(QSIM_BUS_CAN1, &f));
    uint32_t can = Connect(CAN);
    EXPECT_EQ(ERR_NOT_SUPPORTED, SetConfig(can, J1962_PINS, 0x060E));
    uint32_t j1708 = Connect(J1708_PS, ISO9141_NO_CHECKSUM, 9600);
    EXPECT_EQ(ERR_PIN_INVALID, SetConfig(j1708, J1962_PINS, 0x030B));
    EXPECT_EQ(STATUS_NOERROR, SetConfig(j1708, J1962_PINS, 0x0C07));
    uint32_t cec = Connect(CEC1_PROTOCOL_ID, 0, 125);
    EXPECT_EQ(STATUS_NOERROR, SetConfig(cec, J1962_PINS, 0x1D03));
}

TEST_F(SimTest, IdentifierSizeFollowsTheConnectFlags) {
    uint32_t std11 = Connect(CAN, 0), ext = 0, other = 0;
    ASSERT_EQ(STATUS_NOERROR, api.Open(nullptr, &other));
    ext = Connect(CAN, CAN_29BIT_ID, 500000, other);
    PassAll(std11, CAN);
    PassAll(ext, CAN);
    EXPECT_EQ(ERR_INVALID_MSG, Write(std11, Msg(CAN, Can(0x100), CAN_29BIT_ID)));
    EXPECT_EQ(ERR_INVALID_MSG, Write(std11, Msg(CAN, Can(0x800))));
    EXPECT_EQ(ERR_INVALID_MSG, Write(std11, Msg(CAN, Bytes{0, 0, 1})));
    EXPECT_EQ(ERR_INVALID_MSG, Write(std11, Msg(CAN, Can(0x100, Bytes(9, 0)))));
    EXPECT_EQ(ERR_MSG_PROTOCOL_ID, Write(std11, Msg(ISO15765, Can(0x100, {1}))));
    Inject(QSIM_BUS_CAN1, Can(0x100, {1}));
    Inject(QSIM_BUS_CAN1, Can(0x18DAF110, {2}), CAN_29BIT_ID);
    auto a = Read(std11), b = Read(ext);
    ASSERT_EQ(1u, a.size());
    ASSERT_EQ(1u, b.size());
    EXPECT_EQ(1, a[0].Data[4]);
    EXPECT_EQ(uint32_t(CAN_29BIT_ID), b[0].RxStatus);
}

TEST_F(SimTest, ChannelsAtAnotherBitRateDoNotReceive) {
    uint32_t other = 0;
    ASSERT_EQ(STATUS_NOERROR, api.Open(nullptr, &other));
    uint32_t a = Connect(CAN, 0, 500000), b = Connect(CAN, 0, 250000, other);
    PassAll(b, CAN);
    ASSERT_EQ(STATUS_NOERROR, Write(a, Msg(CAN, Can(0x100))));
    EXPECT_TRUE(Read(b).empty());
    EXPECT_EQ(ERR_INVALID_BAUDRATE, SetConfig(b, DATA_RATE, 12345));
    ASSERT_EQ(STATUS_NOERROR, SetConfig(b, DATA_RATE, 500000));
    EXPECT_EQ(500000u, GetConfig(b, DATA_RATE));
    ASSERT_EQ(STATUS_NOERROR, Write(a, Msg(CAN, Can(0x100))));
    EXPECT_EQ(1u, Read(b).size());
}

TEST_F(SimTest, ReadReportsEmptyTimeoutAndOverflow) {
    uint32_t ch = Connect(CAN);
    PassAll(ch, CAN);
    PASSTHRU_MSG msgs[4];
    uint32_t n = 4;
    EXPECT_EQ(ERR_BUFFER_EMPTY, api.ReadMsgs(ch, msgs, &n, 0));
    EXPECT_EQ(0u, n);
    Inject(QSIM_BUS_CAN1, Can(0x1, {1}), 0, 100);
    n = 4;
    EXPECT_EQ(ERR_TIMEOUT, api.ReadMsgs(ch, msgs, &n, 1500));  // one of four came
    EXPECT_EQ(1u, n);
    EXPECT_EQ(ERR_NULL_PARAMETER, api.ReadMsgs(ch, nullptr, &n, 0));
    EXPECT_EQ(ERR_INVALID_CHANNEL_ID, api.ReadMsgs(0xBAD, msgs, &n, 0));
    for (int i = 0; i < 1100; ++i) Inject(QSIM_BUS_CAN1, Can(0x2, {uint8_t(i)}));
    n = 4;
    EXPECT_EQ(ERR_BUFFER_OVERFLOW, api.ReadMsgs(ch, msgs, &n, 0));
    EXPECT_EQ(4u, n);
    EXPECT_EQ(0, msgs[0].Data[4]);  // the oldest are kept, the newest were lost
    n = 4;
    EXPECT_EQ(STATUS_NOERROR, api.ReadMsgs(ch, msgs, &n, 0));
}

TEST_F(SimTest, TimestampsAreMicrosecondsOfTheSimulationClock) {
    uint32_t ch = Connect(CAN);
    PassAll(ch, CAN);
    Inject(QSIM_BUS_CAN1, Can(0x1));
    Inject(QSIM_BUS_CAN1, Can(0x2), 0, 300);
    PASSTHRU_MSG first, second;
    ASSERT_TRUE(ReadOne(ch, &first));
    ASSERT_TRUE(ReadOne(ch, &second));
    EXPECT_GE(second.Timestamp - first.Timestamp, 250000u);
}

TEST_F(SimTest, HeldBusFillsTheTransmitBufferAndClearTxEmptiesIt) {
    uint32_t ch = Connect(CAN);
    ASSERT_EQ(STATUS_NOERROR, api.HoldBus(QSIM_BUS_CAN1, 1));
    std::vector<PASSTHRU_MSG> msgs(70, Msg(CAN, Can(0x100, {1})));
    uint32_t n = 70;
    EXPECT_EQ(ERR_BUFFER_FULL, api.WriteMsgs(ch, msgs.data(), &n, 0));
    EXPECT_EQ(64u, n);
    EXPECT_EQ(STATUS_NOERROR, api.Ioctl(ch, CLEAR_TX_BUFFER, nullptr, nullptr));
    n = 1;
    EXPECT_EQ(ERR_TIMEOUT, api.WriteMsgs(ch, msgs.data(), &n, 50));  // queued, not sent
    EXPECT_EQ(0u, n);
    EXPECT_EQ(STATUS_NOERROR, api.Ioctl(ch, CLEAR_TX_BUFFER, nullptr, nullptr));
    n = 2;
    EXPECT_EQ(STATUS_NOERROR, api.WriteMsgs(ch, msgs.data(), &n, 0));
    ASSERT_EQ(STATUS_NOERROR, api.HoldBus(QSIM_BUS_CAN1, 0));
    QSIM_FRAME f;
    EXPECT_TRUE(Take(QSIM_BUS_CAN1, &f));
    EXPECT_TRUE(Take(QSIM_BUS_CAN1, &f));
    EXPECT_FALSE(Take(QSIM_BUS_CAN1, &f, 100));  // the cleared ones never went out
}

TEST_F(SimTest, SerialBusesCarryTheLineChecksumAsExtraData) {
    uint32_t kline = Connect(ISO9141_PS, 0, 10400), raw = 0, other = 0;
    ASSERT_EQ(STATUS_NOERROR, api.Open(nullptr, &other));
    raw = Connect(ISO9141_PS, ISO9141_NO_CHECKSUM, 10400, other);
    ASSERT_EQ(STATUS_NOERROR, SetConfig(kline, J1962_PINS, 0x0700));
    ASSERT_EQ(STATUS_NOERROR, SetConfig(raw, J1962_PINS, 0x0B00));
    PassAll(kline, ISO9141_PS, 1);
    PassAll(raw, ISO9141_PS, 1);
    ASSERT_EQ(STATUS_NOERROR, Write(kline, Msg(ISO9141_PS, {0x68, 0x6A, 0xF1, 0x01, 0x00})));
    auto got = Read(raw);
    ASSERT_EQ(1u, got.size());
    EXPECT_EQ((Bytes{0x68, 0x6A, 0xF1, 0x01, 0x00, 0xC4}), DataOf(got[0]));
    EXPECT_EQ(6u, got[0].ExtraDataIndex);
    Inject(QSIM_BUS_KLINE, {0x48, 0x6B, 0x10, 0x41, 0x00, 0xBE, 0x1F, 0xB8, 0x10, 0x00});  // bad sum
    Inject(QSIM_BUS_KLINE, {0x48, 0x6B, 0x10, 0x41, 0x00, 0x04});
    got = Read(kline);
    ASSERT_EQ(1u, got.size());  // the adapter dropped the one with the wrong checksum
    EXPECT_EQ(6u, got[0].DataSize);
    EXPECT_EQ(5u, got[0].ExtraDataIndex);
}

TEST_F(SimTest, GetLastErrorDescribesTheLastFailure) {
    EXPECT_EQ(ERR_INVALID_CHANNEL_ID, api.Disconnect(0xBAD));
    EXPECT_NE(std::string::npos, api.LastError().find("ChannelID"));
    EXPECT_EQ(ERR_NULL_PARAMETER, api.GetLastError(nullptr));
    char text[80];
    EXPECT_EQ(ERR_NULL_PARAMETER, api.ReadVersion(device, text, nullptr, text));
    EXPECT_EQ(ERR_INVALID_DEVICE_ID, api.ReadVersion(0xBAD, text, text, text));
}
