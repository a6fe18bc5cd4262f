// Lengths a J2534 library controls never carry a copy past the slot, the
// message's data area or its DataSize; messages too short to hold their
// identifier are dropped.
#include "receive_fixture.h"

namespace rxtest {
namespace {

struct ShortCase {
    const char* what;
    int32_t kind;
    uint32_t protocol;
    uint32_t rxStatus;
    Bytes data;
};

// Each of these once gave a negative or wrapped copy length.
const ShortCase kTooShort[] = {
    {"J1939 of 1 byte", KIND_J1939, CAN, CAN_29BIT_ID, {0x18}},
    {"J1939 of 3 bytes", KIND_J1939, CAN, CAN_29BIT_ID, {0x18, 0xFE, 0xF1}},
    {"standard CAN of 1 byte", KIND_CAN, CAN, 0, {0x01}},
    {"standard CAN of 3 bytes", KIND_CAN, CAN, 0, {0x00, 0x01, 0x23}},
    {"extended CAN of 3 bytes", KIND_CAN, CAN, CAN_29BIT_ID, {0x18, 0xDA, 0xF1}},
    {"ISO 15765 of 3 bytes", KIND_ISO15765, ISO15765, 0, {0x00, 0x07, 0xE8}},
    {"ISO 15765 extended of 4 bytes", KIND_ISO15765, ISO15765, ISO15765_ADDR_TYPE, {0x00, 0x00, 0x07, 0xE8}},
};

TEST_F(ReceiveTest, MessagesTooShortForTheirIdentifierAreDropped) {
    for (const ShortCase& c : kTooShort) {
        int j = AddClient(c.kind);
        uint32_t before = ClientData[j].Queue->WriteIndex;
        EXPECT_EQ(DeliverToClient(j, Rx(c.protocol, c.data, c.rxStatus)), 0) << c.what;
        EXPECT_EQ(ClientData[j].Queue->WriteIndex, before) << c.what;
    }
}

TEST_F(ReceiveTest, ExtraDataIndexBeyondDataSizeCountsOnlyTheData) {
    int j = AddClient(KIND_J1939);
    PASSTHRU_MSG msg = Rx(CAN, {0x18, 0xFE, 0xF1, 0x00, 0xAA, 0xBB}, CAN_29BIT_ID);
    msg.ExtraDataIndex = 1000;  // the library claims more than it gave
    Bytes stored = Stored(j, msg);
    ASSERT_EQ(stored.size(), 6u + 7u);
    EXPECT_EQ(stored[11], 0xAA);
    EXPECT_EQ(stored[12], 0xBB);
}

TEST_F(ReceiveTest, DataSizeBeyondTheDataAreaIsBoundedByIt) {
    int j = AddClient(KIND_ISO9141);
    ClientData[j].Settings.ISO9141ChecksumByDriver = 0;
    PASSTHRU_MSG msg = Rx(ISO9141, Bytes(PASSTHRU_MSG_DATA_SIZE, 0x22));
    msg.DataSize = 0xFFFFFFF0u;
    msg.ExtraDataIndex = 0xFFFFFFF0u;
    // The whole data area in raw mode: header form + 4128 bytes, within the slot.
    Bytes stored = Stored(j, msg);
    EXPECT_EQ(stored.size(), 6u + PASSTHRU_MSG_DATA_SIZE);
}

// The ISO 15765 data is counted from DataSize: a DataSize larger than
// ExtraDataIndex can no longer run past the slot, and the stored length
// always equals what was copied.
TEST_F(ReceiveTest, Iso15765DataCountsFromDataSizeWithinTheSlot) {
    int j = AddClient(KIND_ISO15765);
    PASSTHRU_MSG msg = Rx(ISO15765, Bytes(PASSTHRU_MSG_DATA_SIZE, 0x33));
    msg.ExtraDataIndex = 10;                // passes the size gate
    EXPECT_EQ(DeliverToClient(j, msg), 0);  // 12 + 4124 bytes would not fit 4108
    msg = Rx(ISO15765, Bytes(4100, 0x33));  // 12 + 4096 = 4108: the largest
    msg.ExtraDataIndex = 10;
    EXPECT_EQ(Stored(j, msg).size(), 4108u);
    msg.DataSize = 4101;
    EXPECT_EQ(DeliverToClient(j, msg), 0);
}

// Raw mode keeps the checksum: what is built is one byte longer than the
// delivered converted message, and it still fits the slot.
TEST_F(ReceiveTest, Iso9141RawModeBuildsWithinTheSlot) {
    int j = AddClient(KIND_KWP2000);
    ClientData[j].Settings.ISO9141ChecksumByDriver = 0;
    RxSlotView slot = SlotAtWriteIndex(j);
    EXPECT_EQ(slot.Room, 4140u);
    Bytes stored = Stored(j, Rx(ISO14230, Bytes(PASSTHRU_MSG_DATA_SIZE, 0x80)));
    EXPECT_EQ(stored.size(), PASSTHRU_MSG_DATA_SIZE + 6u);
    EXPECT_LE(stored.size(), slot.Room);
}

}  // namespace
}  // namespace rxtest
