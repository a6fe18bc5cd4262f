/* QUARLEX: the SAE J1939 numbers that the driver, the simulator, the tools
 * and applications share.
 *
 * Written for this project. The parameter groups of the network services,
 * the special addresses, the transport protocol's control bytes, abort
 * reasons and sizes, the J1939 frame as a J2534 CAN message carries it, and
 * the byte offsets of the RP1210 J1939 messages that RP1210_SendMessage takes
 * and RP1210_ReadMessage gives back. Plain C; the two PGN names that the Linux
 * kernel's <linux/can/j1939.h> also defines are spelt as it spells them, so
 * that both headers can be included together. */
#ifndef QUARLEX_J1939_H
#define QUARLEX_J1939_H

/* ---- Parameter group numbers ---- */
#define J1939_PGN_NAME_MANAGEMENT 0x09300 /* 37632 NAME management */
#define J1939_PGN_ACKNOWLEDGMENT 0x0e800  /* 59392 Acknowledgment */
#define J1939_PGN_REQUEST 0x0ea00         /* 59904 Request */
#define J1939_PGN_TP_DT 0x0eb00           /* 60160 Transport data transfer (TP.DT) */
#define J1939_PGN_TP_CM 0x0ec00           /* 60416 Transport connection management (TP.CM) */
#define J1939_PGN_ADDRESS_CLAIMED 0x0ee00 /* 60928 Address Claimed and Cannot Claim */

/* The PDU format of a PGN (identifier bits 16..23). Formats below
 * J1939_PF_PDU2_FIRST are PDU1: the PDU specific byte is the destination
 * address and no part of the PGN. From it on (PDU2) the PDU specific byte is
 * a group extension and the message goes to every node. */
#define J1939_PGN_PF(pgn) (((pgn) >> 8) & 0xFF)
#define J1939_PF_PDU2_FIRST 0xF0
#define J1939_PF_NAME_MANAGEMENT J1939_PGN_PF(J1939_PGN_NAME_MANAGEMENT)
#define J1939_PF_ACKNOWLEDGMENT J1939_PGN_PF(J1939_PGN_ACKNOWLEDGMENT)
#define J1939_PF_REQUEST J1939_PGN_PF(J1939_PGN_REQUEST)
#define J1939_PF_TP_DT J1939_PGN_PF(J1939_PGN_TP_DT)
#define J1939_PF_TP_CM J1939_PGN_PF(J1939_PGN_TP_CM)
#define J1939_PF_ADDRESS_CLAIMED J1939_PGN_PF(J1939_PGN_ADDRESS_CLAIMED)

/* ---- Addresses of special meaning ---- */
#define J1939_GLOBAL_ADDRESS 0xFF /* every node: the destination of broadcasts */
#define J1939_NULL_ADDRESS 0xFE   /* no address: the source of Cannot Claim */

/* ---- A J1939 frame in a J2534 CAN message ----
 * The 29-bit identifier comes first, in J2534_CAN_ID_BYTES bytes
 * (quarlex_j2534.h), most significant first: byte 0 priority (bits 2..4)
 * and the data pages (bit 1 extended data page, bit 0 data page), byte 1 the
 * PDU format, byte 2 the PDU specific byte, byte 3 the source address. Up to
 * J1939_FRAME_DATA_BYTES data bytes follow. */
#define J1939_FRAME_DATA_BYTES 8

/* ---- Transport protocol ----
 * Control byte (data byte 0) of a TP.CM frame. */
#define J1939_TP_CMD_RTS 0x10   /* request to send: size, packets, packets per CTS, PGN */
#define J1939_TP_CMD_CTS 0x11   /* clear to send: packets granted, next packet number, PGN */
#define J1939_TP_CMD_EOMA 0x13  /* end of message acknowledgment: size, packets, PGN */
#define J1939_TP_CMD_BAM 0x20   /* broadcast announce: size, packets, PGN */
#define J1939_TP_CMD_ABORT 0xFF /* connection abort: reason, PGN */

