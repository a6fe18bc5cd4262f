// The worker half of RP1210_Ioctl: configuration passed through, the
// five-baud and fast initialisations with their checksum and header count.
#include <cstring>

#include "command_fixture.h"
#include "quarlex_rp1210.h"

namespace {

using cmdtest::Bytes;
using cmdtest::CommandTest;
using conntest::LogCapture;

class IoctlTest : public CommandTest {
  protected:
    void SetUp() override {
        CommandTest::SetUp();
        ASSERT_EQ(Connect(1, "KWP2000"), 10);
        Fake().ClearCalls();
    }
    static int16_t Ioctl(int32_t id, void* input, void* output, int16_t clientId = 10) {
        IoctlRequest req;
        req.ClientID = clientId;
        req.IoctlID = id;
        req.pInput = input;
        req.pOutput = output;
        return HandleIoctl(&req);
    }
    // A response of the adapter to the fast initialisation.
    static void Respond(const Bytes& bytes, uint32_t extraDataIndex) {
        Fake().fastInitResponse = fake::MakeMessage(ISO14230_PS, 0, bytes);
        Fake().fastInitResponse.ExtraDataIndex = extraDataIndex;
    }
};

// An application byte array of exactly its capacity.
struct ByteArray {
    explicit ByteArray(Bytes content) : bytes(new uint8_t[content.size()]) {
        if (!content.empty()) std::memcpy(bytes.get(), content.data(), content.size());
        array.NumOfBytes = static_cast<uint32_t>(content.size());
        array.BytePtr = bytes.get();
    }
    Bytes Filled() const { return Bytes(bytes.get(), bytes.get() + array.NumOfBytes); }
    std::unique_ptr<uint8_t[]> bytes;
    SBYTE_ARRAY array{};
};

TEST_F(IoctlTest, ConfigurationPassesThroughAndTheLibraryWritesIntoIt) {
    Fake().configValues[DATA_RATE] = 10400;
    SCONFIG params[2] = {{DATA_RATE, 0}, {LOOPBACK, 7}};
    SCONFIG_LIST list = {2, params};
    LogCapture log;
    EXPECT_EQ(Ioctl(RP1210_IOCTL_GET_CONFIG, &list, nullptr), 0);
    EXPECT_EQ(params[0].Value, 10400u);
    EXPECT_TRUE(log.Has("   Ioctl GET_CONFIG"));
    EXPECT_TRUE(log.Has("   Number of Parameters: 2"));
    EXPECT_EQ(Ioctl(RP1210_IOCTL_SET_CONFIG, &list, nullptr), 0);
    auto calls = Fake().CallsOf("PassThruIoctl");
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[1].args[1], static_cast<uint32_t>(SET_CONFIG));
    EXPECT_EQ(calls[1].config.size(), 2u);
    EXPECT_TRUE(calls[1].outputNull);

    Fake().FailNext("PassThruIoctl", ERR_FAILED);
    EXPECT_EQ(Ioctl(RP1210_IOCTL_SET_CONFIG, &list, nullptr), ERR_HARDWARE_NOT_RESPONDING);
}

TEST_F(IoctlTest, UnknownIdsAndTheBatteryVoltageAreRefused) {
    for (int32_t id : {RP1210_IOCTL_READ_VBATT, 0, -1}) {
        EXPECT_EQ(Ioctl(id, nullptr, nullptr), ERR_IOCTL_INVALID_ID_VALUE);
        EXPECT_EQ(LastErrorText(), "Invalid Ioctl " + std::to_string(id));
    }
    EXPECT_EQ(Ioctl(RP1210_IOCTL_GET_CONFIG, nullptr, nullptr, 11), ERR_CLIENT_DISCONNECTED);
    EXPECT_TRUE(Fake().Calls().empty());
}

