/* QuarlexSim control interface.
 *
 * QuarlexSim is a J2534-1 04.04 PassThru library over a simulated vehicle. Besides
 * the PassThru calls (declared in quarlex_j2534.h) it exports these QSim_ functions,
 * with which tests and tools act as the other nodes of the vehicle: they inject
 * frames, take out what reached a bus, make PassThru calls fail, and start the SLCAN
 * bridge, candump recording and replay. Every function returns a J2534 status code
 * (STATUS_NOERROR on success); PassThruGetLastError describes a failure.
 * On Windows the functions use the standard calling convention, like the PassThru
 * calls, and are exported by their undecorated names. */
#ifndef QUARLEX_SIM_H
#define QUARLEX_SIM_H

#include "quarlex_j2534.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Buses of the simulated vehicle. */
#define QSIM_BUS_CAN1 0     /* CAN and ISO15765, and the _PS protocols on pins 6 and 14 */
#define QSIM_BUS_CAN2 1     /* CAN_PS and ISO15765_PS on pins 3 and 11 */
#define QSIM_BUS_J1708 2    /* J1708_PS */
#define QSIM_BUS_KLINE 3    /* ISO9141, ISO14230 and their _PS forms */
#define QSIM_BUS_J1850VPW 4 /* J1850VPW */
#define QSIM_BUS_J1850PWM 5 /* J1850PWM */
#define QSIM_BUS_UART 6     /* GM_UART_PS */
#define QSIM_BUS_CEC1 7     /* CEC1_PROTOCOL_ID */
#define QSIM_BUS_COUNT 8

/* Senders of bus frames that are not PassThru channels (a channel sends with its
 * ChannelID). */
#define QSIM_SENDER_INJECT 0xFFFF0001u     /* QSim_InjectFrame */
#define QSIM_SENDER_SLCAN 0xFFFF0002u      /* a client of the SLCAN bridge */
#define QSIM_SENDER_REPLAY 0xFFFF0003u     /* a candump replay */
#define QSIM_SENDER_KLINE_ECU 0xFFFF0004u  /* the simulated K-line node */
#define QSIM_SENDER_ISOTP_NODE 0xFFFF0005u /* an ISO 15765 responder node (also the virtual vehicle's OBD node) */
#define QSIM_SENDER_J1939_NODE 0xFFFF0006u /* a J1939 node of the virtual vehicle */
#define QSIM_SENDER_J1708_NODE 0xFFFF0007u /* the J1708 node of the virtual vehicle */

/* QSIM_FRAME.Flags (CAN buses). CAN_29BIT_ID (0x100) marks an extended identifier. */
#define QSIM_FRAME_RTR 0x00000001u

#define QSIM_FRAME_DATA_SIZE 4136

/* One frame as it travelled on a bus. On a CAN bus Data holds the 4 identifier
 * bytes, most significant first, then 0 to 8 data bytes (a remote frame carries its
 * DLC in DataLength and no data). On the other buses Data holds the bytes on the
 * line, checksum or CRC included. */
typedef struct {
    uint32_t Bus;
    uint32_t Sender;    /* ChannelID of the sending channel, or a QSIM_SENDER_ value */
    uint32_t Timestamp; /* microseconds, the clock of the PassThru time stamps */
    uint32_t Flags;     /* CAN_29BIT_ID, QSIM_FRAME_RTR */
    uint32_t DataSize;
    uint32_t DataLength; /* CAN: the DLC (data bytes, or the requested length of a remote frame) */
    unsigned char Data[QSIM_FRAME_DATA_SIZE];
} QSIM_FRAME;

/* Returns the simulation to its state at load: closes every device, empties the
 * buses, cancels injections, replays, responders and failure rules, stops bridges and
 * recordings, restores voltage, versions and texts, restarts the clock; then applies
 * the QUARLEX_SIM_* environment settings again. */
int32_t PTAPI QSim_Reset(void);

/* Puts a frame of another node on a bus, now (delayMs 0) or after delayMs. On a CAN
 * bus data is 4 identifier bytes then up to 8 data bytes; flags CAN_29BIT_ID,
 * QSIM_FRAME_RTR. On the other buses data is the line bytes, sent as given. */
int32_t PTAPI QSim_InjectFrame(uint32_t bus, uint32_t flags, const unsigned char* data, uint32_t size,
                               uint32_t delayMs);

/* Takes the oldest frame that reached a bus and has not been taken, waiting up to
 * timeoutMs for one. ERR_BUFFER_EMPTY when none came. The bus keeps the latest 8192
 * frames. */
int32_t PTAPI QSim_TakeBusFrame(uint32_t bus, QSIM_FRAME* frame, uint32_t timeoutMs);

/* Forgets the frames of a bus that were not taken. */
int32_t PTAPI QSim_ClearBusFrames(uint32_t bus);

/* The next `count` calls of the named PassThru function (e.g. "PassThruWriteMsgs")
 * return `status` without doing anything; count 0 removes the rule. */
int32_t PTAPI QSim_FailNext(const char* functionName, uint32_t count, int32_t status);

