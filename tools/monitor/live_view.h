// The live view, like can-utils' cansniffer: one line per PGN and source (J1939),
// per CAN identifier, per J1708 MID or per header of the other serial lines
// (its first three bytes), with its latest data, its rate and its count, then a
// line per decoded parameter (J1939 SPN, J1587 PID) with its latest value; on a
// terminal the table is redrawn in place with ANSI codes.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "bus_message.h"
#include "spn_table.h"

struct LiveEntry {
    RxLayout layout = RxLayout::Can;
    bool j1939 = false;
    uint32_t pgn = 0;
    uint8_t source = 0;
    bool extended = false;
    uint32_t canId = 0;
    uint64_t count = 0;
    uint64_t firstUs = 0, lastUs = 0;
    std::deque<uint64_t> recentUs;  // arrivals within the rate window
    Transport transport = Transport::Frame;
    std::vector<uint8_t> data;  // the latest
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
    uint64_t latestUs_ = 0;  // the latest time stamp seen: "now" on the bus
    std::map<uint64_t, LiveEntry> entries_;
    std::map<uint64_t, LiveParameter> parameters_;  // by SPN and source
    std::map<uint32_t, std::string> j1587_;         // by MID and PID: the parameter's latest text
};

// The rate counts the arrivals of the last 10 s of bus time, over the part of
// that window in which the group was watched, and says nothing before that
// part is 1 s long: a group seen once or twice in a burst has no rate yet.
constexpr uint64_t kRateWindowUs = 10000000;
constexpr uint64_t kRateMinimumUs = 1000000;
// Messages per second at bus time nowUs; negative while there is no rate yet.
double RateOf(const LiveEntry& e, uint64_t nowUs);