TEST_F(IoctlTest, FiveBaudInitPassesTheAddressAndLogsTheKeyBytes) {
    Fake().fiveBaudKeyBytes = {0x08, 0x08};
    Fake().fiveBaudCount = 2;
    ByteArray in({0x33});
    ByteArray out({0, 0, 0, 0});
    LogCapture log;
    EXPECT_EQ(Ioctl(RP1210_IOCTL_FIVE_BAUD_INIT, &in.array, &out.array), 0);
    EXPECT_EQ(out.Filled(), (Bytes{0x08, 0x08}));
    EXPECT_EQ(Fake().CallsOf("PassThruIoctl")[0].bytes, Bytes{0x33});
    EXPECT_TRUE(log.Has("   Init Address: 0x33"));
    EXPECT_TRUE(log.Has("   Output Size: 2, KeyByte1: 0x8, KeyByte2: 0x8"));
}

// A five-baud input of another size than one byte is reported, and the
// library decides: its answer is the result.
TEST_F(IoctlTest, AFiveBaudInputOfAnotherSizeIsReportedAndLeftToTheLibrary) {
    ByteArray out({0, 0});
    const std::pair<Bytes, int32_t> cases[] = {{{0x33, 0x34}, ERR_INVALID_MSG}, {{}, STATUS_NOERROR}};
    for (const auto& [input, answer] : cases) {
        Fake().ClearCalls();
        ByteArray in(input);
        Fake().FailNext("PassThruIoctl", answer);
        LogCapture log;
        const int16_t expected = answer == STATUS_NOERROR ? 0 : ERR_HARDWARE_NOT_RESPONDING;
        EXPECT_EQ(Ioctl(RP1210_IOCTL_FIVE_BAUD_INIT, &in.array, &out.array), expected);
        EXPECT_TRUE(log.Has("pInput message size error " + std::to_string(input.size())));
        ASSERT_EQ(Fake().CountOf("PassThruIoctl"), 1);
        EXPECT_EQ(Fake().CallsOf("PassThruIoctl")[0].bytes, input);
        EXPECT_FALSE(log.Has("   Init Address"));
    }
}

TEST_F(IoctlTest, FastInitialisationsWithAnInputSizeNotAcceptedNeverReachTheLibrary) {
    ByteArray out({0, 0});
    ByteArray one({0x03});
    EXPECT_EQ(Ioctl(RP1210_IOCTL_FAST_INIT, &one.array, &out.array), ERR_MESSAGE_TOO_LONG);
    EXPECT_EQ(LastErrorText(), "pInput message size error 1");
    // With the driver's checksum the data area holds one byte less.
    ByteArray full(Bytes(PASSTHRU_MSG_DATA_SIZE + 1, 0x11));
    EXPECT_EQ(Ioctl(RP1210_IOCTL_FAST_INIT, &full.array, &out.array), ERR_MESSAGE_TOO_LONG);
    EXPECT_TRUE(Fake().Calls().empty());
    Client(10).Settings.ISO9141ChecksumByDriver = 0;
    EXPECT_EQ(Ioctl(RP1210_IOCTL_FAST_INIT, &full.array, &out.array), 0);
    EXPECT_EQ(Fake().CallsOf("PassThruIoctl")[0].messages[0].DataSize, PASSTHRU_MSG_DATA_SIZE);
}

TEST_F(IoctlTest, FastInitSendsTheMessageWithItsChecksum) {
    ByteArray in({0x03, 0xC1, 0x33, 0xF1, 0x81});
    LogCapture log;
    EXPECT_EQ(Ioctl(RP1210_IOCTL_FAST_INIT, &in.array, nullptr), 0);
    auto calls = Fake().CallsOf("PassThruIoctl");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].args[1], static_cast<uint32_t>(FAST_INIT));
    EXPECT_TRUE(calls[0].outputNull);
    ASSERT_EQ(calls[0].messages.size(), 1u);
    EXPECT_EQ(fake::DataOf(calls[0].messages[0]), (Bytes{0xC1, 0x33, 0xF1, 0x81, 0x66}));
    EXPECT_EQ(calls[0].messages[0].ProtocolID, static_cast<uint32_t>(ISO14230_PS));
    EXPECT_EQ(calls[0].messages[0].TxFlags, 0u);
    EXPECT_TRUE(log.Has("   Input Msg Size: 5, Number of Header bytes 3, Header[0]: 0xc1"));

    Fake().ClearCalls();
    EXPECT_EQ(Ioctl(RP1210_IOCTL_FAST_INIT, nullptr, nullptr), 0);
    EXPECT_TRUE(Fake().CallsOf("PassThruIoctl")[0].inputNull);
}

