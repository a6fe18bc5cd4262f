/* SAE J2534-1 04.04 PassThru declarations as QUARLEX and QuarlexSim use them.
 *
 * Written for this project. Every "unsigned long" of the J2534 API is 32 bits
 * here on every platform (uint32_t), with plain C linkage; on Windows the
 * functions use the standard calling convention. */
#ifndef QUARLEX_J2534_H
#define QUARLEX_J2534_H

#include <stdint.h>

#if defined(_WIN32)
#define PTAPI __stdcall
#else
#define PTAPI
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Status codes */
#define STATUS_NOERROR 0x00
#define ERR_NOT_SUPPORTED 0x01
#define ERR_INVALID_CHANNEL_ID 0x02
#define ERR_INVALID_PROTOCOL_ID 0x03
#define ERR_NULL_PARAMETER 0x04
#define ERR_INVALID_IOCTL_VALUE 0x05
#define ERR_INVALID_FLAGS 0x06
#define ERR_FAILED 0x07
#define ERR_DEVICE_NOT_CONNECTED 0x08
#define ERR_TIMEOUT 0x09
#define ERR_INVALID_MSG 0x0A
#define ERR_INVALID_TIME_INTERVAL 0x0B
#define ERR_EXCEEDED_LIMIT 0x0C
#define ERR_INVALID_MSG_ID 0x0D
/* RP1210 uses the same name for another code: where both headers are
 * included, ERR_DEVICE_IN_USE is the RP1210 code and this one is only
 * available as J2534_ERR_DEVICE_IN_USE. */
#define J2534_ERR_DEVICE_IN_USE 0x0E
#ifndef QUARLEX_RP1210_H
#define ERR_DEVICE_IN_USE J2534_ERR_DEVICE_IN_USE
#endif
#define ERR_INVALID_IOCTL_ID 0x0F
#define ERR_BUFFER_EMPTY 0x10
#define ERR_BUFFER_FULL 0x11
#define ERR_BUFFER_OVERFLOW 0x12
#define ERR_PIN_INVALID 0x13
#define ERR_CHANNEL_IN_USE 0x14
#define ERR_MSG_PROTOCOL_ID 0x15
#define ERR_INVALID_FILTER_ID 0x16
#define ERR_NO_FLOW_CONTROL 0x17
#define ERR_NOT_UNIQUE 0x18
#define ERR_INVALID_BAUDRATE 0x19
#define ERR_INVALID_DEVICE_ID 0x1A

/* Protocol ids */
#define J1850VPW 0x01
#define J1850PWM 0x02
#define ISO9141 0x03
#define ISO14230 0x04
#define CAN 0x05
#define ISO15765 0x06
#define SCI_A_ENGINE 0x07
#define SCI_A_TRANS 0x08
#define SCI_B_ENGINE 0x09
#define SCI_B_TRANS 0x0A
#define ISO9141_PS 0x8002
#define ISO14230_PS 0x8003
#define CAN_PS 0x8004
#define ISO15765_PS 0x8005
#define GM_UART_PS 0x8009
#define J1708_PS 0x800D
/* Library-specific protocol id of the CEC1 link. */
#define CEC1_PROTOCOL_ID 0x10000002

/* Connect flags */
#define CAN_29BIT_ID 0x00000100
#define ISO9141_NO_CHECKSUM 0x00000200
#define CAN_ID_BOTH 0x00000800
#define ISO9141_K_LINE_ONLY 0x00001000

/* Transmit flags */
#define ISO15765_FRAME_PAD 0x00000040
#define ISO15765_ADDR_TYPE 0x00000080
#define TX_NORMAL_TRANSMIT 0x00000000
/* Bits 12 to 15 of TxFlags: index of the sending driver client. */
#define TX_CLIENT_INDEX_SHIFT 12
#define TX_CLIENT_INDEX_MASK 0x0000F000u

/* Receive status */
#define TX_MSG_TYPE 0x00000001
#define START_OF_MESSAGE 0x00000002
#define RX_BREAK 0x00000004
#define TX_INDICATION 0x00000008
#define ISO15765_PADDING_ERROR 0x00000010
#define ISO15765_EXT_ADDR 0x00000080

/* Filter types */
#define PASS_FILTER 0x01
#define BLOCK_FILTER 0x02
#define FLOW_CONTROL_FILTER 0x03

/* I/O control ids */
#define GET_CONFIG 0x01
#define SET_CONFIG 0x02
#define READ_VBATT 0x03
#define FIVE_BAUD_INIT 0x04
#define FAST_INIT 0x05
#define CLEAR_TX_BUFFER 0x07
#define CLEAR_RX_BUFFER 0x08
#define CLEAR_PERIODIC_MSGS 0x09
#define CLEAR_MSG_FILTERS 0x0A
#define CLEAR_FUNCT_MSG_LOOKUP_TABLE 0x0B
#define ADD_TO_FUNCT_MSG_LOOKUP_TABLE 0x0C
#define DELETE_FROM_FUNCT_MSG_LOOKUP_TABLE 0x0D
#define READ_PROG_VOLTAGE 0x0E

