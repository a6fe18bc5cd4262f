// The address-claim frame codec, byte by byte.
#include <gtest/gtest.h>

#include <vector>

#include "driver/j1939/claim_frames.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint8_t kName[kNameSize] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};

Bytes Sent(const PASSTHRU_MSG& msg) { return Bytes(msg.Data, msg.Data + msg.DataSize); }

TEST(ClaimFrames, AddressClaimedCarriesTheNameToTheGlobalAddressWithTheSenderTag) {
    PASSTHRU_MSG msg{};
    BuildAddressClaimed(msg, CAN, 5, 0x80, kName);
    EXPECT_EQ(static_cast<uint32_t>(CAN), msg.ProtocolID);
    EXPECT_EQ(CAN_29BIT_ID | 0x5000u, msg.TxFlags);  // ClientIndex 5 in bits 12..15
    EXPECT_EQ(0u, msg.RxStatus);
    EXPECT_EQ(0u, msg.ExtraDataIndex);
    EXPECT_EQ((Bytes{
                  0x18,                    // priority 6, data pages 0
                  0xEE,                    // PF: Address Claimed
                  0xFF,                    // PS: global
                  0x80,                    // SA: the claimed address
                  0x11, 0x22, 0x33, 0x44,  // NAME bytes 0..3 (least significant first)
                  0x55, 0x66, 0x77, 0x88,  // NAME bytes 4..7
              }),
              Sent(msg));
}

TEST(ClaimFrames, CannotClaimComesFromTheNullAddress) {
    PASSTHRU_MSG msg{};
    BuildCannotClaim(msg, CAN, 15, kName);
    EXPECT_EQ(CAN_29BIT_ID | 0xF000u, msg.TxFlags);  // ClientIndex 15
    EXPECT_EQ((Bytes{
                  0x18,                                            // priority 6
                  0xEE,                                            // PF: Address Claimed
                  0xFF,                                            // PS: global
                  0xFE,                                            // SA: null address
                  0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88,  // NAME
              }),
              Sent(msg));
}

TEST(ClaimFrames, NameManagementReplyGoesToTheRequester) {
    const uint8_t answer[J1939_FRAME_DATA_BYTES] = {1, 2, 3, 4, 5, 6, 7, 8};
    PASSTHRU_MSG msg{};
    BuildJ1939Frame(msg, CAN, 0, J1939_PF_NAME_MANAGEMENT, 0x31, 0x80, answer);
    EXPECT_EQ((Bytes{
                  0x18,                    // priority 6
                  0x93,                    // PF: NAME management
                  0x31,                    // PS: the requester
                  0x80,                    // SA: our address
                  1, 2, 3, 4, 5, 6, 7, 8,  // the answer
              }),
              Sent(msg));
}

TEST(ClaimFrames, ParseReadsIdentifierFieldsAndRefusesWhatIsNotOneCanFrame) {
    const uint8_t bytes[12] = {
        0x1B,  // priority 6, extended data page 1, data page 1
        0xEA,  // PF: request
        0x80,  // PS
        0x31,  // SA
        0x00, 0xEE, 0x00, 0, 0, 0, 0, 0,
    };
    J1939Frame frame;
    ASSERT_TRUE(ParseJ1939Frame(bytes, 7, frame));
    EXPECT_EQ(6, frame.Priority);
    EXPECT_EQ(3, frame.DataPages);
    EXPECT_EQ(0xEA, frame.Pf);
    EXPECT_EQ(0x80, frame.Ps);
    EXPECT_EQ(0x31, frame.Sa);
    EXPECT_EQ(3u, frame.DataBytes);
    EXPECT_EQ(bytes + 4, frame.Data);
    EXPECT_TRUE(ParseJ1939Frame(bytes, 4, frame));
    EXPECT_FALSE(ParseJ1939Frame(bytes, 3, frame));
    EXPECT_FALSE(ParseJ1939Frame(bytes, 13, frame));
}

struct LengthCase {
    uint8_t pf;
    uint32_t length;  // identifier and data bytes
    bool request, claim, nameManagement;
};

TEST(ClaimFrames, ClaimsAndNameManagementNeedEightDataBytesRequestsThree) {
    const LengthCase cases[] = {
        {0xEA, 6, false, false, false},  {0xEA, 7, true, false, false},  {0xEA, 12, true, false, false},
        {0xEE, 11, false, false, false}, {0xEE, 12, false, true, false}, {0x93, 11, false, false, false},
        {0x93, 12, false, false, true},
    };
    for (const LengthCase& c : cases) {
        const uint8_t bytes[12] = {0x18, c.pf, 0xFF, 0x20, 0x00, 0xEE, 0x00, 0, 0, 0, 0, 0};
        J1939Frame frame;
        ASSERT_TRUE(ParseJ1939Frame(bytes, c.length, frame));
        EXPECT_EQ(c.request, IsAddressClaimRequest(frame)) << int(c.pf) << " " << c.length;
        EXPECT_EQ(c.claim, IsAddressClaimFrame(frame)) << int(c.pf) << " " << c.length;
        EXPECT_EQ(c.nameManagement, IsNameManagementFrame(frame)) << int(c.pf) << " " << c.length;
    }
}

