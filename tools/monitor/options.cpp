// Command-line parsing of quarlex-monitor, in the manner of can-utils: numbers
// of the bus (PGNs, addresses, identifiers, NAMEs) are hexadecimal.
#include "options.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <iterator>
#include <utility>

#include "protocol_kind.h"
#include "quarlex_j1939.h"
#include "spn_table.h"

namespace {

bool Hex(const std::string& text, uint64_t max, uint64_t* value) {
    if (text.empty() || text.size() > 18) return false;
    // Digits only (an 0x in front allowed): strtoull would also skip blanks and take a sign.
    if (text.find_first_not_of("0123456789abcdefABCDEFxX") != std::string::npos) return false;
    char* end = nullptr;
    errno = 0;
    unsigned long long v = std::strtoull(text.c_str(), &end, 16);
    if (*end != '\0' || errno != 0 || v > max || text[0] == '-' || text[0] == '+') return false;
    *value = v;
    return true;
}

// Hexadecimal digits only, without the 0x that Hex allows: a NAME or a frame's
// identifier is known by its number of digits.
bool AllHexDigits(const std::string& text) {
    return text.find_first_not_of("0123456789abcdefABCDEF") == std::string::npos;
}

bool Decimal(const std::string& text, uint64_t max, uint64_t* value) {
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos || text.size() > 9) return false;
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
    if (!Hex(pgn, 0x3FFFF, &v) || (hasSource && !Hex(source, 0xFF, &sa))) return false;
    f->pgn = uint32_t(v);
    f->source = hasSource ? int(sa) : -1;
    return true;
}

bool ParseRequest(const std::string& text, PgnRequest* r) {
    std::string pgn, da;
    bool hasDa = false;
    uint64_t v = 0, d = J1939_GLOBAL_ADDRESS;
    Split(text, '@', &pgn, &da, &hasDa);
    if (!Hex(pgn, 0x3FFFF, &v) || (hasDa && !Hex(da, 0xFF, &d))) return false;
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
    if (!Hex(id, 0x1FFFFFFF, &v) || (hasMask && !Hex(mask, 0x1FFFFFFF, &m))) return false;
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
    if (!hasName || !Hex(address, 0xFD, &a) || name.size() != kNameDigits || !AllHexDigits(name) ||
        !Hex(name, ~0ull, &n))
        return false;
    o->protect = true;
    o->address = uint8_t(a);
    o->name = n;
    return true;
}

// <spn>[,<spn>...], decimal as SPNs are written, each one of the table.
bool ParseSpnList(const std::string& text, std::vector<uint32_t>* spns) {
    size_t from = 0;
    while (from <= text.size()) {
        size_t comma = std::min(text.find(',', from), text.size());
        uint64_t spn = 0;
        if (!Decimal(text.substr(from, comma - from), 0x7FFFF, &spn) || FindSpn(uint32_t(spn)) == nullptr) return false;
        spns->push_back(uint32_t(spn));
        from = comma + 1;
    }
    return true;
}

constexpr size_t kStandardIdDigits = 3, kExtendedIdDigits = 8, kMaxFrameBytes = 8;
constexpr uint64_t kMaxSendPeriodMs = 3600000;

bool NeedsValue(const std::string& flag) {
    static const char* const kWithValue[] = {"-l", "-i", "-d", "-p", "-t", "-a", "-P",     "-S",    "-c",
                                             "-r", "-w", "-W", "-I", "-s", "-g", "--plot", "--csv", "--spn"};
    for (const char* f : kWithValue)
        if (flag == f) return true;
    return false;
}

// The options of what to connect to and for how long; false for a bad value.
bool ApplyConnection(const std::string& flag, const std::string& value, MonitorOptions* o) {
    uint64_t n = 0;
    if (flag == "-l") {
        o->library = value;
    } else if (flag == "-i") {
        o->implementation = value;
    } else if (flag == "-d") {
        bool ok = Decimal(value, 127, &n) && n >= 1;
        o->device = int(n);
        return ok;
    } else if (flag == "-p") {
        o->protocol = value;
        return !value.empty();
    } else if (flag == "-t") {
        bool ok = Decimal(value, 86400, &n);
        o->seconds = unsigned(n);
        return ok;
    }
    return true;
}

