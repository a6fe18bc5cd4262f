/* QUARLEX RP1210C driver: the interface for application developers.
 *
 * Written for this project. The twelve exports, their function-pointer types
 * (for applications that load the driver with LoadLibrary / dlopen), the error
 * codes, the command numbers and the I/O control ids.
 *
 * Widths: "short" is int16_t and "long" is int32_t on every platform. On
 * Windows the exports use the standard calling convention. On Linux a window
 * handle is a file descriptor that the application reads: every notification
 * arrives as three uint32_t in host byte order (message id, wParam, lParam);
 * 0 means no window. */
#ifndef QUARLEX_RP1210_H
#define QUARLEX_RP1210_H

#include <stdint.h>

#if defined(_WIN32)
#define RP1210_API __stdcall
#define RP1210_EXPORT
typedef void* RP1210_HWND;
#else
#define RP1210_API
#define RP1210_EXPORT __attribute__((visibility("default")))
typedef intptr_t RP1210_HWND;
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Error codes */
#define ERR_DLL_NOT_INITIALIZED 128
#define ERR_INVALID_CLIENT_ID 129
#define ERR_CLIENT_ALREADY_CONNECTED 130
#define ERR_CLIENT_AREA_FULL 131
#define ERR_FREE_MEMORY 132
#define ERR_NOT_ENOUGH_MEMORY 133
#define ERR_INVALID_DEVICE 134
/* The J2534 header has a code of the same name (J2534_ERR_DEVICE_IN_USE). */
#ifdef ERR_DEVICE_IN_USE
#undef ERR_DEVICE_IN_USE
#endif
#define ERR_DEVICE_IN_USE 135
#define ERR_INVALID_PROTOCOL 136
#define ERR_TX_QUEUE_FULL 137
#define ERR_TX_QUEUE_CORRUPT 138
#define ERR_RX_QUEUE_FULL 139
#define ERR_RX_QUEUE_CORRUPT 140
#define ERR_MESSAGE_TOO_LONG 141
#define ERR_HARDWARE_NOT_RESPONDING 142
#define ERR_COMMAND_NOT_SUPPORTED 143
#define ERR_INVALID_COMMAND 144
#define ERR_TXMESSAGE_STATUS 145
#define ERR_ADDRESS_CLAIM_FAILED 146
#define ERR_CANNOT_SET_PRIORITY 147
#define ERR_CLIENT_DISCONNECTED 148
#define ERR_CONNECT_NOT_ALLOWED 149
#define ERR_CHANGE_MODE_FAILED 150
#define ERR_BUS_OFF 151
#define ERR_COULD_NOT_TX_ADDRESS_CLAIMED 152
#define ERR_ADDRESS_LOST 153
#define ERR_CODE_NOT_FOUND 154
#define ERR_BLOCK_NOT_ALLOWED 155
#define ERR_MULTIPLE_CLIENTS_CONNECTED 156
#define ERR_ADDRESS_NEVER_CLAIMED 157
#define ERR_WINDOW_HANDLE_REQUIRED 158
#define ERR_MESSAGE_NOT_SENT 159
#define ERR_MAX_NOTIFY_EXCEEDED 160
#define ERR_MAX_FILTERS_EXCEEDED 161
#define ERR_HARDWARE_STATUS_CHANGE 162
#define ERR_INI_FILE_NOT_IN_WIN_DIR 202
#define ERR_INI_SECTION_NOT_FOUND 204
#define ERR_INI_KEY_NOT_FOUND 205
#define ERR_INVALID_KEY_STRING 206
#define ERR_DEVICE_NOT_SUPPORTED 207
#define ERR_INVALID_PORT_PARAM 208
#define ERR_OS_NOT_SUPPORTED 220
#define ERR_COMMAND_QUEUE_IS_FULL 222
#define ERR_CANNOT_SET_CAN_BAUDRATE 224
#define ERR_CANNOT_CLAIM_BROADCAST_ADDRESS 225
#define ERR_OUT_OF_ADDRESS_RESOURCES 226
#define ERR_ADDRESS_RELEASE_FAILED 227
#define ERR_COMM_DEVICE_IN_USE 230
#define ERR_DATA_LINK_CONFLICT 441
#define ERR_ADAPTER_NOT_RESPONDING 453
#define ERR_CAN_BAUD_SET_NONSTANDARD 454
#define ERR_MULTIPLE_CONNECTIONS_NOT_ALLOWED_NOW 455
#define ERR_J1708_BAUD_SET_NONSTANDARD 456
#define ERR_J1939_BAUD_SET_NONSTANDARD 457
#define ERR_WINDOW_HANDLE_NOT_SUPPORTED 458
/* Results of RP1210_Ioctl outside the table of texts. */
#define ERR_IOCTL_INVALID_ID 15
#define ERR_IOCTL_INVALID_ID_VALUE 600
#define ERR_IOCTL_NULL_PARAMETER 601
#define ERR_IOCTL_INVALID_VALUE 602

