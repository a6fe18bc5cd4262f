// I/O controls, periodic messages, the K-line initialisations and the control
// calls for faults, voltage and versions.
#include "j2534/tests/sim_fixture.h"

TEST_F(SimTest, PeriodicMessagesKeepTheirIntervalUntilStopped) {
    uint32_t ch = Connect(CAN);
    ASSERT_EQ(STATUS_NOERROR, SetConfig(ch, LOOPBACK, 1));
    PASSTHRU_MSG m = Msg(CAN, Can(0x321, {7}), 3u << TX_CLIENT_INDEX_SHIFT);
    uint32_t id = 0;
    ASSERT_EQ(STATUS_NOERROR, api.StartPeriodicMsg(ch, &m, &id, 20));
    QSIM_FRAME frames[6];
    for (QSIM_FRAME& f : frames) ASSERT_TRUE(Take(QSIM_BUS_CAN1, &f));
    // The schedule is drift-free: five intervals after the first frame at the earliest.
    EXPECT_GE(frames[5].Timestamp - frames[0].Timestamp, 5u * 20000u - 20000u);
    EXPECT_EQ(Can(0x321, {7}), DataOf(frames[3]));
    EXPECT_EQ(STATUS_NOERROR, api.StopPeriodicMsg(ch, id));
    EXPECT_EQ(ERR_INVALID_MSG_ID, api.StopPeriodicMsg(ch, id));
    api.ClearBusFrames(QSIM_BUS_CAN1);
    QSIM_FRAME f;
    EXPECT_FALSE(Take(QSIM_BUS_CAN1, &f, 100));
    PASSTHRU_MSG echo;
    ASSERT_TRUE(ReadOne(ch, &echo));
    EXPECT_EQ(m.TxFlags, echo.TxFlags);
    EXPECT_EQ(uint32_t(TX_MSG_TYPE), echo.RxStatus);
}

TEST_F(SimTest, PeriodicMessageErrors) {
    uint32_t ch = Connect(CAN), id = 0;
    PASSTHRU_MSG m = Msg(CAN, Can(0x321, {7}));
    EXPECT_EQ(ERR_INVALID_TIME_INTERVAL, api.StartPeriodicMsg(ch, &m, &id, 4));
    EXPECT_EQ(ERR_INVALID_TIME_INTERVAL, api.StartPeriodicMsg(ch, &m, &id, 65536));
    EXPECT_EQ(ERR_NULL_PARAMETER, api.StartPeriodicMsg(ch, nullptr, &id, 100));
    PASSTHRU_MSG bad = Msg(CAN, {1, 2});
    EXPECT_EQ(ERR_INVALID_MSG, api.StartPeriodicMsg(ch, &bad, &id, 100));
    for (int i = 0; i < 32; ++i) ASSERT_EQ(STATUS_NOERROR, api.StartPeriodicMsg(ch, &m, &id, 1000));
    EXPECT_EQ(ERR_EXCEEDED_LIMIT, api.StartPeriodicMsg(ch, &m, &id, 1000));
    EXPECT_EQ(STATUS_NOERROR, api.Ioctl(ch, CLEAR_PERIODIC_MSGS, nullptr, nullptr));
    EXPECT_EQ(STATUS_NOERROR, api.StartPeriodicMsg(ch, &m, &id, 1000));
    EXPECT_EQ(ERR_INVALID_CHANNEL_ID, api.StopPeriodicMsg(0xBAD, id));
}

TEST_F(SimTest, ConfigurationParametersByProtocol) {
    uint32_t iso = Connect(ISO15765), kline = Connect(ISO14230, 0, 10400);
    struct Case {
        uint32_t channel, parameter, value;
        int32_t status;
    } cases[] = {
        {iso, ISO15765_BS, 8, STATUS_NOERROR},       {iso, ISO15765_STMIN, 0xF5, STATUS_NOERROR},
        {iso, CAN_MIXED_FORMAT, 2, STATUS_NOERROR},  {iso, CAN_MIXED_FORMAT, 3, ERR_INVALID_IOCTL_VALUE},
        {iso, LOOPBACK, 2, ERR_INVALID_IOCTL_VALUE}, {iso, P1_MAX, 10, ERR_NOT_SUPPORTED},
        {iso, 0x7777, 1, ERR_NOT_SUPPORTED},         {kline, P3_MIN, 100, STATUS_NOERROR},
        {kline, ISO15765_BS, 1, ERR_NOT_SUPPORTED},  {kline, DATA_RATE, 9600, STATUS_NOERROR},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.status, SetConfig(c.channel, c.parameter, c.value)) << std::hex << c.parameter;
        if (c.status == STATUS_NOERROR) {
            EXPECT_EQ(c.value, GetConfig(c.channel, c.parameter));
        }
    }
    EXPECT_EQ(0u, GetConfig(iso, LOOPBACK));
    EXPECT_EQ(500000u, GetConfig(iso, DATA_RATE));
    EXPECT_EQ(ERR_NULL_PARAMETER, api.Ioctl(iso, GET_CONFIG, nullptr, nullptr));
    EXPECT_EQ(ERR_INVALID_IOCTL_ID, api.Ioctl(iso, 0x99, nullptr, nullptr));
    EXPECT_EQ(ERR_INVALID_CHANNEL_ID, api.Ioctl(0xBAD, GET_CONFIG, nullptr, nullptr));
}

