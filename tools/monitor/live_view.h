// The live view, like can-utils' cansniffer: one line per PGN and source (J1939)
// or per CAN identifier, with its latest data, its rate and its count, then a
// line per decoded parameter with its latest value; on a terminal the table is
// redrawn in place with ANSI codes.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "bus_message.h"
#include "spn_table.h"

struct LiveEntry {
    bool j1939 = false;
    uint32_t pgn = 0;
    uint8_t source = 0;
    bool extended = false;
    uint32_t canId = 0;
    uint64_t count = 0;
    uint64_t firstUs = 0, lastUs = 0;
    Transport transport = Transport::Frame;
    std::vector<uint8_t> data; // the latest
};

// The latest value of one decoded parameter from one source.
struct LiveParameter {
    uint8_t source = 0;
    SpnReading reading;
};

class LiveView {
public:
    void Update(const BusMessage& m);
    // The table; with ansi it starts by moving to the top left and clearing the screen.
    std::string Render(bool ansi) const;
    size_t Lines() const { return entries_.size(); }

private:
    std::map<uint64_t, LiveEntry> entries_;
    std::map<uint64_t, LiveParameter> parameters_; // by SPN and source
};

// Messages per second from the first to the latest one (0 with fewer than two).
double RateOf(const LiveEntry& e);