struct HeaderCase {
    uint8_t Format;
    uint8_t Headers;
};

TEST_F(IoctlTest, TheKwp2000ResponseHeaderCountComesFromItsFormatByte) {
    const HeaderCase cases[] = {{0x83, 3}, {0x80, 4}, {0x03, 1}, {0x00, 2}, {0x41, 1}, {0xC3, 3}};
    for (const HeaderCase& c : cases) {
        Respond({c.Format, 0xEF, 0x8F, 0x00}, 4);
        ByteArray out(Bytes(16, 0xAA));
        EXPECT_EQ(Ioctl(RP1210_IOCTL_FAST_INIT, nullptr, &out.array), 0);
        EXPECT_EQ(out.bytes[0], c.Headers) << std::hex << int(c.Format);
        EXPECT_EQ(out.bytes[1], c.Format);
    }
}

TEST_F(IoctlTest, TheResponseCountLeavesOutTheChecksumWhenTheDriverHandlesIt) {
    Respond({0x03, 0xEF, 0x8F, 0x01, 0x02, 0x03, 0x04}, 7);  // wrong checksum 0x04
    ByteArray out(Bytes(64, 0xAA));
    LogCapture log;
    EXPECT_EQ(Ioctl(RP1210_IOCTL_FAST_INIT, nullptr, &out.array), 0);
    EXPECT_EQ(out.array.NumOfBytes, 7u);
    EXPECT_EQ(out.Filled(), (Bytes{1, 0x03, 0xEF, 0x8F, 0x01, 0x02, 0x03}));
    EXPECT_TRUE(log.Has("   ISO9141/14230 Init RX message Check Sum Error"));
    EXPECT_TRUE(log.Has("   Output Msg Size: 7, Number of header bytes 1, Data[0]: 0x3"));

    Client(10).Settings.ISO9141ChecksumByDriver = 0;
    ByteArray raw(Bytes(64, 0xAA));
    EXPECT_EQ(Ioctl(RP1210_IOCTL_FAST_INIT, nullptr, &raw.array), 0);
    EXPECT_EQ(raw.array.NumOfBytes, 8u);
}

TEST_F(IoctlTest, TheResponseIsCopiedOnlyWithinTheCapacityAndTheDataArea) {
    Respond({0x83, 0xF1, 0x10, 0xC1, 0xEF, 0x8F, 0x00}, 7);
    ByteArray small(Bytes(3, 0xAA));
    EXPECT_EQ(Ioctl(RP1210_IOCTL_FAST_INIT, nullptr, &small.array), 0);
    EXPECT_EQ(small.array.NumOfBytes, 2u);
    EXPECT_EQ((Bytes{small.bytes[0], small.bytes[1], small.bytes[2]}), (Bytes{3, 0x83, 0xF1}));

    // Capacity 0: nothing is written. Capacity 1: no byte to read a header from.
    SBYTE_ARRAY none = {0, nullptr};
    EXPECT_EQ(Ioctl(RP1210_IOCTL_FAST_INIT, nullptr, &none), 0);
    EXPECT_EQ(none.NumOfBytes, 0u);
    ByteArray one(Bytes(1, 0xAA));
    EXPECT_EQ(Ioctl(RP1210_IOCTL_FAST_INIT, nullptr, &one.array), 0);
    EXPECT_EQ(one.bytes[0], 0);
    EXPECT_EQ(one.array.NumOfBytes, 0u);

    // A library that reports more response bytes than its message holds.
    Respond({0xC1, 0xEF, 0x8F, 0x00}, 0xFFFFFFF0u);
    Fake().fastInitResponse.DataSize = 0xFFFFFFF0u;
    ByteArray big(Bytes(PASSTHRU_MSG_DATA_SIZE + 10, 0xAA));
    EXPECT_EQ(Ioctl(RP1210_IOCTL_FAST_INIT, nullptr, &big.array), 0);
    EXPECT_EQ(big.array.NumOfBytes, static_cast<uint32_t>(PASSTHRU_MSG_DATA_SIZE));  // 4128 + 1 - checksum
}

}  // namespace
