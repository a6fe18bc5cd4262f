// The SLCAN (Lawicel) line protocol as the host speaks it: the messages an
// adapter sends (received frames, acknowledgements, refusals, status flags,
// version and serial number answers) read from its byte stream, and the
// commands the host writes (bit rate, open, listen-only, close, frames,
// status, time stamps, version).
//
// Adapter to host, each message ended by CR (a lone BEL is a message too):
//   t123 2 1122        standard data frame: three id digits, the length, data
//   T12345678 2 1122   extended data frame: eight id digits
//   r123 0 / R12345678 8   remote frames (length, no data)
//   ... ssss           any frame may end in four hex digits, the milliseconds
//                      0..59999 of the adapter's clock (Z1), wrapping at 60000
//   z / Z              a standard / extended frame was taken for sending
//   (empty)            a command was carried out
//   BEL                a command was refused
//   Fxx                status flags, two hex digits
//   Vxxxx vxxxx Nxxxx  hardware and software version, serial number
//   other text         some firmwares answer V with free text (CANable)
// The spaces above are for reading only: the protocol has none.
//
// Pure: no operating system, no simulator state.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace slcan {

constexpr size_t kMaxData = 8;
constexpr uint32_t kMaxStandardId = 0x7FF;
constexpr uint32_t kMaxExtendedId = 0x1FFFFFFF;
// The adapter's time stamp counts milliseconds and wraps at one minute.
constexpr uint32_t kTimestampWrapMs = 60000;
// The longest message the adapter sends: an extended frame with 8 bytes and a
// time stamp is 30 characters, a free-text version answer (a firmware's build
// and the address of its sources) some 60 to 100. A longer line is noise: it
// is dropped up to its end.
constexpr size_t kMaxLine = 128;

// The nine standard bit rates of Sn, n = 0..8.
constexpr std::array<uint32_t, 9> kBitRates = {10000, 20000, 50000, 100000, 125000, 250000, 500000, 800000, 1000000};

// Status flag bits of Fxx (Lawicel CAN232/CANUSB, USBtin).
constexpr uint8_t kStatusRxFifoFull = 0x01;
constexpr uint8_t kStatusTxFifoFull = 0x02;
constexpr uint8_t kStatusErrorWarning = 0x04;
constexpr uint8_t kStatusDataOverrun = 0x08;
constexpr uint8_t kStatusErrorPassive = 0x20;
constexpr uint8_t kStatusArbitrationLost = 0x40;
constexpr uint8_t kStatusBusError = 0x80;

struct Frame {
    uint32_t id = 0;
    bool extended = false;
    bool remote = false;
    uint8_t length = 0;  // data frames: bytes in data; remote frames: the length requested
    std::array<uint8_t, kMaxData> data{};
};

enum class Kind {
    Frame,        // a received frame
    Done,         // CR alone: a command was carried out (slcanpty also acknowledges frames so)
    Sent,         // z or Z: a frame was taken for sending
    Refused,      // BEL
    Status,       // Fxx
    Version,      // Vxxxx
    SoftVersion,  // vxxxx
    Serial,       // Nxxxx
    Text,         // any other printable line (a free-text version answer, or noise)
    Malformed,    // a frame, status or acknowledgement that breaks its grammar, or unprintable bytes
};

struct Message {
    Kind kind = Kind::Malformed;
    Frame frame;
    bool hasTimestamp = false;
    uint16_t timestampMs = 0;   // 0..59999
    bool extendedSent = false;  // Sent: Z rather than z
    uint8_t status = 0;         // Status: the flag bits
    std::string text;           // Version, SoftVersion, Serial: what follows the letter; Text: the line
};

// One message, without its CR.
Message ParseMessage(std::string_view line);

// Cuts the adapter's byte stream into messages. CR ends a message; LF ends a
// non-empty one and is otherwise ignored (firmwares that end lines with CR LF
// produce no empty acknowledgements); BEL is a message of its own. A line
// that grows beyond kMaxLine is reported as Overlong when it passes the
// limit and dropped up to its end.
class Splitter {
  public:
    enum class Event { None, Message, Overlong };
    // Takes one byte; on Event::Message, *message is the completed one.
    Event Take(char c, Message* message);
    // The unfinished rest kept so far (never more than kMaxLine).
    size_t Pending() const { return line_.size(); }
    void Reset();

  private:
    std::string line_;
    bool overlong_ = false;
};

// Host to adapter: every command ends with CR.
constexpr std::string_view kOpen = "O\r";
constexpr std::string_view kListenOnly = "L\r";
constexpr std::string_view kClose = "C\r";
constexpr std::string_view kReadStatus = "F\r";
constexpr std::string_view kReadVersion = "V\r";
constexpr std::string_view kTimestampsOn = "Z1\r";
constexpr std::string_view kTimestampsOff = "Z0\r";
// Empties the adapter's command buffer of a half line left by an earlier user.
constexpr std::string_view kFlushLine = "\r\r\r";

// The n of Sn for a bit rate, or -1 when it is none of the nine.
int BitRateCode(uint32_t rate);
// "Sn\r", or "" when the rate is none of the nine.
std::string BitRateCommand(uint32_t rate);
// t, T, r or R with the frame, ended by CR; the identifier is cut to its
// format's bits and the length to 8.
std::string FrameCommand(const Frame& frame);
// The same frame as an adapter reports it, with its time stamp when
// timestampMs is not negative (for fake adapters and tests).
std::string FrameReport(const Frame& frame, int timestampMs);

}  // namespace slcan