// The set-up of the client: address, filters, requests and frames to send.
bool ApplySetUp(const std::string& flag, const std::string& value, MonitorOptions* o) {
    uint64_t n = 0;
    if (flag == "-a") return ParseProtect(value, o);
    if (flag == "-P") return ParsePgnFilter(value, &o->pgnFilters.emplace_back());
    if (flag == "-S") {
        bool ok = Hex(value, 0xFF, &n);
        o->sourceFilters.push_back(int(n));
        return ok;
    }
    if (flag == "-c") return ParseCanFilter(value, &o->canFilters.emplace_back());
    if (flag == "-r") return ParseRequest(value, &o->requests.emplace_back());
    if (flag == "-s") return ParseFrameToSend(value, &o->frames.emplace_back());
    if (flag == "-g") {
        bool ok = Decimal(value, kMaxSendPeriodMs, &n) && n >= 1;
        o->sendPeriodMs = unsigned(n);
        return ok;
    }
    return true;
}

// Where the output goes.
bool ApplyOutput(const std::string& flag, const std::string& value, MonitorOptions* o) {
    if (flag == "-w") o->candumpPath = value;
    if (flag == "-W") o->pcapPath = value;
    if (flag == "-I") {
        o->interfaceName = value;
        return !value.empty() && value.find_first_of(" \t()#") == std::string::npos;
    }
    if (flag == "--plot" || flag == "--csv") {
        (flag == "--plot" ? o->plotPath : o->csvPath) = value;
        return !value.empty();
    }
    if (flag == "--spn") return ParseSpnList(value, &o->spns);
    return true;
}

bool Apply(const std::string& flag, const std::string& value, MonitorOptions* o, std::string* error) {
    bool ok = ApplyConnection(flag, value, o) && ApplySetUp(flag, value, o) && ApplyOutput(flag, value, o);
    if (!ok) *error = "bad value '" + value + "' for " + flag;
    return ok;
}

// "-w and --csv" when two outputs are given one path, else "".
std::string SameFileTwice(const MonitorOptions& o) {
    const std::pair<const char*, const std::string*> outputs[] = {
        {"-w", &o.candumpPath}, {"-W", &o.pcapPath}, {"--plot", &o.plotPath}, {"--csv", &o.csvPath}};
    for (size_t i = 0; i < std::size(outputs); ++i)
        for (size_t j = i + 1; j < std::size(outputs); ++j)
            if (!outputs[i].second->empty() && *outputs[i].second == *outputs[j].second)
                return std::string(outputs[i].first) + " and " + outputs[j].first;
    return "";
}

bool CheckCombination(const MonitorOptions& o, std::string* error) {
    RxLayout layout = RxLayoutOf(o.protocol);
    bool j1939 = layout == RxLayout::J1939;
    if (!j1939 && (o.protect || !o.pgnFilters.empty() || !o.sourceFilters.empty() || !o.requests.empty()))
        *error = "-a, -P, -S and -r need a J1939 protocol";
    else if (layout != RxLayout::Can && !o.canFilters.empty())
        *error = "-c needs a CAN protocol";
    else if (!CarriesCanFrames(layout) && !o.frames.empty())
        *error = std::string("-s sends CAN frames, which the ") + RxLayoutName(layout) + " connection does not carry";
    else if (!CarriesCanFrames(layout) && (!o.candumpPath.empty() || !o.pcapPath.empty()))
        *error = std::string("-w and -W record CAN frames, which the ") + RxLayoutName(layout) +
                 " connection does not carry (a trace on stdout does)";
    else if (!o.pgnFilters.empty() && !o.sourceFilters.empty())
        *error = "use -P <pgn>@<source> to combine a PGN and a source";
    else if (o.sendPeriodMs != 0 && o.frames.empty())
        *error = "-g is the period of the frames of -s";
    else if (!j1939 && (!o.plotPath.empty() || !o.csvPath.empty()))
        *error = "--plot and --csv show J1939 parameters and need a J1939 protocol";
    else if (!o.spns.empty() && o.plotPath.empty() && o.csvPath.empty())
        *error = "--spn chooses the parameters of --plot and --csv";
    if (!SameFileTwice(o).empty()) *error = SameFileTwice(o) + " name the same file: each output needs its own";
    for (const FrameToSend& f : o.frames)
        if (j1939 && !f.extended) *error = "a J1939 protocol sends 29-bit identifiers only (8 hex digits before the #)";
    for (const PgnRequest& r : o.requests)
        if (r.pgn != J1939_PGN_ADDRESS_CLAIMED && !o.protect)
            *error = "a request for a PGN other than EE00 needs an address (-a)";
    return error->empty();
}

