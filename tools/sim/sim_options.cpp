// Command-line parsing of quarlex-sim, in the manner of the monitor and of
// can-utils: one option per word, its value in the next word.
#include "sim_options.h"

#include <cstdlib>

namespace {

constexpr uint64_t kLargestPort = 65535;
constexpr uint64_t kLargestSeconds = 31u * 24 * 3600;

bool Decimal(const std::string& text, uint64_t max, uint64_t* value) {
    if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos) return false;
    *value = std::strtoull(text.c_str(), nullptr, 10);
    return *value <= max;
}

// An interface name as candump writes it: what SocketCAN allows in a name.
bool InterfaceName(const std::string& text) {
    return !text.empty() && text.size() < 16 && text.find_first_of(" \t\r\n()#/") == std::string::npos;
}

class Parser {
  public:
    Parser(const std::vector<std::string>& args, SimOptions* o, std::string* error, std::string* option)
        : args_(args), o_(o), error_(error), option_(option) {}

    bool Run() {
        for (i_ = 0; i_ < args_.size(); ++i_)
            if (!Option(args_[i_])) return false;
        return o_->help || Complete();
    }

  private:
    bool Fail(const std::string& text) {
        *error_ = text;
        return false;
    }
    // A failure that is about one option, whose usage lines are then shown.
    bool Fail(const std::string& option, const std::string& text) {
        if (option_ != nullptr) *option_ = option;
        return Fail(text);
    }

    bool Value(const std::string& option, std::string* value) {
        if (i_ + 1 >= args_.size()) return Fail(option, option + " needs a value");
        *value = args_[++i_];
        return true;
    }

    bool Port(const std::string& option, int* port) {
        std::string text;
        uint64_t v = 0;
        if (!Value(option, &text)) return false;
        if (*port != kNoPort) return Fail(option, option + " is given twice");
        if (!Decimal(text, kLargestPort, &v))
            return Fail(option, "bad port for " + option + ": " + text + " (0 to 65535)");
        *port = int(v);
        return true;
    }

    bool Once(const std::string& option, bool* flag) {
        if (*flag) return Fail(option, option + " is given twice");
        return *flag = true;
    }

    bool Path(const std::string& option, std::string* path) {
        if (!Value(option, path)) return false;
        return !path->empty() || Fail(option, option + " needs a file name");
    }

    bool Option(const std::string& a) {
        std::string text;
        uint64_t v = 0;
        if (a == "-h" || a == "--help") return o_->help = true;
        if (a == "--vehicle") return o_->vehicle = true;
        if (a == "--loop") return o_->loop = true;
        if (a == "--replay") return Path(a, &o_->replayPath);
        if (a == "--log") return Path(a, &o_->logPath);
        if (a == "-l" || a == "--library") return Path(a, &o_->library);
        if (a == "--slcan") return Port(a, &o_->slcanPort[0]);
        if (a == "--slcan2") return Port(a, &o_->slcanPort[1]);
        if (a == "--pty") return Once(a, &o_->slcanPty[0]);
        if (a == "--pty2") return Once(a, &o_->slcanPty[1]);
        if (a == "--iface") {
            if (!Value(a, &text)) return false;
            if (!InterfaceName(text)) return Fail(a, "bad interface name: " + text);
            o_->interfaceName = text;
            return true;
        }
        if (a == "--seconds") {
            if (!Value(a, &text)) return false;
            if (!Decimal(text, kLargestSeconds, &v) || v == 0) return Fail(a, "bad number of seconds: " + text);
            o_->seconds = unsigned(v);
            return true;
        }
        return Fail("unknown option: " + a);
    }

    bool Complete() {
        if (o_->loop && o_->replayPath.empty()) return Fail("--loop", "--loop needs --replay");
        bool bridge = o_->slcanPort[0] != kNoPort || o_->slcanPort[1] != kNoPort || o_->slcanPty[0] || o_->slcanPty[1];
        if (!bridge && o_->logPath.empty())
            return Fail("nothing to serve: give --slcan, --slcan2, --pty, --pty2 or --log");
        if (o_->slcanPort[0] > 0 && o_->slcanPort[0] == o_->slcanPort[1])
            return Fail("--slcan2", "--slcan and --slcan2 need two ports");
        return true;
    }