/* Command numbers of RP1210_SendCommand */
#define RP1210_Reset_Device 0
#define RP1210_Set_All_Filters_States_to_Pass 3
#define RP1210_Set_Message_Filtering_For_J1939 4
#define RP1210_Set_Message_Filtering_For_CAN 5
#define RP1210_Set_Message_Filtering_For_J1708 7
#define RP1210_Set_Message_Filtering_For_J1850 8
#define RP1210_Set_Message_Filtering_For_ISO15765 9
#define RP1210_Generic_Driver_Command 14
#define RP1210_Set_J1708_Mode 15
#define RP1210_Echo_Transmitted_Messages 16
#define RP1210_Set_All_Filters_States_to_Discard 17
#define RP1210_Set_Message_Receive 18
#define RP1210_Protect_J1939_Address 19
#define RP1210_Set_Broadcast_For_J1708 20
#define RP1210_Set_Broadcast_For_CAN 21
#define RP1210_Set_Broadcast_For_J1939 22
#define RP1210_Set_Broadcast_For_J1850 23
#define RP1210_Set_J1708_Filter_Type 24
#define RP1210_Set_J1939_Filter_Type 25
#define RP1210_Set_CAN_Filter_Type 26
#define RP1210_Set_J1939_Interpacket_Time 27
#define RP1210_SetMaxErrorMsgSize 28
#define RP1210_Disallow_Further_Connections 29
#define RP1210_Set_J1850_Filter_Type 30
#define RP1210_Release_J1939_Address 31
#define RP1210_Set_ISO15765_Filter_Type 32
#define RP1210_Set_Broadcast_For_ISO15765 33
#define RP1210_Set_ISO15765_Flow_Control 34
#define RP1210_Clear_ISO15765_Flow_Control 35
#define RP1210_Set_J1939_Baud 37
#define RP1210_Set_ISO15765_Baud 38
#define RP1210_Flush_Tx_Rx_Buffers 39
#define RP1210_Set_Broadcast_For_KWP2000 41
#define RP1210_Set_Broadcast_For_ISO9141 42
#define RP1210_Get_Protocol_Connection_Speed 45
#define RP1210_Set_ISO9141KWP2000_Mode 46
#define RP1210_Set_CAN_Baud 47
#define RP1210_Get_Wireless_State 48
#define RP1210_Set_BlockTimeout 215
#define RP1210_Set_J1708_Baud 305

/* I/O control ids of RP1210_Ioctl (the J2534 ids, plus id 6) */
#define RP1210_IOCTL_GET_CONFIG 1
#define RP1210_IOCTL_SET_CONFIG 2
#define RP1210_IOCTL_READ_VBATT 3
#define RP1210_IOCTL_FIVE_BAUD_INIT 4
#define RP1210_IOCTL_FAST_INIT 5
#define RP1210_IOCTL_CHECK_BYTE 6

/* The twelve exports, ordinals 1 to 12 in this order. */
RP1210_EXPORT int16_t RP1210_API RP1210_ClientConnect(RP1210_HWND hwndClient, int16_t nDeviceID,
                                                      const char* fpchProtocol, int32_t lTxBufferSize,
                                                      int32_t lRcvBufferSize, int16_t nIsAppPacketizingIncomingMsgs);
