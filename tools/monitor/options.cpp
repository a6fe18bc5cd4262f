// Command-line parsing of quarlex-monitor, in the manner of can-utils: numbers
// of the bus (PGNs, addresses, identifiers, NAMEs) are hexadecimal.
#include "options.h"

#include <cerrno>
#include <cstdlib>

namespace {

bool Hex(const std::string& text, uint64_t max, uint64_t* value) {
    if (text.empty() || text.size() > 18)
        return false;
    char* end = nullptr;
    errno = 0;
    unsigned long long v = std::strtoull(text.c_str(), &end, 16);
    if (*end != '\0' || errno != 0 || v > max || text[0] == '-' || text[0] == '+')
        return false;
    *value = v;
    return true;
}

bool Decimal(const std::string& text, uint64_t max, uint64_t* value) {
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos || text.size() > 9)
        return false;
    *value = std::strtoull(text.c_str(), nullptr, 10);
    return *value <= max;
}

// "<a>" or "<a><separator><b>".
void Split(const std::string& text, char separator, std::string* a, std::string* b, bool* hasB) {
    size_t at = text.find(separator);
    *hasB = at != std::string::npos;
    *a = text.substr(0, at);
    *b = *hasB ? text.substr(at + 1) : std::string();
}

bool ParsePgnFilter(const std::string& text, PgnFilter* f) {
    std::string pgn, source;
    bool hasSource = false;
    uint64_t v = 0, sa = 0;
    Split(text, '@', &pgn, &source, &hasSource);
    if (!Hex(pgn, 0x3FFFF, &v) || (hasSource && !Hex(source, 0xFF, &sa)))
        return false;
    f->pgn = uint32_t(v);
    f->source = hasSource ? int(sa) : -1;
    return true;
}

bool ParseRequest(const std::string& text, PgnRequest* r) {
    std::string pgn, da;
    bool hasDa = false;
    uint64_t v = 0, d = 0xFF;
    Split(text, '@', &pgn, &da, &hasDa);
    if (!Hex(pgn, 0x3FFFF, &v) || (hasDa && !Hex(da, 0xFF, &d)))
        return false;
    r->pgn = uint32_t(v);
    r->destination = uint8_t(d);
    return true;
}

// <id>[/<mask>]; 8 hex digits or a value above 7FF make an extended identifier.
bool ParseCanFilter(const std::string& text, CanFilter* f) {
    std::string id, mask;
    bool hasMask = false;
    uint64_t v = 0, m = 0;
    Split(text, '/', &id, &mask, &hasMask);
    if (!Hex(id, 0x1FFFFFFF, &v) || (hasMask && !Hex(mask, 0x1FFFFFFF, &m)))
        return false;
    f->extended = id.size() == 8 || v > 0x7FF;
    f->id = uint32_t(v);
    f->mask = hasMask ? uint32_t(m) : (f->extended ? 0x1FFFFFFFu : 0x7FFu);
    return true;
}

constexpr size_t kNameDigits = 16;

// <address>:<NAME>, the NAME as all its 16 hex digits, most significant first.
bool ParseProtect(const std::string& text, MonitorOptions* o) {
    std::string address, name;
    bool hasName = false;
    uint64_t a = 0, n = 0;
    Split(text, ':', &address, &name, &hasName);
    if (!hasName || !Hex(address, 0xFD, &a) || name.size() != kNameDigits || !Hex(name, ~0ull, &n))
        return false;
    o->protect = true;
    o->address = uint8_t(a);
    o->name = n;
    return true;
}

bool NeedsValue(const std::string& flag) {
    static const char* const kWithValue[] = {"-l", "-i", "-d", "-p", "-t", "-a", "-P",
                                             "-S", "-c", "-r", "-w", "-W", "-I"};
    for (const char* f : kWithValue)
        if (flag == f)
            return true;
    return false;
}

bool Apply(const std::string& flag, const std::string& value, MonitorOptions* o, std::string* error) {
    uint64_t n = 0;
    bool ok = true;
    if (flag == "-l") {
        o->library = value;
    } else if (flag == "-i") {
        o->implementation = value;
    } else if (flag == "-d") {
        ok = Decimal(value, 127, &n) && n >= 1;
        o->device = int(n);
    } else if (flag == "-p") {
        o->protocol = value;
        ok = !value.empty();
    } else if (flag == "-t") {
        ok = Decimal(value, 86400, &n);
        o->seconds = unsigned(n);
    } else if (flag == "-a") {
        ok = ParseProtect(value, o);
    } else if (flag == "-P") {
        o->pgnFilters.emplace_back();
        ok = ParsePgnFilter(value, &o->pgnFilters.back());
    } else if (flag == "-S") {
        ok = Hex(value, 0xFF, &n);
        o->sourceFilters.push_back(int(n));
    } else if (flag == "-c") {
        o->canFilters.emplace_back();
        ok = ParseCanFilter(value, &o->canFilters.back());
    } else if (flag == "-r") {
        o->requests.emplace_back();
        ok = ParseRequest(value, &o->requests.back());
    } else if (flag == "-w") {
        o->candumpPath = value;
    } else if (flag == "-W") {
        o->pcapPath = value;
    } else if (flag == "-I") {
        o->interfaceName = value;
        ok = !value.empty() && value.find_first_of(" \t()#") == std::string::npos;
    }
    if (!ok)
        *error = "bad value '" + value + "' for " + flag;
    return ok;
}