    const std::vector<std::string>& args_;
    SimOptions* o_;
    std::string* error_;
    std::string* option_;
    size_t i_ = 0;
};

}  // namespace

bool ParseSimOptions(const std::vector<std::string>& args, SimOptions* o, std::string* error, std::string* option) {
    if (option != nullptr) option->clear();
    return Parser(args, o, error, option).Run();
}

namespace {

struct OptionUsage {
    const char* name;   // the long name the parser reports
    const char* lines;  // its lines of the usage, each ending in a line end
};

constexpr OptionUsage kOptionUsage[] = {
    {"--vehicle",
     "  --vehicle          the virtual vehicle on the first CAN bus: engine (J1939 address 00)\n"
     "                     and transmission (03) at 250 kbit/s, OBD controller (7E0/7E8)\n"},
    {"--replay", "  --replay <file>    replays a candump -l log onto the first CAN bus\n"},
    {"--loop", "  --loop             starts the replay again after its last frame\n"},
    {"--slcan", "  --slcan <port>     SLCAN bridge of the first CAN bus on 127.0.0.1:<port> (0: a free port)\n"},
    {"--slcan2", "  --slcan2 <port>    SLCAN bridge of the second CAN bus\n"},
    {"--pty",
     "  --pty              SLCAN bridge of the first CAN bus on a new pseudo-terminal (POSIX),\n"
     "                     whose path is printed: open it as an adapter's serial port\n"},
    {"--pty2", "  --pty2             the same for the second CAN bus\n"},
    {"--log", "  --log <file>       records every frame of the first CAN bus to a candump -l log\n"},
    {"--iface", "  --iface <name>     interface name in the log (default can0)\n"},
    {"--seconds", "  --seconds <n>      stops after n seconds (default: runs until interrupted)\n"},
    {"--library",
     "  -l, --library <f>  the QuarlexSim library (default: beside the program, else the\n"
     "                     system's search path)\n"},
    {"--help", "  -h, --help         this text\n"},
};

}  // namespace

void PrintSimUsage(std::FILE* out, const char* p) {
    std::fprintf(out,
                 "Usage: %s [options]\n"
                 "Runs QuarlexSim's simulated vehicle on its own and offers its CAN buses to any CAN tool\n"
                 "in the SLCAN (Lawicel) protocol over TCP on 127.0.0.1 or on a pseudo-terminal, as an\n"
                 "SLCAN adapter on a serial port, until interrupted (Ctrl-C, SIGTERM).\n"
                 "\n"
                 "Options:\n",
                 p);
    for (const OptionUsage& u : kOptionUsage) std::fputs(u.lines, out);
    std::fprintf(out,
                 "\n"
                 "Examples:\n"
                 "  %s --vehicle --slcan 20000 --log bus.log\n"
                 "  %s --replay bus.log --loop --slcan 20000\n"
                 "  %s --vehicle --slcan 0 --slcan2 0 --seconds 60\n"
                 "  %s --vehicle --pty\n"
                 "  python3 -c 'import can; can.Bus(interface=\"slcan\", channel=\"socket://127.0.0.1:20000\")'\n"
                 "  python3 -c 'import can; can.Bus(interface=\"slcan\", channel=\"/dev/pts/5\")'\n",
                 p, p, p, p);
}

void PrintSimUsageError(std::FILE* out, const char* program, const std::string& error, const std::string& option) {
    std::fprintf(out, "Usage: %s [options]   (%s -h lists them, with examples)\n", program, program);
    std::string name = option == "-l" ? "--library" : option;
    for (const OptionUsage& u : kOptionUsage)
        if (name == u.name) std::fputs(u.lines, out);
    std::fprintf(out, "quarlex-sim: %s\n", error.c_str());
}