TEST_F(SimTest, BatteryAndProgrammingVoltage) {
    uint32_t mv = 0;
    EXPECT_EQ(STATUS_NOERROR, api.Ioctl(device, READ_VBATT, nullptr, &mv));
    EXPECT_EQ(12000u, mv);
    api.SetBatteryVoltage(13800);
    uint32_t ch = Connect(CAN);
    EXPECT_EQ(STATUS_NOERROR, api.Ioctl(ch, READ_VBATT, nullptr, &mv));  // a channel of the device also works
    EXPECT_EQ(13800u, mv);
    EXPECT_EQ(ERR_NULL_PARAMETER, api.Ioctl(device, READ_VBATT, nullptr, nullptr));
    EXPECT_EQ(ERR_INVALID_DEVICE_ID, api.Ioctl(0xBAD, READ_VBATT, nullptr, &mv));
    EXPECT_EQ(ERR_PIN_INVALID, api.SetProgrammingVoltage(device, 5, 12000));
    EXPECT_EQ(ERR_EXCEEDED_LIMIT, api.SetProgrammingVoltage(device, 12, 25000));
    EXPECT_EQ(STATUS_NOERROR, api.SetProgrammingVoltage(device, 12, 18000));
    EXPECT_EQ(STATUS_NOERROR, api.Ioctl(device, READ_PROG_VOLTAGE, nullptr, &mv));
    EXPECT_EQ(18000u, mv);
}

TEST_F(SimTest, ClearRxBufferAndClearFilters) {
    uint32_t ch = Connect(CAN);
    PassAll(ch, CAN);
    Inject(QSIM_BUS_CAN1, Can(0x1));
    EXPECT_EQ(STATUS_NOERROR, api.Ioctl(ch, CLEAR_RX_BUFFER, nullptr, nullptr));
    EXPECT_TRUE(Read(ch).empty());
    EXPECT_EQ(STATUS_NOERROR, api.Ioctl(ch, CLEAR_MSG_FILTERS, nullptr, nullptr));
    Inject(QSIM_BUS_CAN1, Can(0x1));
    EXPECT_TRUE(Read(ch).empty());
}

TEST_F(SimTest, FiveBaudInitReturnsTheNodesKeyBytes) {
    uint32_t ch = Connect(ISO9141_PS, ISO9141_NO_CHECKSUM | ISO9141_K_LINE_ONLY, 10400);
    uint8_t address = 0x33, keys[4] = {};
    SBYTE_ARRAY in{1, &address}, out{4, keys};
    EXPECT_EQ(ERR_PIN_INVALID, api.Ioctl(ch, FIVE_BAUD_INIT, &in, &out));
    ASSERT_EQ(STATUS_NOERROR, SetConfig(ch, J1962_PINS, 0x0B00));
    ASSERT_EQ(STATUS_NOERROR, api.Ioctl(ch, FIVE_BAUD_INIT, &in, &out)) << api.LastError();
    EXPECT_EQ(2u, out.NumOfBytes);
    EXPECT_EQ(0x08, keys[0]);
    EXPECT_EQ(0x08, keys[1]);
    api.SetKLineNode(0x33, 0xEF, 0x8F);
    out.NumOfBytes = 4;
    ASSERT_EQ(STATUS_NOERROR, api.Ioctl(ch, FIVE_BAUD_INIT, &in, &out));
    EXPECT_EQ(0xEF, keys[0]);
    address = 0x34;
    EXPECT_EQ(ERR_FAILED, api.Ioctl(ch, FIVE_BAUD_INIT, &in, &out));
    EXPECT_EQ(ERR_NULL_PARAMETER, api.Ioctl(ch, FIVE_BAUD_INIT, &in, nullptr));
    uint32_t can = Connect(CAN);
    EXPECT_EQ(ERR_INVALID_IOCTL_ID, api.Ioctl(can, FIVE_BAUD_INIT, &in, &out));
}