std::string Upper(std::string text) {
    for (char& c : text) c = char(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

const char* IdSizeName(bool extended) { return extended ? "29-bit" : "11-bit"; }

std::string FrameText(const FrameToSend& f) {
    char id[16];
    std::snprintf(id, sizeof id, f.extended ? "%08X#" : "%03X#", unsigned(f.id));
    std::string text = id;
    for (uint8_t b : f.data) {
        std::snprintf(id, sizeof id, "%02X", b);
        text += id;
    }
    return text;
}

std::string FilterText(const CanFilter& f) {
    char text[32];
    std::snprintf(text, sizeof text, f.extended ? "%08X/%08X" : "%03X/%03X", unsigned(f.id), unsigned(f.mask));
    return text;
}

std::string IdSizeWarning(const std::string& what, bool extended, const std::string& protocol) {
    return "warning: " + what + (extended ? " has a " : " has an ") + IdSizeName(extended) + " identifier, but \"" +
           protocol + "\" connects with " + IdSizeName(!extended) +
           " identifiers only (IDSize=" + (extended ? "29" : "11") +
           " or IDSize=B in the protocol string carries them)";
}

}  // namespace

bool ParseFrameToSend(const std::string& text, FrameToSend* frame) {
    size_t hash = text.find('#');
    if (hash != kStandardIdDigits && hash != kExtendedIdDigits) return false;
    uint64_t id = 0;
    std::string digits = text.substr(0, hash);
    if (!AllHexDigits(digits) || !Hex(digits, hash == kStandardIdDigits ? 0x7FF : 0x1FFFFFFF, &id)) return false;
    frame->id = uint32_t(id);
    frame->extended = hash == kExtendedIdDigits;
    frame->data.clear();
    // As cansend: each byte may follow one dot.
    for (size_t i = hash + 1; i < text.size();) {
        if (text[i] == '.' && ++i == text.size()) break;
        uint64_t byte = 0;
        if (i + 2 > text.size() || frame->data.size() == kMaxFrameBytes || !AllHexDigits(text.substr(i, 2)) ||
            !Hex(text.substr(i, 2), 0xFF, &byte))
            return false;
        frame->data.push_back(uint8_t(byte));
        i += 2;
    }
    return true;
}

namespace {

// Without IDSize=: both for IESCAN, 11-bit for J2284, else 29-bit.
IdSize DefaultIdSize(const std::string& upper) {
    if (upper.find("IESCAN") != std::string::npos) return IdSize::Both;
    if (upper.find("J2284") != std::string::npos && upper.find("CAN") == std::string::npos) return IdSize::Standard;
    return IdSize::Extended;
}

}  // namespace

IdSize ConnectionIdSize(const std::string& protocol) {
    std::string p = Upper(protocol);
    IdSize fallback = DefaultIdSize(p);
    size_t at = p.find("IDSIZE=");
    if (at == std::string::npos) return fallback;
    std::string value = p.substr(at + std::string("IDSIZE=").size());
    if (value.rfind("11", 0) == 0 && (value.size() == 2 || !std::isdigit(static_cast<unsigned char>(value[2]))))
        return IdSize::Standard;
    if (value.rfind("29", 0) == 0 && (value.size() == 2 || !std::isdigit(static_cast<unsigned char>(value[2]))))
        return IdSize::Extended;
    return value.rfind('B', 0) == 0 ? IdSize::Both : fallback;
}

std::vector<std::string> IdSizeWarnings(const MonitorOptions& o) {
    std::vector<std::string> warnings;
    if (RxLayoutOf(o.protocol) != RxLayout::Can) return warnings;
    IdSize size = ConnectionIdSize(o.protocol);
    auto carried = [size](bool extended) { return size == IdSize::Both || (size == IdSize::Extended) == extended; };
    for (const CanFilter& f : o.canFilters)
        if (!carried(f.extended))
            warnings.push_back(IdSizeWarning("the filter -c " + FilterText(f), f.extended, o.protocol) +
                               ": it can never match");
    for (const FrameToSend& f : o.frames)
        if (!carried(f.extended))
            warnings.push_back(IdSizeWarning("the frame -s " + FrameText(f), f.extended, o.protocol));
    return warnings;
}

std::vector<std::string> ProtocolWarnings(const MonitorOptions& o) {
    std::vector<std::string> warnings = IdSizeWarnings(o);
    if (RxLayoutOf(o.protocol) == RxLayout::Iso15765)
        warnings.push_back(
            "warning: an ISO 15765 connection delivers messages only for a flow-control filter "
            "(command 34), which the monitor does not set: expect none; a CAN protocol shows the "
            "frames");
    return warnings;
}

bool IsJ1939Protocol(const std::string& protocol) { return RxLayoutOf(protocol) == RxLayout::J1939; }

bool ParseMonitorOptions(const std::vector<std::string>& args, MonitorOptions* o, std::string* error,
                         std::string* flagAtFault) {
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
            if (flagAtFault != nullptr) *flagAtFault = flag;
            if (i + 1 >= args.size()) {
                *error = "option " + flag + " needs a value";
                return false;
            }
            if (!Apply(flag, args[++i], o, error)) return false;
        } else {
            *error = "unknown option '" + flag + "'";
            return false;
        }
    }
    if (flagAtFault != nullptr) flagAtFault->clear();
    return o->help || o->listImplementations || CheckCombination(*o, error);
}