/* Battery voltage reported by READ_VBATT, in millivolts. */
int32_t PTAPI QSim_SetBatteryVoltage(uint32_t millivolts);

/* Texts of PassThruReadVersion (and PassThruReadIPSetup); NULL keeps a text. At most
 * 79 characters each. */
int32_t PTAPI QSim_SetVersions(const char* firmware, const char* dll, const char* api);

/* The two texts of PassThruReadIPSetup; NULL keeps a text. */
int32_t PTAPI QSim_SetIPSetup(const char* text1, const char* text2);

/* Non-zero: no adapter is attached. The presence probe reports it and PassThruOpen
 * fails with ERR_DEVICE_NOT_CONNECTED. */
int32_t PTAPI QSim_SetNoAdapter(uint32_t noAdapter);

/* While held, nothing is transmitted on the bus: written messages wait in their
 * channel's transmit buffer (which then fills up). Releasing sends them. */
int32_t PTAPI QSim_HoldBus(uint32_t bus, uint32_t hold);

/* Offers a CAN bus over TCP on 127.0.0.1:port in the SLCAN (Lawicel) protocol; port 0
 * picks a free port. The port is stored in *boundPort when it is not NULL. */
int32_t PTAPI QSim_StartSlcanBridge(uint32_t bus, uint32_t port, uint32_t* boundPort);
/* Offers a CAN bus in the same protocol on a new pseudo-terminal (POSIX), as an
 * SLCAN adapter on a serial port: a program opens the slave side, whose path is
 * stored in slavePath (a buffer of QSIM_PTY_PATH_SIZE characters), as it opens
 * the adapter's tty. Closing the port ends its session (the channel closes);
 * the next program that opens it starts afresh. ERR_FAILED where the system has
 * no pseudo-terminals (Windows). One bus can be offered on both. */
#define QSIM_PTY_PATH_SIZE 80
int32_t PTAPI QSim_StartSlcanPty(uint32_t bus, char* slavePath);
/* Stops the bus's bridge: its TCP port and its pseudo-terminal. */
int32_t PTAPI QSim_StopSlcanBridge(uint32_t bus);

/* Records every frame of a CAN bus to a candump -l log file (interface name iface,
 * "can0" when NULL). The file is replaced. */
int32_t PTAPI QSim_StartRecording(uint32_t bus, const char* path, const char* iface);
int32_t PTAPI QSim_StopRecording(uint32_t bus);

/* Replays a candump log file onto a CAN bus with the file's relative timing, the
 * first frame after delayMs; QSIM_REPLAY_LOOP starts again after the last frame. The
 * number of frames read from the file is stored in *frameCount when not NULL. */
#define QSIM_REPLAY_LOOP 0x00000001u
int32_t PTAPI QSim_Replay(uint32_t bus, const char* path, uint32_t delayMs, uint32_t options, uint32_t* frameCount);
int32_t PTAPI QSim_StopReplay(uint32_t bus);

/* Adds an ISO 15765 node on a CAN bus: it receives messages sent to rxId (sending
 * flow control from txId with block size 0 and STmin 0) and answers each with the
 * same bytes, the first one plus 0x40, from txId. flags: CAN_29BIT_ID for 29-bit
 * identifiers, ISO15765_FRAME_PAD to pad its frames. */
int32_t PTAPI QSim_AddIsoTpResponder(uint32_t bus, uint32_t rxId, uint32_t txId, uint32_t flags);

/* The simulated K-line node: its five-baud address and its key bytes. */
int32_t PTAPI QSim_SetKLineNode(uint32_t address, uint32_t keyByte1, uint32_t keyByte2);

/* Non-zero: virtual time. The clock stands still and nothing timed happens (periodic
 * messages, delayed injections, replays, ISO 15765 pacing and time-outs, the virtual
 * vehicle) until QSim_AdvanceTime moves the clock; 0 lets real time go on from there.
 * QSim_Reset returns to real time. */
int32_t PTAPI QSim_SetVirtualTime(uint32_t on);

/* In virtual time: runs everything due within the next milliseconds, each at its own
 * time, and leaves the clock that much later. ERR_FAILED in real time. */
int32_t PTAPI QSim_AdvanceTime(uint32_t milliseconds);

/* Every PassThru call first waits this many microseconds (its thread sleeps), as the
 * library of an adapter behind USB takes 0.2 to 1 ms per call; 0, the default, answers
 * at once. At most QSIM_CALL_LATENCY_MAX_US. The environment variable
 * QUARLEX_SIM_CALL_LATENCY_US sets it at load and at every QSim_Reset. */
#define QSIM_CALL_LATENCY_MAX_US 1000000u
int32_t PTAPI QSim_SetCallLatency(uint32_t microseconds);

typedef int32_t(PTAPI* QSIM_INJECTFRAME)(uint32_t, uint32_t, const unsigned char*, uint32_t, uint32_t);
typedef int32_t(PTAPI* QSIM_TAKEBUSFRAME)(uint32_t, QSIM_FRAME*, uint32_t);

#ifdef __cplusplus
}
#endif

#endif /* QUARLEX_SIM_H */
