// The SLCAN (Lawicel) bridge: a CAN bus offered on a TCP port of 127.0.0.1,
// on a pseudo-terminal (POSIX), or on both.
#pragma once

#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "j2534/os.h"
#include "j2534/sim_core.h"

namespace qsim {

class SlcanBridge {
  public:
    struct Client {
        os::Socket socket = os::kNoSocket;  // a TCP connection, or the pseudo-terminal's master
        uint32_t tag = 0;                   // frames this client sent do not come back to it
        std::string input, output;
        bool open = false, listenOnly = false, timestamps = false, closed = false;
        bool overlong = false;  // the line being received has passed the limit: dropped up to its end
        uint32_t bitrate = 0;
        // The pseudo-terminal stays when its program closes the port; while no
        // program holds it (absent), it is not read and gets nothing.
        bool pty = false, absent = false;
    };

    uint32_t bus = 0;
    uint16_t port = 0;
    os::Socket listener = os::kNoSocket;  // none while only a pseudo-terminal is offered
    std::string ptyPath;                  // the slave side's path, "" without one
    bool stop = false;                    // guarded by the vehicle lock, like the clients
    std::vector<Client> clients;
    uint32_t nextTag = 0x80000001u;
    std::thread thread;
};

// The longest command line: a longer one is answered with one BEL and not
// carried out, however the stream cuts it (no command is that long).
constexpr size_t kSlcanLineLimit = 64;

// Answers every complete line of the client's input (ended by CR or LF) and
// keeps the unfinished rest, within kSlcanLineLimit. Needs the vehicle lock.
void TakeClientInput(SlcanBridge& bridge, SlcanBridge::Client& client);

// Offers the bus on a TCP port (port 0: any free port). Needs the vehicle lock.
int32_t StartBridge(uint32_t bus, uint16_t port, uint32_t* boundPort);
// Offers the bus on a new pseudo-terminal, whose slave side's path (at most
// pathLimit characters) goes to *slavePath. Needs the vehicle lock.
int32_t StartPtyBridge(uint32_t bus, size_t pathLimit, std::string* slavePath);
// A client session back to its state before the first command, as when its
// program opens the port anew.
void ResetSession(SlcanBridge::Client& client);
// The reply to one command line of a client (without its CR); may transmit a frame.
std::string SlcanCommand(SlcanBridge& bridge, SlcanBridge::Client& client, const std::string& line);
// The line a bus frame becomes for a client.
std::string SlcanFrameLine(const BusFrame& frame, bool timestamps);

}  // namespace qsim