bool CheckCombination(const MonitorOptions& o, std::string* error) {
    bool j1939 = IsJ1939Protocol(o.protocol);
    if (!j1939 && (o.protect || !o.pgnFilters.empty() || !o.sourceFilters.empty() || !o.requests.empty()))
        *error = "-a, -P, -S and -r need a J1939 protocol";
    else if (j1939 && !o.canFilters.empty())
        *error = "-c needs a CAN protocol";
    else if (!o.pgnFilters.empty() && !o.sourceFilters.empty())
        *error = "use -P <pgn>@<source> to combine a PGN and a source";
    for (const PgnRequest& r : o.requests)
        if (r.pgn != 0xEE00 && !o.protect)
            *error = "a request for a PGN other than EE00 needs an address (-a)";
    return error->empty();
}

} // namespace

bool IsJ1939Protocol(const std::string& protocol) {
    return protocol.substr(0, protocol.find(':')) == "J1939";
}

bool ParseMonitorOptions(const std::vector<std::string>& args, MonitorOptions* o, std::string* error) {
    error->clear();
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& flag = args[i];
        if (flag == "-h") {
            o->help = true;
        } else if (flag == "-x") {
            o->listImplementations = true;
        } else if (flag == "-L") {
            o->mode = OutputMode::Live;
        } else if (NeedsValue(flag)) {
            if (i + 1 >= args.size()) {
                *error = "option " + flag + " needs a value";
                return false;
            }
            if (!Apply(flag, args[++i], o, error))
                return false;
        } else {
            *error = "unknown option '" + flag + "'";
            return false;
        }
    }
    return o->help || o->listImplementations || CheckCombination(*o, error);
}

void PrintUsage(std::FILE* out, const char* p) {
    std::fprintf(out,
                 "Usage: %s [options]\n"
                 "Watches a vehicle bus through an RP1210 driver: a J1939 or CAN trace, a live view,\n"
                 "a candump -l log or a pcap file.\n"
                 "\n"
                 "Options:\n"
                 "  -x                list the RP1210 implementations and their devices and protocols\n"
                 "  -i <name>         RP1210 implementation, as RP121032.INI names it (default QUARLEX)\n"
                 "  -l <library>      the driver library itself (default: the implementation's)\n"
                 "  -d <device>       device id (default 1)\n"
                 "  -p <protocol>     protocol string (default J1939:Baud=250)\n"
                 "  -t <seconds>      how long to watch (default 2; 0: until Ctrl-C)\n"
                 "  -a <addr>:<NAME>  protect a J1939 address with a NAME (16 hex digits)\n"
                 "  -P <pgn>[@<sa>]   receive only this PGN (from this source); repeatable\n"
                 "  -S <sa>           receive only messages from this source address; repeatable\n"
                 "  -c <id>[/<mask>]  receive only these CAN identifiers (CAN protocols); repeatable\n"
                 "  -r <pgn>[@<da>]   send a request for the PGN (global, or to da) after connecting\n"
                 "  -L                live view: one line per PGN or identifier, refreshed in place\n"
                 "  -w <file>         also write a candump -l log\n"
                 "  -W <file>         also write a pcap file (SocketCAN link type)\n"
                 "  -I <name>         interface name in the candump log (default can0)\n"
                 "  -h                this help\n"
                 "Numbers of the bus (PGN, addresses, identifiers, masks, NAME) are hexadecimal.\n"
                 "\n"
                 "Examples:\n"
                 "  %s -x\n"
                 "  %s -d 1 -p J1939:Baud=250 -t 10\n"
                 "  %s -a F9:A00000000000F9F9 -r FEEC@00 -P FEEC -P FECA -t 3\n"
                 "  %s -p CAN:Baud=500 -c 7E8/7F0 -w bus.log\n"
                 "  %s -L -t 30 -W bus.pcap\n",
                 p, p, p, p, p, p);
}