/* Reason of a connection abort (data byte 1 of a TP.CM abort). */
enum j1939_tp_abort {
    J1939_ABORT_BUSY = 1,               /* already in a session with this node, or no session free */
    J1939_ABORT_RESOURCES = 2,          /* the session ended because its resources went to another task */
    J1939_ABORT_TIMEOUT = 3,            /* a time-out closed the session */
    J1939_ABORT_CTS_WHILE_SENDING = 4,  /* a CTS arrived while data was being transferred */
    J1939_ABORT_RETRANSMIT_LIMIT = 5,   /* the receiver asked for packets again too often */
    J1939_ABORT_UNEXPECTED_DATA = 6,    /* a data packet that no session expected */
    J1939_ABORT_BAD_SEQUENCE = 7,       /* a packet number that cannot be recovered from */
    J1939_ABORT_DUPLICATE_SEQUENCE = 8, /* a repeated packet number that cannot be recovered from */
    J1939_ABORT_TOO_LARGE = 9,          /* the announced size exceeds J1939_TP_MAX_SIZE */
    J1939_ABORT_OTHER = 250             /* any reason not listed above */
};

/* Sizes: a TP.DT packet carries its sequence number and 7 data bytes. */
#define J1939_TP_BYTES_PER_PACKET 7
#define J1939_TP_MAX_PACKETS 255
#define J1939_TP_MIN_SIZE 9    /* shorter messages fit one frame */
#define J1939_TP_MAX_SIZE 1785 /* J1939_TP_MAX_PACKETS packets of J1939_TP_BYTES_PER_PACKET bytes */

/* ---- RP1210 J1939 transmit layout (RP1210_SendMessage) ----
 * Byte offsets. The PGN takes 3 bytes, least significant first; of its
 * third byte only the data page (bit 0) is sent. */
#define RP1210_J1939_TX_PGN 0
#define RP1210_J1939_TX_HOW_PRIORITY 3 /* bits 0..2 priority, bit 7 how to send */
#define RP1210_J1939_TX_SOURCE 4
#define RP1210_J1939_TX_DESTINATION 5
#define RP1210_J1939_TX_DATA 6 /* data bytes from here; also the size of the header */

/* Bits of the how/priority byte, in both layouts. On transmission the how
 * bit set sends a long message by BAM; on reception it is set on messages
 * reassembled from a BAM and clear on those of a connection-mode transfer. */
#define RP1210_J1939_PRIORITY_MASK 0x07
#define RP1210_J1939_HOW_BAM 0x80

/* ---- RP1210 J1939 receive layout (RP1210_ReadMessage) ----
 * Byte offsets with the echo byte, which a client sees only while it echoes
 * its transmitted messages; without it every field after the time stamp is
 * one byte earlier (RP1210_J1939_RX_OFFSET). The time stamp is most
 * significant byte first; the PGN as in the transmit layout. */
#define RP1210_J1939_RX_TIMESTAMP 0 /* 4 bytes */
#define RP1210_J1939_RX_ECHO 4      /* 1 for the echo of the client's own message */
#define RP1210_J1939_RX_PGN 5
#define RP1210_J1939_RX_HOW_PRIORITY 8
#define RP1210_J1939_RX_SOURCE 9
#define RP1210_J1939_RX_DESTINATION 10
#define RP1210_J1939_RX_DATA 11 /* data bytes from here; also the size of the header */
#define RP1210_J1939_RX_OFFSET(field, echoByte) ((echoByte) ? (field) : (field)-1)

/* ---- Transmit message numbers ----
 * A send with notification requested returns a number that the
 * notification carries: 1, 2, ... RP1210_LAST_TX_MESSAGE_NUMBER, then 1
 * again. */
#define RP1210_LAST_TX_MESSAGE_NUMBER 127

#endif /* QUARLEX_J1939_H */