TEST(ClaimFrames, RequestsForOtherPgnsAreNotClaimRequests) {
    const uint8_t bytes[7] = {0x18, 0xEA, 0xFF, 0x20, 0x00, 0xEC, 0x00};  // PGN 60416
    J1939Frame frame;
    ASSERT_TRUE(ParseJ1939Frame(bytes, 7, frame));
    EXPECT_FALSE(IsAddressClaimRequest(frame));
}

TEST(ClaimFrames, NamesCompareAsUnsignedNumbersFromTheTopByte) {
    const uint8_t low[kNameSize] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
    const uint8_t high[kNameSize] = {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x80};
    const uint8_t highPlusOne[kNameSize] = {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x80};
    EXPECT_LT(CompareNames(low, high), 0);
    EXPECT_GT(CompareNames(high, low), 0);
    EXPECT_LT(CompareNames(high, highPlusOne), 0);
    EXPECT_EQ(0, CompareNames(high, high));
}

Bytes Answer(uint8_t mode, const uint8_t name[kNameSize]) {
    uint8_t answer[J1939_FRAME_DATA_BYTES] = {};
    if (!BuildNameManagementAnswer(mode, name, answer)) return {};
    return Bytes(answer, answer + J1939_FRAME_DATA_BYTES);
}

TEST(ClaimFrames, NameManagementAnswers) {
    EXPECT_EQ((Bytes{
                  0x01,  // refusal reason for a pending NAME
                  0xFF,  // not used
                  0xF4,  // mode 4: negative acknowledgement
                  0xFF,
                  0xFF,
                  0xFF,
                  0xFF,
                  0xFF,
              }),
              Answer(0, kName));
    EXPECT_EQ((Bytes{
                  0x04,  // refusal reason for adopting a pending NAME
                  0xFF,  // not used
                  0xF4,  // mode 4: negative acknowledgement
                  0xFF,
                  0xFF,
                  0xFF,
                  0xFF,
                  0xFF,
              }),
              Answer(5, kName));
    EXPECT_EQ((Bytes{
                  0xFF,                          // not used
                  0xFF,                          // qualifier: not used
                  0x22,                          // NAME byte 2 bits 5..7 (0x33 & 0xE0), mode 2: current NAME
                  0x44, 0x55, 0x66, 0x77, 0x88,  // NAME bytes 3..7
              }),
              Answer(6, kName));
    for (uint8_t mode : {1, 2, 3, 4, 7, 8, 9, 15}) EXPECT_TRUE(Answer(mode, kName).empty()) << int(mode);
}

struct QualifierCase {
    uint8_t qualifier;
    int byte;      // message byte changed (-1 none)
    uint8_t flip;  // bits flipped in it
    bool matches;
};

TEST(ClaimFrames, QualifierLeavesOutTheFieldsOfItsSetBits) {
    const QualifierCase cases[] = {
        {0x00, -1, 0x00, true},                          // all fields equal
        {0x00, 2, 0x10, true},                           // byte 2 bit 4 belongs to no compared field
        {0x00, 2, 0x20, false},                          // manufacturer code (byte 2)
        {0x01, 2, 0x20, true},  {0x00, 3, 0x01, false},  // manufacturer code (byte 3)
        {0x01, 3, 0x01, true},  {0x00, 4, 0x01, false},  // ECU instance
        {0x02, 4, 0x01, true},  {0x02, 4, 0x08, false},  // function instance, still compared
        {0x04, 4, 0x08, true},  {0x00, 5, 0x10, false},  // function
        {0x08, 5, 0x10, true},  {0x00, 6, 0x02, false},  // vehicle system
        {0x00, 6, 0x01, true},                           // reserved bit
        {0x10, 6, 0x02, true},  {0x00, 7, 0x01, false},  // vehicle system instance
        {0x20, 7, 0x01, true},  {0x00, 7, 0x10, false},  // industry group
        {0x40, 7, 0x10, true},  {0x00, 7, 0x80, false},  // arbitrary address capable
        {0x80, 7, 0x80, true},  {0xFF, 7, 0xFF, true},   // nothing compared
    };
    for (const QualifierCase& c : cases) {
        uint8_t bytes[12] = {0x18, 0x93, 0xFF, 0x31};
        for (int i = 0; i < kNameSize; ++i) bytes[4 + i] = kName[i];
        bytes[4 + 1] = c.qualifier;
        bytes[4 + 2] = static_cast<uint8_t>((kName[2] & 0xF0) | kNmRequestAddressClaim);
        if (c.byte >= 0) bytes[4 + c.byte] ^= c.flip;
        J1939Frame frame;
        ASSERT_TRUE(ParseJ1939Frame(bytes, 12, frame));
        EXPECT_EQ(kNmRequestAddressClaim, NameManagementMode(frame));
        EXPECT_EQ(c.matches, NameMatchesQualifier(frame, kName))
            << "qualifier " << int(c.qualifier) << " byte " << c.byte << " flip " << int(c.flip);
    }
}

}  // namespace
