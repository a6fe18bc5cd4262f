// QuarlexSerial when the adapter misbehaves or goes away: unplugged or the
// TCP peer gone while a channel is open (every call fails in bounded time,
// and frames flow again once it is back), line noise and over-long lines
// (skipped and counted, never carried out), a transmit side that takes
// nothing (writes wait, then report ERR_BUFFER_FULL; nothing reordered or
// lost), frames the adapter refuses, and its overrun flags.
#include "j2534/serial/tests/serial_test_support.h"

namespace qsim::test {

namespace {

struct Transport {
    const char* name;
    FakeDialect dialect;
    FakeTransport transport;
};

const Transport kTransports[] = {
    {"Lawicel on a pty", FakeDialect::Lawicel, FakeTransport::Pty},
    {"Lawicel over TCP", FakeDialect::Lawicel, FakeTransport::Tcp},
    {"CANable on a pty", FakeDialect::Canable, FakeTransport::Pty},
};

// Reads until a message comes or the bound passes; the last status.
int32_t ReadWithin(Opened& o, PASSTHRU_MSG* m, uint32_t boundMs) {
    auto start = std::chrono::steady_clock::now();
    int32_t status;
    do {
        status = o.ReadOne(m, 100);
    } while (status != STATUS_NOERROR && ElapsedMs(start) < boundMs);
    return status;
}

TEST(SerialFaults, AnAdapterThatGoesAwayFailsEveryCallInBoundedTimeAndWorksAgainWhenBack) {
    for (const Transport& t : kTransports) {
        SCOPED_TRACE(t.name);
        FakeAdapter fake(t.dialect, t.transport);
        Opened o(fake.Port());
        ASSERT_TRUE(o.Ok()) << LastError();
        fake.Unplug();

        // A read waiting for frames learns it and returns before its time-out.
        auto start = std::chrono::steady_clock::now();
        PASSTHRU_MSG m{};
        EXPECT_EQ(ERR_DEVICE_NOT_CONNECTED, o.ReadOne(&m, 20000));
        EXPECT_LT(ElapsedMs(start), 10000u);
        EXPECT_NE(std::string::npos, LastError().find(fake.Port().substr(0, 20))) << LastError();
        EXPECT_EQ(ERR_DEVICE_NOT_CONNECTED, o.Write(Can(0x100, {1})));
        uint32_t iso = 0;
        EXPECT_EQ(ERR_DEVICE_NOT_CONNECTED, PassThruConnect(o.device, ISO15765, 0, 500000, &iso));
        EXPECT_LT(ElapsedMs(start), 10000u);

        // Back: the port is found again, the adapter set up as it was, and frames flow.
        fake.ClearLines();
        fake.Plug();
        ASSERT_TRUE(fake.AwaitLines("O", 1, 10000));
        EXPECT_EQ(1u, fake.CountLines("S6"));
        fake.Send("t2001AA\r");
        ASSERT_EQ(STATUS_NOERROR, ReadWithin(o, &m, kAwaitMs)) << LastError();
        EXPECT_EQ(Can(0x200, {0xAA}), DataOf(m));
        EXPECT_EQ(STATUS_NOERROR, o.Write(Can(0x300, {2}))) << LastError();
        EXPECT_TRUE(fake.AwaitLines("t3001", 1, kAwaitMs));
        EXPECT_EQ(1u, Counts().reopened);
    }
}

TEST(SerialFaults, AClientReconnectsThroughCloseAndOpenAfterTheAdapterCameBack) {
    FakeAdapter fake(FakeDialect::Lawicel, FakeTransport::Pty);
    {
        Opened o(fake.Port());
        ASSERT_TRUE(o.Ok()) << LastError();
        fake.Unplug();
        PASSTHRU_MSG m{};
        EXPECT_EQ(ERR_DEVICE_NOT_CONNECTED, o.ReadOne(&m, 20000));
    }
    // While it is away, opening fails at once with the reason.
    uint32_t device = 0;
    EXPECT_EQ(ERR_DEVICE_NOT_CONNECTED, PassThruOpen(const_cast<char*>(fake.Port().c_str()), &device));
    EXPECT_NE(std::string::npos, LastError().find("cannot open")) << LastError();
    fake.Plug();
    Opened again(fake.Port());
    ASSERT_TRUE(again.Ok()) << LastError();
    fake.Send("t1000\r");
    PASSTHRU_MSG m{};
    EXPECT_EQ(STATUS_NOERROR, again.ReadOne(&m)) << LastError();
}

TEST(SerialFaults, AnAdapterThatStopsAnsweringIsTakenAsGoneAndSetUpAgainOnceItAnswers) {
    FakeAdapter fake(FakeDialect::Lawicel, FakeTransport::Pty);
    Opened o(fake.Port());
    ASSERT_TRUE(o.Ok()) << LastError();
    fake.SetDialect(FakeDialect::Mute);                                  // wedged: it reads, and answers nothing
    EXPECT_EQ(STATUS_NOERROR, o.Write(Can(0x100, {1}))) << LastError();  // its answer may still come
    auto start = std::chrono::steady_clock::now();
    PASSTHRU_MSG m{};
    EXPECT_EQ(ERR_DEVICE_NOT_CONNECTED, o.ReadOne(&m, 30000));
    EXPECT_LT(ElapsedMs(start), 20000u);
    EXPECT_NE(std::string::npos, LastError().find("answers nothing")) << LastError();
    fake.ClearLines();
    fake.SetDialect(FakeDialect::Lawicel);
    ASSERT_TRUE(fake.AwaitLines("O", 1, 10000));
    fake.Send("t2001AA\r");
    ASSERT_EQ(STATUS_NOERROR, ReadWithin(o, &m, kAwaitMs)) << LastError();
    EXPECT_EQ(Can(0x200, {0xAA}), DataOf(m));
}

// Lines that must not become frames or answers; each followed by a good frame.
struct NoiseCase {
    const char* bytes;
    uint64_t noise, overlong;
};

const NoiseCase kNoise[] = {
    {"t12G2AABB\r", 1, 0},         // not hex
    {"t1239AABB\r", 1, 0},         // length beyond 8
    {"t1232AA\r", 1, 0},           // half the data
    {"T2000000000\r", 1, 0},       // an identifier beyond 29 bits
    {"t1232AABBEA60\r", 1, 0},     // a time stamp of 60000 ms
    {"\x01\x02\xff\xfe\r", 1, 0},  // line noise
    {"F0G\r", 1, 0},               // a broken status
    {"hello adapter\r", 1, 0},     // text nobody asked for
};

TEST(SerialFaults, LineNoiseAndOverlongLinesAreSkippedAndCountedNeverCarriedOut) {
    FakeAdapter fake(FakeDialect::Lawicel, FakeTransport::Pty);
    Opened o(fake.Port());
    ASSERT_TRUE(o.Ok()) << LastError();
    uint64_t noise = 0, overlong = 0;
    for (const NoiseCase& c : kNoise) {
        SCOPED_TRACE(c.bytes);
        fake.Send(std::string(c.bytes) + "t1231AA\r");
        PASSTHRU_MSG m{};
        ASSERT_EQ(STATUS_NOERROR, o.ReadOne(&m)) << LastError();
        EXPECT_EQ(Can(0x123, {0xAA}), DataOf(m));  // the good frame, and only it
        noise += c.noise;
        overlong += c.overlong;
        EXPECT_EQ(noise, Counts().noise);
    }
    // An over-long line that starts like a frame: dropped to its end, whatever it holds.
    fake.Send("t1238" + std::string(200, '7') + "\rz\rt4560\r");
    PASSTHRU_MSG m{};
    ASSERT_EQ(STATUS_NOERROR, o.ReadOne(&m)) << LastError();
    EXPECT_EQ(Can(0x456), DataOf(m));
    uint32_t count = 1;
    EXPECT_EQ(ERR_BUFFER_EMPTY, PassThruReadMsgs(o.channel, &m, &count, 0));
    SerialCounts counts = Counts();
    EXPECT_EQ(1u, counts.overlong);
    EXPECT_EQ(1u, counts.unexpected);  // the z nobody was waiting for
    // The link still works both ways.
    EXPECT_EQ(STATUS_NOERROR, o.Write(Can(0x321, {9}))) << LastError();
    EXPECT_TRUE(fake.AwaitLines("t3211", 1, kAwaitMs));
}

TEST(SerialFaults, AFullTransmitSideWaitsThenReportsBufferFullAndLosesOrReordersNothing) {
    for (const Transport& t : kTransports) {
        if (t.transport == FakeTransport::Tcp) continue;  // a socket's buffers take megabytes first
        SCOPED_TRACE(t.name);
        FakeAdapter fake(t.dialect, t.transport);
        Opened o(fake.Port());
        ASSERT_TRUE(o.Ok()) << LastError();
        fake.ClearLines();
        fake.StopReading(true);
        // Write until the link refuses: every write that succeeded counts.
        std::vector<std::string> written;
        int32_t status = STATUS_NOERROR;
        auto start = std::chrono::steady_clock::now();
        // A pty holds some 64 KiB: a few thousand frames of 8 bytes.
        for (uint32_t i = 0; i < 20000 && status == STATUS_NOERROR; ++i) {
            uint32_t id = 0x100 + (i % 0x600);
            status = o.Write(Can(id, {uint8_t(i), uint8_t(i >> 8), 3, 4, 5, 6, 7, 8}));
            if (status == STATUS_NOERROR) {
                char line[32];
                std::snprintf(line, sizeof line, "t%03X8%02X%02X030405060708", id, i & 0xFF, (i >> 8) & 0xFF);
                written.push_back(line);
            }
        }
        EXPECT_EQ(ERR_BUFFER_FULL, status) << LastError();
        EXPECT_LT(ElapsedMs(start), 30000u);
        ASSERT_FALSE(written.empty());
        // A write while it stays full fails without waiting long.
        start = std::chrono::steady_clock::now();
        EXPECT_EQ(ERR_BUFFER_FULL, o.Write(Can(0x7FF)));
        EXPECT_LT(ElapsedMs(start), 2000u);
        // The adapter reads again: it gets exactly the frames reported written, in order.
        fake.StopReading(false);
        ASSERT_TRUE(fake.AwaitLines("t", written.size(), 10000));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        std::vector<std::string> got;
        for (const std::string& line : fake.Lines())
            if (line[0] == 't') got.push_back(line);  // the status polls between them are the library's own
        EXPECT_EQ(written, got);
        // And it works on.
        fake.ClearLines();
        EXPECT_EQ(STATUS_NOERROR, o.Write(Can(0x042, {1}))) << LastError();
        EXPECT_TRUE(fake.AwaitLines("t042", 1, kAwaitMs));
    }
}

TEST(SerialFaults, AFrameTheAdapterRefusesIsReportedAndNotCountedAsWritten) {
    FakeAdapter fake(FakeDialect::Lawicel, FakeTransport::Pty);
    Opened o(fake.Port());
    ASSERT_TRUE(o.Ok()) << LastError();
    ASSERT_EQ(STATUS_NOERROR, PassThruIoctl(o.channel, CLEAR_RX_BUFFER, nullptr, nullptr));
    SCONFIG loop{LOOPBACK, 1};
    SCONFIG_LIST list{1, &loop};
    ASSERT_EQ(STATUS_NOERROR, PassThruIoctl(o.channel, SET_CONFIG, &list, nullptr));
    fake.RefuseFrames(true);
    PASSTHRU_MSG msgs[2] = {Message(Can(0x101, {1})), Message(Can(0x102, {2}))};
    uint32_t count = 2;
    EXPECT_EQ(ERR_BUFFER_FULL, PassThruWriteMsgs(o.channel, msgs, &count, 0));
    EXPECT_EQ(0u, count);
    EXPECT_NE(std::string::npos, LastError().find("refused the frame")) << LastError();
    EXPECT_EQ(1u, Counts().refusedFrames);
    // Nothing looped back for the refused frame.
    PASSTHRU_MSG m{};
    uint32_t one = 1;
    EXPECT_EQ(ERR_BUFFER_EMPTY, PassThruReadMsgs(o.channel, &m, &one, 0));
    fake.RefuseFrames(false);
    count = 2;
    EXPECT_EQ(STATUS_NOERROR, PassThruWriteMsgs(o.channel, msgs, &count, 0)) << LastError();
    EXPECT_EQ(2u, count);
}

TEST(SerialFaults, TheAdaptersOverrunFlagsAreReportedAsABufferOverflow) {
    FakeAdapter fake(FakeDialect::Lawicel, FakeTransport::Pty);
    Opened o(fake.Port());
    ASSERT_TRUE(o.Ok()) << LastError();
    fake.SetStatusFlags(0x08);  // data overrun, in the answer to the next F
    // The status is asked once a second while the channel is open.
    auto start = std::chrono::steady_clock::now();
    int32_t status = STATUS_NOERROR;
    PASSTHRU_MSG m{};
    do {
        status = o.ReadOne(&m, 100);
    } while (status != ERR_BUFFER_OVERFLOW && ElapsedMs(start) < kAwaitMs);
    EXPECT_EQ(ERR_BUFFER_OVERFLOW, status);
    EXPECT_EQ(1u, Counts().overruns);
    // Reported once: the next read waits for frames again.
    fake.Send("t1000\r");
    EXPECT_EQ(STATUS_NOERROR, o.ReadOne(&m)) << LastError();
}

}  // namespace

}  // namespace qsim::test