namespace {

std::string SpnList() {
    std::string list;
    for (const SpnDefinition& d : SpnDefinitions()) list += (list.empty() ? "" : ",") + std::to_string(d.spn);
    return list;
}

}  // namespace

namespace {

// One option of the usage: its flag, the form of its value ("" for none) and
// what it does (lines after the first are continuations).
struct OptionHelp {
    const char* flag;
    const char* value;
    const char* text;
};

constexpr OptionHelp kOptionHelp[] = {
    {"-x", "", "list the RP1210 implementations and their devices and protocols"},
    {"-i", "<name>", "RP1210 implementation, as RP121032.INI names it (default QUARLEX)"},
    {"-l", "<library>", "the driver library itself (default: the implementation's)"},
    {"-d", "<device>", "device id (default 1)"},
    {"-p", "<protocol>", "protocol string (default J1939:Baud=250)"},
    {"-t", "<seconds>", "how long to watch (default 2; 0: until Ctrl-C)"},
    {"-a", "<addr>:<NAME>", "protect a J1939 address with a NAME (16 hex digits)"},
    {"-P", "<pgn>[@<sa>]", "receive only this PGN (from this source); repeatable"},
    {"-S", "<sa>", "receive only messages from this source address; repeatable"},
    {"-c", "<id>[/<mask>]", "receive only these CAN identifiers (CAN protocols); repeatable"},
    {"-r", "<pgn>[@<da>]", "send a request for the PGN (global, or to da) after connecting"},
    {"-s", "<id>#<data>",
     "send a frame after connecting, as cansend writes it (3 or 8 hex\n"
     "digits of identifier, up to 8 bytes); repeatable"},
    {"-g", "<ms>", "send the frames of -s again every <ms> milliseconds"},
    {"-L", "",
     "live view: one line per PGN or identifier and per decoded\n"
     "parameter, refreshed in place"},
    {"-w", "<file>", "also write a candump -l log"},
    {"-W", "<file>", "also write a pcap file (SocketCAN link type)"},
    {"-I", "<name>", "interface name in the candump log (default can0)"},
    {"--plot", "<file.svg>", "write an SVG chart of the decoded parameters over time"},
    {"--csv", "<file>", "write the decoded parameters as CSV columns"},
    {"--spn", "<spn>[,..]",
     "the parameters of --plot and --csv (decimal SPNs; default all:\n"
     "%SPNS%)"},
    {"-h", "", "this help"},
};

constexpr int kOptionColumn = 17;  // the width of "  --plot <file.svg>" without its indent

std::string OptionLines(const OptionHelp& h) {
    std::string head = std::string(h.flag) + (h.value[0] ? " " : "") + h.value;
    std::string text = h.text;
    size_t at = text.find("%SPNS%");
    if (at != std::string::npos) text.replace(at, 6, SpnList());
    std::string indent(2 + kOptionColumn + 1, ' '), out;
    head.resize(std::max(head.size(), size_t(kOptionColumn)), ' ');
    out = "  " + head + " ";
    for (char c : text) out += c == '\n' ? "\n" + indent : std::string(1, c);
    return out + "\n";
}

}  // namespace