TEST_F(SimTest, FastInitIsAnsweredByTheKLineNode) {
    uint32_t raw = Connect(ISO14230_PS, ISO9141_NO_CHECKSUM | ISO9141_K_LINE_ONLY, 10400), other = 0;
    ASSERT_EQ(STATUS_NOERROR, SetConfig(raw, J1962_PINS, 0x0B00));
    // Without adapter checksum the application sends and receives the checksum.
    PASSTHRU_MSG req = Msg(ISO14230_PS, {0xC1, 0x33, 0xF1, 0x81, 0x66}), resp = Msg(0, {});
    ASSERT_EQ(STATUS_NOERROR, api.Ioctl(raw, FAST_INIT, &req, &resp)) << api.LastError();
    EXPECT_EQ((Bytes{0x83, 0xF1, 0x10, 0xC1, 0xEF, 0x8F, 0xC3}), DataOf(resp));
    EXPECT_EQ(7u, resp.ExtraDataIndex);
    req = Msg(ISO14230_PS, {0xC1, 0x33, 0xF1, 0x81, 0x67});
    EXPECT_EQ(ERR_FAILED, api.Ioctl(raw, FAST_INIT, &req, &resp));  // wrong checksum: no answer
    // With adapter checksum the adapter adds it and hands the answer's on as extra data.
    ASSERT_EQ(STATUS_NOERROR, api.Open(nullptr, &other));
    uint32_t checked = Connect(ISO14230, 0, 10400, other);
    req = Msg(ISO14230, {0xC1, 0x33, 0xF1, 0x81});
    ASSERT_EQ(STATUS_NOERROR, api.Ioctl(checked, FAST_INIT, &req, &resp)) << api.LastError();
    EXPECT_EQ(7u, resp.DataSize);
    EXPECT_EQ(6u, resp.ExtraDataIndex);
    uint32_t nine = 0, third = 0;
    ASSERT_EQ(STATUS_NOERROR, api.Open(nullptr, &third));
    nine = Connect(ISO9141, 0, 10400, third);
    EXPECT_EQ(ERR_INVALID_IOCTL_ID, api.Ioctl(nine, FAST_INIT, &req, &resp));
}

TEST_F(SimTest, FailNextMakesTheChosenCallsFail) {
    uint32_t ch = Connect(CAN);
    PASSTHRU_MSG m = Msg(CAN, Can(0x100));
    ASSERT_EQ(STATUS_NOERROR, api.FailNext("PassThruWriteMsgs", 2, ERR_BUFFER_FULL));
    EXPECT_EQ(ERR_BUFFER_FULL, Write(ch, m));
    EXPECT_NE(std::string::npos, api.LastError().find("PassThruWriteMsgs"));
    EXPECT_EQ(ERR_BUFFER_FULL, Write(ch, m));
    EXPECT_EQ(STATUS_NOERROR, Write(ch, m));
    QSIM_FRAME f;
    EXPECT_TRUE(Take(QSIM_BUS_CAN1, &f));
    EXPECT_FALSE(Take(QSIM_BUS_CAN1, &f, 50));  // the failed writes sent nothing
    ASSERT_EQ(STATUS_NOERROR, api.FailNext("PassThruConnect", 1, ERR_DEVICE_NOT_CONNECTED));
    uint32_t other = 0;
    EXPECT_EQ(ERR_DEVICE_NOT_CONNECTED, api.Connect(device, J1850VPW, 0, 10400, &other));
    EXPECT_EQ(STATUS_NOERROR, api.Connect(device, J1850VPW, 0, 10400, &other));
    EXPECT_EQ(ERR_INVALID_MSG, api.FailNext("PassThruNothing", 1, ERR_FAILED));
    ASSERT_EQ(STATUS_NOERROR, api.FailNext("PassThruReadMsgs", 5, ERR_FAILED));
    ASSERT_EQ(STATUS_NOERROR, api.FailNext("PassThruReadMsgs", 0, 0));  // removed again
    EXPECT_EQ(ERR_BUFFER_EMPTY, [&] {
        PASSTHRU_MSG r;
        uint32_t n = 1;
        return api.ReadMsgs(ch, &r, &n, 0);
    }());
}

TEST_F(SimTest, VersionTextsAndNoAdapter) {
    char fw[80], dll[80], apiText[80];
    ASSERT_EQ(STATUS_NOERROR, api.ReadVersion(device, fw, dll, apiText));
    EXPECT_STREQ("04.04", apiText);
    api.SetVersions("FW 2.1", nullptr, std::string(100, 'x').c_str());
    ASSERT_EQ(STATUS_NOERROR, api.ReadVersion(device, fw, dll, apiText));
    EXPECT_STREQ("FW 2.1", fw);
    EXPECT_EQ(79u, std::strlen(apiText));
    EXPECT_NE(0u, std::strlen(dll));
    api.SetNoAdapter(1);
    uint32_t id = 0;
    EXPECT_EQ(ERR_DEVICE_NOT_CONNECTED, api.Open(nullptr, &id));
}