/* Configuration parameters */
#define DATA_RATE 0x01
#define LOOPBACK 0x03
#define NODE_ADDRESS 0x04
#define NETWORK_LINE 0x05
#define P1_MIN 0x06
#define P1_MAX 0x07
#define P2_MIN 0x08
#define P2_MAX 0x09
#define P3_MIN 0x0A
#define P3_MAX 0x0B
#define P4_MIN 0x0C
#define P4_MAX 0x0D
#define W1 0x0E
#define W2 0x0F
#define W3 0x10
#define W4 0x11
#define W5 0x12
#define TIDLE 0x13
#define TINIL 0x14
#define TWUP 0x15
#define PARITY 0x16
#define BIT_SAMPLE_POINT 0x17
#define SYNC_JUMP_WIDTH 0x18
#define W0 0x19
#define T1_MAX 0x1A
#define T2_MAX 0x1B
#define T4_MAX 0x1C
#define T5_MAX 0x1D
#define ISO15765_BS 0x1E
#define ISO15765_STMIN 0x1F
#define DATA_BITS 0x20
#define FIVE_BAUD_MOD 0x21
#define BS_TX 0x22
#define STMIN_TX 0x23
#define T3_MAX 0x24
#define ISO15765_WFT_MAX 0x25
/* SAE J2534-2 parameters */
#define CAN_MIXED_FORMAT 0x8000
#define J1962_PINS 0x8001

#define PASSTHRU_MSG_DATA_SIZE 4128
/* A CAN message (CAN, ISO 15765, J1939 over CAN) opens its Data with the
 * identifier in this many bytes, most significant first. */
#define J2534_CAN_ID_BYTES 4

typedef struct {
    uint32_t ProtocolID;
    uint32_t RxStatus;
    uint32_t TxFlags;
    uint32_t Timestamp;
    uint32_t DataSize;
    uint32_t ExtraDataIndex;
    unsigned char Data[PASSTHRU_MSG_DATA_SIZE];
} PASSTHRU_MSG;

typedef struct {
    uint32_t Parameter;
    uint32_t Value;
} SCONFIG;

typedef struct {
    uint32_t NumOfParams;
    SCONFIG* ConfigPtr;
} SCONFIG_LIST;

typedef struct {
    uint32_t NumOfBytes;
    unsigned char* BytePtr;
} SBYTE_ARRAY;

/* Entry point types, in the order the driver binds them. */
typedef int32_t(PTAPI* PTOPEN)(void* pName, uint32_t* pDeviceID);
typedef int32_t(PTAPI* PTCLOSE)(uint32_t DeviceID);
typedef int32_t(PTAPI* PTCONNECT)(uint32_t DeviceID, uint32_t ProtocolID, uint32_t Flags, uint32_t BaudRate,
                                  uint32_t* pChannelID);
typedef int32_t(PTAPI* PTDISCONNECT)(uint32_t ChannelID);
typedef int32_t(PTAPI* PTREADMSGS)(uint32_t ChannelID, PASSTHRU_MSG* pMsg, uint32_t* pNumMsgs, uint32_t Timeout);
typedef int32_t(PTAPI* PTWRITEMSGS)(uint32_t ChannelID, PASSTHRU_MSG* pMsg, uint32_t* pNumMsgs, uint32_t Timeout);
typedef int32_t(PTAPI* PTSTARTPERIODICMSG)(uint32_t ChannelID, PASSTHRU_MSG* pMsg, uint32_t* pMsgID,
                                           uint32_t TimeInterval);
typedef int32_t(PTAPI* PTSTOPPERIODICMSG)(uint32_t ChannelID, uint32_t MsgID);
typedef int32_t(PTAPI* PTSTARTMSGFILTER)(uint32_t ChannelID, uint32_t FilterType, PASSTHRU_MSG* pMaskMsg,
                                         PASSTHRU_MSG* pPatternMsg, PASSTHRU_MSG* pFlowControlMsg, uint32_t* pFilterID);
typedef int32_t(PTAPI* PTSTOPMSGFILTER)(uint32_t ChannelID, uint32_t FilterID);
typedef int32_t(PTAPI* PTSETPROGRAMMINGVOLTAGE)(uint32_t DeviceID, uint32_t PinNumber, uint32_t Voltage);
typedef int32_t(PTAPI* PTREADVERSION)(uint32_t DeviceID, char* pFirmwareVersion, char* pDllVersion, char* pApiVersion);
typedef int32_t(PTAPI* PTGETLASTERROR)(char* pErrorDescription);
typedef int32_t(PTAPI* PTIOCTL)(uint32_t ChannelID, uint32_t IoctlID, void* pInput, void* pOutput);
/* Optional entries some libraries offer. */
typedef int32_t(PTAPI* PTREADIPSETUP)(uint32_t DeviceID, char* pText1, char* pText2, char* pFirmwareVersion,
                                      char* pDllVersion, char* pApiVersion);
/* Adapter presence probe: non-zero means that no adapter is attached. */
typedef int32_t(PTAPI* PTGETNEXTVOXTRA)(void* p1, void* p2, void* p3);

#ifdef __cplusplus
}
#endif

#endif /* QUARLEX_J2534_H */