std::vector<std::string> UsageOptionFlags() {
    std::vector<std::string> flags;
    for (const OptionHelp& h : kOptionHelp) flags.push_back(h.flag);
    return flags;
}

std::string OptionUsage(const std::string& flag) {
    for (const OptionHelp& h : kOptionHelp)
        if (flag == h.flag) return OptionLines(h);
    return "";
}

void PrintShortUsage(std::FILE* out, const char* p) {
    std::fprintf(out, "Usage: %s [options]  (-h: every option, with examples)\n", p);
}

void PrintUsage(std::FILE* out, const char* p) {
    std::fprintf(out,
                 "Usage: %s [options]\n"
                 "Watches a vehicle bus through an RP1210 driver: a trace with decoded parameters,\n"
                 "a live view, a candump -l log, a pcap file, a CSV file or an SVG chart.\n"
                 "\n"
                 "Options:\n",
                 p);
    for (const OptionHelp& h : kOptionHelp) std::fputs(OptionLines(h).c_str(), out);
    std::fprintf(out,
                 "Numbers of the bus (PGN, addresses, identifiers, masks, NAME) are hexadecimal.\n"
                 "The trace follows the protocol: J1939 messages with their decoded SPNs, CAN and\n"
                 "ISO 15765 frames, J1708 as MID and J1587 parameters, J1850, ISO 9141, KWP2000, ALDL\n"
                 "and CEC1 as bytes. -s, -w and -W take CAN frames (J1939 and CAN protocols).\n"
                 "Ctrl-C (or SIGTERM) ends the watch: the files end at a whole record.\n"
                 "\n"
                 "The log and the pcap hold what the driver delivers: messages it reassembled from\n"
                 "transport frames (TP.CM, TP.DT) are longer than a frame and are left out, and so\n"
                 "are the transport frames. For every frame of the bus, record it where it runs:\n"
                 "quarlex-sim --log <file>, or QUARLEX_SIM_LOG=<file> for QuarlexSim. Wireshark shows\n"
                 "the pcap as J1939 with -d can.subdissector,j1939 (Decode As: CAN next level).\n"
                 "\n"
                 "Examples:\n"
                 "  %s -x\n"
                 "  %s -d 1 -p J1939:Baud=250 -t 10\n"
                 "  %s -a F9:A00000000000F9F9 -r FEEC@00 -P FEEC -P FECA -t 3\n"
                 "  %s -p CAN:Baud=500,IDSize=11 -c 7E8 -s 7DF#02010C -g 1000 -w bus.log\n"
                 "  %s -L -t 0 -W bus.pcap\n"
                 "  %s -t 60 --plot drive.svg --csv drive.csv --spn 190,84,110\n"
                 "  %s -p J1708 -t 5\n",
                 p, p, p, p, p, p, p);
}