RP1210_EXPORT int16_t RP1210_API RP1210_ClientDisconnect(int16_t nClientID);
/* A blocking send ends when the echo of the client's last transmitted message
 * comes back. Each client keeps one echo record: two blocking sends of one
 * client from two threads share it, and the last send wins (its echo ends
 * both waits; the earlier message's echo is no longer recognised). */
RP1210_EXPORT int16_t RP1210_API RP1210_SendMessage(int16_t nClientID, char* fpchClientMessage, int16_t nMessageSize,
                                                    int16_t nNotifyStatusOnTx, int16_t nBlockOnSend);
RP1210_EXPORT int16_t RP1210_API RP1210_ReadMessage(int16_t nClientID, char* fpchAPIMessage, int16_t nBufferSize,
                                                    int16_t nBlockOnRead);
RP1210_EXPORT int16_t RP1210_API RP1210_SendCommand(int16_t nCommandNumber, int16_t nClientID, char* fpchClientCommand,
                                                    int16_t nMessageSize);
RP1210_EXPORT void RP1210_API RP1210_ReadVersion(char* fpchDLLMajorVersion, char* fpchDLLMinorVersion,
                                                 char* fpchAPIMajorVersion, char* fpchAPIMinorVersion);
RP1210_EXPORT int16_t RP1210_API RP1210_ReadDetailedVersion(int16_t nClientID, char* fpchAPIVersionInfo,
                                                            char* fpchDLLVersionInfo, char* fpchFWVersionInfo);
RP1210_EXPORT int16_t RP1210_API RP1210_GetErrorMsg(int16_t ErrorCode, char* fpchDescription);
RP1210_EXPORT int16_t RP1210_API RP1210_GetHardwareStatus(int16_t nClientID, char* fpchClientInfo, int16_t nInfoSize,
                                                          int16_t nBlockOnRequest);
RP1210_EXPORT int16_t RP1210_API RP1210_GetLastErrorMsg(int16_t ErrorCode, int* psub_error_code, char* fpchDescription,
                                                        int16_t nClientID);
RP1210_EXPORT int16_t RP1210_API RP1210_Ioctl(int16_t nClientID, int32_t nIoctlID, void* pInput, void* pOutput);
RP1210_EXPORT int16_t RP1210_API RP1210_SendQueue(int16_t nClientID, int16_t nMessageCount, void* fpMsgs);

typedef int16_t(RP1210_API* fxRP1210_ClientConnect)(RP1210_HWND, int16_t, const char*, int32_t, int32_t, int16_t);
typedef int16_t(RP1210_API* fxRP1210_ClientDisconnect)(int16_t);
typedef int16_t(RP1210_API* fxRP1210_SendMessage)(int16_t, char*, int16_t, int16_t, int16_t);
typedef int16_t(RP1210_API* fxRP1210_ReadMessage)(int16_t, char*, int16_t, int16_t);
typedef int16_t(RP1210_API* fxRP1210_SendCommand)(int16_t, int16_t, char*, int16_t);
typedef void(RP1210_API* fxRP1210_ReadVersion)(char*, char*, char*, char*);
typedef int16_t(RP1210_API* fxRP1210_ReadDetailedVersion)(int16_t, char*, char*, char*);
typedef int16_t(RP1210_API* fxRP1210_GetErrorMsg)(int16_t, char*);
typedef int16_t(RP1210_API* fxRP1210_GetHardwareStatus)(int16_t, char*, int16_t, int16_t);
typedef int16_t(RP1210_API* fxRP1210_GetLastErrorMsg)(int16_t, int*, char*, int16_t);
typedef int16_t(RP1210_API* fxRP1210_Ioctl)(int16_t, int32_t, void*, void*);
typedef int16_t(RP1210_API* fxRP1210_SendQueue)(int16_t, int16_t, void*);

#ifdef __cplusplus
}
#endif

#endif /* QUARLEX_RP1210_H */
